#include "x11_penceresi.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>
#include <X11/XKBlib.h>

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

namespace {

// The character of a keysym as typing tools bind it: Latin-1 directly, everything else
// as a Unicode keysym (0x1000000 + code point).
std::optional<char32_t> karakteri(KeySym k) {
  if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return static_cast<char32_t>(k);
  if (k >= 0x1000100 && k <= 0x110FFFF) return static_cast<char32_t>(k - 0x1000000);
  return std::nullopt;
}

class XTusBaglamaIzleyici final : public TusBaglamaIzleyici {
 public:
  XTusBaglamaIzleyici(Display* d, int dur_oku, int dur_yaz) : d_(d), dur_oku_(dur_oku), dur_yaz_(dur_yaz) {
    // The server tells a client of mapping changes only once it speaks XKB: selecting
    // XKB's map events brings the core notices too (one per change), which are read.
    int islem = 0, olay = 0, hata = 0, ana = XkbMajorVersion, alt = XkbMinorVersion;
    if (XkbQueryExtension(d_, &islem, &olay, &hata, &ana, &alt))
      XkbSelectEvents(d_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    int en_az = 0, en_cok = 0;
    XDisplayKeycodes(d_, &en_az, &en_cok);
    int kod_basina = 0;
    KeySym* h = XGetKeyboardMapping(d_, static_cast<KeyCode>(en_az), en_cok - en_az + 1, &kod_basina);
    if (h) {
      for (int k = en_az; k <= en_cok; ++k) {
        bool bos = true;
        for (int i = 0; i < kod_basina; ++i) bos &= h[(k - en_az) * kod_basina + i] == NoSymbol;
        bos_[static_cast<std::size_t>(k)] = bos;
      }
      XFree(h);
    }
    is_ = std::thread([this] { dongu(); });
  }
  ~XTusBaglamaIzleyici() override {
    const char c = 0;
    [[maybe_unused]] const auto n = ::write(dur_yaz_, &c, 1);
    is_.join();
    ::close(dur_oku_);
    ::close(dur_yaz_);
    XCloseDisplay(d_);
  }

  std::optional<char32_t> al(int kod, bool buyuk) override {
    if (kod < 0 || kod > 255 || !bos_[static_cast<std::size_t>(kod)]) return std::nullopt;
    std::unique_lock k(m_);
    auto& q = baglamalar_[static_cast<std::size_t>(kod)];
    // The binding's notice reached this window's connection before the press did; the
    // other connection may still be reading it: a moment's wait, for typed keys only.
    cv_.wait_for(k, std::chrono::milliseconds(50), [&] { return !q.empty(); });
    if (q.empty()) return std::nullopt;
    const auto [kucuk_h, buyuk_h] = q.front();
    q.pop_front();
    // A binding of both cases (a Latin-1 letter) is pressed with Shift for the capital.
    return buyuk && buyuk_h ? buyuk_h : kucuk_h;
  }

 private:
  void dongu() {
    const int x = ConnectionNumber(d_);
    for (;;) {
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type != MappingNotify || e.xmapping.request != MappingKeyboard || e.xmapping.count != 1) continue;
        const int kod = e.xmapping.first_keycode;
        if (kod < 0 || kod > 255 || !bos_[static_cast<std::size_t>(kod)]) continue;
        // Changes of a spare key come in pairs, a binding and its undoing after the press:
        // every second one is an undoing, whatever the mapping reads by now (the next
        // binding, when this thread comes late). Each binding has its entry, also one
        // whose symbol came too late to be read, so that presses and entries stay paired.
        if (geri_alinacak_[static_cast<std::size_t>(kod)]) {
          geri_alinacak_[static_cast<std::size_t>(kod)] = false;
          continue;
        }
        geri_alinacak_[static_cast<std::size_t>(kod)] = true;
        int kod_basina = 0;
        KeySym* h = XGetKeyboardMapping(d_, static_cast<KeyCode>(kod), 1, &kod_basina);
        if (!h) continue;
        const Duzeyler c{kod_basina > 0 ? karakteri(h[0]) : std::nullopt,
                         kod_basina > 1 ? karakteri(h[1]) : std::nullopt};
        XFree(h);
        {
          std::lock_guard k(m_);
          auto& q = baglamalar_[static_cast<std::size_t>(kod)];
          // Bindings never pressed here (another window had the focus) do not pile up.
          if (q.size() >= 64) q.pop_front();
          q.push_back(c);
        }
        cv_.notify_all();
      }
      pollfd p[2] = {{x, POLLIN, 0}, {dur_oku_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) return;
      if (p[0].revents & (POLLERR | POLLHUP)) return;
    }
  }

  Display* d_;
  int dur_oku_, dur_yaz_;
  std::bitset<256> bos_;
  std::bitset<256> geri_alinacak_;  // this thread's only
  std::mutex m_;
  std::condition_variable cv_;
  using Duzeyler = std::pair<std::optional<char32_t>, std::optional<char32_t>>;  // without, with Shift
  std::deque<Duzeyler> baglamalar_[256];
  std::thread is_;
};

}  // namespace

std::unique_ptr<TusBaglamaIzleyici> TusBaglamaIzleyici::ac(const char* ekran) {
  Display* d = XOpenDisplay(ekran);
  if (!d) return nullptr;
  int boru[2];
  if (::pipe2(boru, O_CLOEXEC) != 0) {
    XCloseDisplay(d);
    return nullptr;
  }
  return std::make_unique<XTusBaglamaIzleyici>(d, boru[0], boru[1]);
}

}  // namespace pelovard::arayuz::pencere
