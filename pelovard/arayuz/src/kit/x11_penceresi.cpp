#include "x11_penceresi.hpp"

#include <atomic>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>

namespace pelovard::arayuz::pencere {

namespace {

std::atomic<XID> izlenen_pencere{0}, izlenen_cizim{0};
std::atomic<bool> gitti{false};
std::atomic<XErrorHandler> onceki{nullptr};

int pencere_hatasi(Display* d, XErrorEvent* e) {
  const XID r = e->resourceid;
  if (r != 0 && (r == izlenen_pencere.load() || r == izlenen_cizim.load())) {
    gitti.store(true);
    return 0;
  }
  if (const XErrorHandler o = onceki.load()) return o(d, e);
  return 0;
}

void yerlestir() {
  const XErrorHandler o = XSetErrorHandler(pencere_hatasi);
  if (o != pencere_hatasi) onceki.store(o);
}

}  // namespace

void x_hatalarini_izle(GLFWwindow* p) {
  if (izlenen_pencere.load() == 0) {
    izlenen_pencere.store(glfwGetX11Window(p));
    izlenen_cizim.store(glfwGetGLXWindow(p));
  }
  yerlestir();
}

bool x_penceresi_gitti() {
  return gitti.load();
}

bool x_penceresi_var(GLFWwindow* p) {
  Display* d = glfwGetX11Display();
  const Window w = glfwGetX11Window(p);
  if (d == nullptr || w == 0) return true;
  x_hatalarini_izle(p);
  XWindowAttributes a;
  const Status s = XGetWindowAttributes(d, w, &a);
  return s != 0 && !gitti.load();
}

}  // namespace pelovard::arayuz::pencere
