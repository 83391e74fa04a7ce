#include "x11_penceresi.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>
#include <X11/XKBlib.h>
#include <X11/extensions/record.h>

#include "arayuz/kit/tus_baglamasi.hpp"

namespace pelovard::arayuz::pencere {

namespace {

// The core request that changes the keyboard map (X_ChangeKeyboardMapping).
constexpr unsigned char harita_degistir = 100;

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

// The window's connection itself may be cut (`xkill`, a server that goes away): Xlib
// ends the process with status 1 unless told otherwise. The connection is marked gone
// instead, and the runner ends in order, as after a close request. Other connections of
// the process (the host's, the clipboard's) keep the handlers they had.
std::atomic<Display*> izlenen_baglanti{nullptr};
std::atomic<XIOErrorHandler> onceki_g{nullptr};

int baglanti_hatasi(Display* d) {
  if (d == izlenen_baglanti.load()) {
    gitti.store(true);
    return 0;
  }
  if (const XIOErrorHandler o = onceki_g.load()) return o(d);
  return 0;
}

void baglanti_bitti(Display*, void*) { gitti.store(true); }

void baglantiyi_izle(Display* d) {
  if (d == nullptr || izlenen_baglanti.exchange(d) == d) return;
  const XIOErrorHandler o = XSetIOErrorHandler(baglanti_hatasi);
  if (o != baglanti_hatasi) onceki_g.store(o);
  XSetIOErrorExitHandler(d, baglanti_bitti, nullptr);
}

}  // namespace

void x_hatalarini_izle(GLFWwindow* p) {
  if (izlenen_pencere.load() == 0) {
    izlenen_pencere.store(glfwGetX11Window(p));
    izlenen_cizim.store(glfwGetGLXWindow(p));
    baglantiyi_izle(glfwGetX11Display());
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

void x_tiklaninca_odaklan(GLFWwindow* p) {
  Display* d = glfwGetX11Display();
  const Window w = glfwGetX11Window(p);
  if (d == nullptr || w == 0 || gitti.load()) return;
  Window odak = None;
  int geri = 0;
  XGetInputFocus(d, &odak, &geri);
  // The pointer's window gets the keys (PointerRoot), or this one has them already.
  if (odak == PointerRoot || odak == w) return;
  // A window manager decides where the focus goes.
  const Atom denetim = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (denetim != None) {
    Atom tur = None;
    int bicim = 0;
    unsigned long n = 0, kalan = 0;
    unsigned char* v = nullptr;
    const int s = XGetWindowProperty(d, DefaultRootWindow(d), denetim, 0, 1, False, AnyPropertyType, &tur, &bicim, &n,
                                     &kalan, &v);
    if (v) XFree(v);
    if (s == Success && tur != None && n > 0) return;
  }
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable) return;
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  XFlush(d);
}

namespace {

class XTusBaglamaIzleyici final : public TusBaglamaIzleyici {
 public:
  XTusBaglamaIzleyici(Display* d, Display* kayit, int dur_oku, int dur_yaz)
      : d_(d), kayit_(kayit), dur_oku_(dur_oku), dur_yaz_(dur_yaz) {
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
    if (!kaydi_ac()) {
      // No request recording on this server: the bindings are read back from the
      // keyboard map when the server announces a change (late under load, and a lone
      // capital reads as its small letter). The server tells a client of mapping changes
      // only once it speaks XKB: selecting XKB's map events brings the core notices too.
      int islem = 0, olay = 0, hata = 0, ana = XkbMajorVersion, alt = XkbMinorVersion;
      if (XkbQueryExtension(d_, &islem, &olay, &hata, &ana, &alt))
        XkbSelectEvents(d_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    }
    is_ = std::thread([this] { dongu(); });
  }
  ~XTusBaglamaIzleyici() override {
    const char c = 0;
    [[maybe_unused]] const auto n = ::write(dur_yaz_, &c, 1);
    is_.join();
    ::close(dur_oku_);
    ::close(dur_yaz_);
    if (baglam_ != 0) {
      XRecordDisableContext(d_, baglam_);
      XRecordFreeContext(d_, baglam_);
      XSync(d_, False);
    }
    if (kayit_) XCloseDisplay(kayit_);
    XCloseDisplay(d_);
  }

  std::optional<char32_t> al(int kod, bool buyuk) override {
    if (kod < 0 || kod > 255 || !bos_[static_cast<std::size_t>(kod)]) return std::nullopt;
    std::unique_lock k(m_);
    auto& q = baglamalar_[static_cast<std::size_t>(kod)];
    // The binding reached the server before the press did; the other connection may still
    // be reading it (a loaded machine): a moment's wait, for typed keys only.
    cv_.wait_for(k, std::chrono::milliseconds(500), [&] { return !q.empty(); });
    if (q.empty()) return std::nullopt;
    const TusBaglamasi b = q.front();
    q.pop_front();
    return buyuk && b.buyuk ? b.buyuk : b.duz;
  }

 private:
  // Records every client's keyboard map changes as they reach the server, keysyms and
  // all: the binding is read from the request itself, whatever the map holds by the time
  // this thread gets to it (the undoing, or the next character's binding).
  bool kaydi_ac() {
    if (!kayit_) return false;
    int ana = 0, alt = 0;
    if (!XRecordQueryVersion(d_, &ana, &alt)) return false;
    XRecordRange* r = XRecordAllocRange();
    if (!r) return false;
    r->core_requests.first = r->core_requests.last = harita_degistir;
    XRecordClientSpec kim = XRecordAllClients;
    baglam_ = XRecordCreateContext(d_, 0, &kim, 1, &r, 1);
    XFree(r);
    if (baglam_ == 0) return false;
    XSync(d_, False);
    if (!XRecordEnableContextAsync(kayit_, baglam_, &XTusBaglamaIzleyici::kaydedildi,
                                   reinterpret_cast<XPointer>(this))) {
      XRecordFreeContext(d_, baglam_);
      XSync(d_, False);
      baglam_ = 0;
      return false;
    }
    XFlush(kayit_);
    return true;
  }

  static void kaydedildi(XPointer p, XRecordInterceptData* v) {
    auto* z = reinterpret_cast<XTusBaglamaIzleyici*>(p);
    if (v->category == XRecordFromClient) z->istek(v->data, static_cast<std::size_t>(v->data_len) * 4, v->client_swapped);
    XRecordFreeData(v);
  }

  // One recorded ChangeKeyboardMapping request: 8 bytes of header (code, key count,
  // length, first key, keysyms per key), then the keysyms, in the sender's byte order.
  void istek(const unsigned char* b, std::size_t n, bool ters) {
    if (b == nullptr || n < 8 || b[0] != harita_degistir) return;
    const unsigned adet = b[1], kod = b[4], genislik = b[5];
    if (adet != 1 || genislik == 0 || n < 8 + 4 * static_cast<std::size_t>(genislik)) return;
    if (!bos_[kod]) return;
    std::uint32_t s[255];
    for (unsigned i = 0; i < genislik; ++i) {
      std::memcpy(&s[i], b + 8 + 4 * i, 4);
      if (ters) s[i] = __builtin_bswap32(s[i]);
    }
    const auto c = baglama_coz(std::span<const std::uint32_t>(s, genislik));
    if (!c) return;  // the undoing after the press
    koy(kod, *c);
  }

  void koy(unsigned kod, TusBaglamasi c) {
    {
      std::lock_guard k(m_);
      auto& q = baglamalar_[kod];
      // Bindings never pressed here (another window had the focus) do not pile up.
      if (q.size() >= 64) q.pop_front();
      q.push_back(c);
    }
    cv_.notify_all();
  }

  // The keyboard map as the server announces its changes (without request recording).
  void haritadan() {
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
      std::uint32_t s[2] = {kod_basina > 0 ? static_cast<std::uint32_t>(h[0]) : 0u,
                            kod_basina > 1 ? static_cast<std::uint32_t>(h[1]) : 0u};
      XFree(h);
      koy(static_cast<unsigned>(kod), baglama_coz(s).value_or(TusBaglamasi{}));
    }
  }

  void dongu() {
    for (;;) {
      if (baglam_ != 0) {
        XRecordProcessReplies(kayit_);
      } else {
        haritadan();
      }
      pollfd p[2] = {{ConnectionNumber(baglam_ != 0 ? kayit_ : d_), POLLIN, 0}, {dur_oku_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) return;
      if (p[0].revents & (POLLERR | POLLHUP)) return;
    }
  }

  Display* d_;
  Display* kayit_;  // the recorded requests arrive here; none without recording
  XRecordContext baglam_ = 0;
  int dur_oku_, dur_yaz_;
  std::bitset<256> bos_;
  std::bitset<256> geri_alinacak_;  // this thread's only
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<TusBaglamasi> baglamalar_[256];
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
  return std::make_unique<XTusBaglamaIzleyici>(d, XOpenDisplay(ekran), boru[0], boru[1]);
}

}  // namespace pelovard::arayuz::pencere
