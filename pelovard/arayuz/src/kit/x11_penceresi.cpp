#include "x11_penceresi.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace pelovard::arayuz::pencere {

namespace {
int yut(Display*, XErrorEvent*) {
  return 0;
}
}  // namespace

bool x_penceresi_var(GLFWwindow* p) {
  Display* d = glfwGetX11Display();
  const Window w = glfwGetX11Window(p);
  if (d == nullptr || w == 0) return true;
  // Earlier requests' errors belong to whoever made them, not to this question.
  XSync(d, False);
  const auto eski = XSetErrorHandler(yut);
  XWindowAttributes a;
  const Status s = XGetWindowAttributes(d, w, &a);
  XSetErrorHandler(eski);
  return s != 0;
}

}  // namespace pelovard::arayuz::pencere
