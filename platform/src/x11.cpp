#include "platform/x11.hpp"
#include "platform/x11_yakalama.hpp"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <X11/Xatom.h>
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
std::atomic<KopusSonu> kopus_sonu{nullptr};

void sunucu_gitti(Display* d, void*) {
  static std::atomic<bool> bulundu{false};
  if (bulundu.exchange(true)) {
    // Another thread is ending the process already.
    for (;;) ::pause();
  }
  if (const auto son = kopus_sonu.load()) son(DisplayString(d));
  char satir[256];
  const int n = std::snprintf(satir, sizeof satir, "Hata: X sunucusuyla bağlantı koptu (%s)\n", DisplayString(d));
  if (n > 0) {
    [[maybe_unused]] const auto w =
        ::write(2, satir, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof satir - 1));
  }
  ::_exit(1);
}

int kopma_bildir(Display*) {
  return 0;
}

struct MonitorlerSil {
  void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};

}  // namespace

std::pair<WmAdi, std::string> wm_name_bicimi(std::string_view utf8) {
  // Latin-1 as STRING when every code point fits; anything else in COMPOUND_TEXT's
  // UTF-8 segment, which Xlib reads back whatever the reader's locale.
  std::string latin1;
  bool sigar = true;
  for (std::size_t i = 0; i < utf8.size() && sigar;) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      latin1.push_back(static_cast<char>(b));
      ++i;
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      latin1.push_back(static_cast<char>(((b & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
      i += 2;
    } else {
      sigar = false;
    }
  }
  if (sigar) return {WmAdi::String, std::move(latin1)};
  std::string ct = "\x1b%G";
  ct += utf8;
  ct += "\x1b%@";
  return {WmAdi::BilesikMetin, std::move(ct)};
}

void BaglantiKapat::operator()(_XDisplay* d) const {
  XCloseDisplay(d);
}

void kopunca(KopusSonu son) {
  kopus_sonu.store(son);
}

void kopunca_bitir(Display* d) {
  if (d != nullptr) XSetIOErrorExitHandler(d, sunucu_gitti, nullptr);
}

cekirdek::Sonuc<Baglanti> ac() {
  static std::once_flag bir_kez;
  std::call_once(bir_kez, [] {
    XInitThreads();
    XSetErrorHandler(hata_kaydet);
    // Xlib's default handler exits on the spot; this one returns, so that the
    // connection's exit handler below has the last word.
    XSetIOErrorHandler(kopma_bildir);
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

void pencere_adi(_XDisplay* d, unsigned long pencere, const std::string& baslik) {
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, pencere, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(baslik.data()), static_cast<int>(baslik.size()));
  const auto [tur, veri] = wm_name_bicimi(baslik);
  XChangeProperty(d, pencere, XA_WM_NAME, tur == WmAdi::String ? XA_STRING : XInternAtom(d, "COMPOUND_TEXT", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(veri.data()), static_cast<int>(veri.size()));
  XFlush(d);
}

}  // namespace platform::x11
