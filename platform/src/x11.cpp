#include "platform/x11.hpp"
#include "platform/x11_yakalama.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::x11 {

namespace {

thread_local int son_hata = 0;

// The default handler ends the process; a failed request is a value here.
int hata_kaydet(Display*, XErrorEvent* e) {
  son_hata = e->error_code;
  return 0;
}

// Xlib's own exit on a lost server is silent about what happened; say it, in the
// form of the program's other fatal errors. Installed on every connection `ac` opens;
// an owner that must survive the loss (the clipboard) installs its own.
void sunucu_gitti(Display* d, void*) {
  char satir[256];
  const int n = std::snprintf(satir, sizeof satir, "Hata: X sunucusuyla bağlantı koptu (%s)\n", DisplayString(d));
  if (n > 0) {
    [[maybe_unused]] const auto w = ::write(2, satir, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof satir - 1));
  }
  ::_exit(1);
}

struct MonitorlerSil {
  void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};

}  // namespace

void BaglantiKapat::operator()(_XDisplay* d) const {
  XCloseDisplay(d);
}

cekirdek::Sonuc<Baglanti> ac() {
  static std::once_flag bir_kez;
  std::call_once(bir_kez, [] {
    XInitThreads();
    XSetErrorHandler(hata_kaydet);
  });
  const char* ad = std::getenv("DISPLAY");
  if (ad == nullptr || *ad == '\0') return cekirdek::hata("DISPLAY tanımlı değil");
  Baglanti b(XOpenDisplay(ad));
  if (!b) return cekirdek::hata("X ekranı açılamadı: {}", ad);
  XSetIOErrorExitHandler(b.get(), sunucu_gitti, nullptr);
  return b;
}

std::string ekran_yok_metni(const std::string& hata) {
  return hata.starts_with("X ekranı") ? hata : "X ekranı açılamadı: " + hata;
}

std::vector<Monitor> monitorler(_XDisplay* d) {
  std::vector<Monitor> liste;
  int olay = 0;
  int hata = 0;
  if (XRRQueryExtension(d, &olay, &hata)) {
    int n = 0;
    std::unique_ptr<XRRMonitorInfo, MonitorlerSil> m(XRRGetMonitors(d, DefaultRootWindow(d), True, &n));
    for (int i = 0; m && i < n; ++i) {
      const auto& o = m.get()[i];
      if (o.width <= 0 || o.height <= 0) continue;
      liste.push_back({o.x, o.y, static_cast<unsigned>(o.width), static_cast<unsigned>(o.height), o.primary != 0});
    }
  }
  if (liste.empty()) {
    const int s = DefaultScreen(d);
    liste.push_back(
        {0, 0, static_cast<unsigned>(DisplayWidth(d, s)), static_cast<unsigned>(DisplayHeight(d, s)), true});
  }
  bool ana_var = false;
  for (auto& m : liste) {
    if (m.ana && ana_var) m.ana = false;
    ana_var = ana_var || m.ana;
  }
  if (!ana_var) liste.front().ana = true;
  return liste;
}

Monitor ana_monitor(_XDisplay* d) {
  for (const auto& m : monitorler(d)) {
    if (m.ana) return m;
  }
  return {};
}

std::optional<Imlec> imlec(_XDisplay* d) {
  Window kok = 0;
  Window cocuk = 0;
  Imlec i;
  int wx = 0;
  int wy = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &kok, &cocuk, &i.x, &i.y, &wx, &wy, &i.maske)) return std::nullopt;
  return i;
}

int son_hata_al() {
  return std::exchange(son_hata, 0);
}

}  // namespace platform::x11
