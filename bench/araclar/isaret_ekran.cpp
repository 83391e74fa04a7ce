// How long a change on the host's screen that no input caused takes to reach the
// viewer's screen: puts a square on the host's display (a window of its own, above the
// others) that turns from white to black and back by itself, one flip at a time at
// random gaps, and watches where the viewer's display shows it until the square there
// has the new colour too.
//
//   pv_isaret_ekran HOST_DISPLAY VIEWER_DISPLAY WINDOW X0,Y0 SCALE X,Y,SIZE COUNT
//
// WINDOW is the viewer's window on VIEWER_DISPLAY (an X id); X0,Y0 where the remote
// picture starts in that window; SCALE how the viewer scales it; X,Y,SIZE the square on
// the host's screen, in host pixels. Only the square's inner half is watched (a codec
// blurs its edges), and it has the new colour when 90 % of its pixels lie within 120 of
// it in the sum of their channels. The time of a flip is taken just before it is sent
// to the host's X server.
//
// Prints one line per flip ("ms" or "-" when the viewer did not show it within 2 s) on
// standard error and, on standard output, "median_ms p90_ms missed". With
// PV_ISARET_IZI naming the stage stamps file of the host and viewer under test, it also
// prints each stage's median on a second line, found backwards from the change seen.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "olcum.hpp"

namespace {

using Saat = std::chrono::steady_clock;

std::int64_t mikro(Saat::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// Whether 90 % of the pixels are within 120 of `renk` in the sum of their channels.
bool renginde(const std::vector<std::uint32_t>& p, std::uint32_t renk) {
  if (p.empty()) return false;
  std::size_t yakin = 0;
  for (const std::uint32_t v : p) {
    int t = 0;
    for (int k = 0; k < 24; k += 8)
      t += std::abs(static_cast<int>((v >> k) & 0xFF) - static_cast<int>((renk >> k) & 0xFF));
    yakin += t <= 120;
  }
  return yakin * 10 >= p.size() * 9;
}

// Polls the viewer's display until the square shows `renk`; false after `sinir`.
bool bekle(Display* d, const pv_arac::Alan& a, std::uint32_t renk, Saat::duration sinir) {
  const auto bas = Saat::now();
  while (Saat::now() - bas < sinir) {
    if (renginde(pv_arac::kap(d, a), renk)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int x0 = 0, y0 = 0, hx = 0, hy = 0, kenar = 0;
  double olcek = 1;
  if (argc != 8 || std::sscanf(argv[4], "%d,%d", &x0, &y0) != 2 || std::sscanf(argv[5], "%lf", &olcek) != 1 ||
      std::sscanf(argv[6], "%d,%d,%d", &hx, &hy, &kenar) != 3 || olcek <= 0 || hx < 0 || hy < 0 || kenar < 8) {
    std::fprintf(stderr, "usage: pv_isaret_ekran HOST_DISPLAY VIEWER_DISPLAY WINDOW X0,Y0 SCALE X,Y,SIZE COUNT\n");
    return 2;
  }
  const int sayi = std::atoi(argv[7]);
  Display* h = XOpenDisplay(argv[1]);
  Display* v = XOpenDisplay(argv[2]);
  if (h == nullptr || v == nullptr) {
    std::fprintf(stderr, "pv_isaret_ekran: cannot open the displays\n");
    return 1;
  }
  const Window pencere = std::strtoul(argv[3], nullptr, 0);
  int px = 0, py = 0;
  Window cocuk = 0;
  if (!XTranslateCoordinates(v, pencere, DefaultRootWindow(v), 0, 0, &px, &py, &cocuk)) return 1;
  const int ic = kenar / 4;  // the inner half: a quarter of the side off each edge
  pv_arac::Alan a{px + x0 + static_cast<int>((hx + ic) * olcek), py + y0 + static_cast<int>((hy + ic) * olcek),
                  std::max(1, static_cast<int>((kenar - 2 * ic) * olcek)),
                  std::max(1, static_cast<int>((kenar - 2 * ic) * olcek))};
  a.w = std::min(a.w, DisplayWidth(v, DefaultScreen(v)) - a.x);
  a.h = std::min(a.h, DisplayHeight(v, DefaultScreen(v)) - a.y);
  if (a.x < 0 || a.y < 0 || a.w <= 0 || a.h <= 0) {
    std::fprintf(stderr, "pv_isaret_ekran: the watched square is not on the viewer's display\n");
    return 2;
  }

  const int ekran = DefaultScreen(h);
  const std::uint32_t renkler[2] = {0xFFFFFF, 0x000000};
  const unsigned long pikseller[2] = {WhitePixel(h, ekran), BlackPixel(h, ekran)};
  XSetWindowAttributes oz{};
  oz.override_redirect = True;
  oz.background_pixel = pikseller[0];
  const Window kare = XCreateWindow(h, DefaultRootWindow(h), hx, hy, static_cast<unsigned>(kenar),
                                    static_cast<unsigned>(kenar), 0, CopyFromParent, InputOutput, CopyFromParent,
                                    CWOverrideRedirect | CWBackPixel, &oz);
  XMapRaised(h, kare);
  XSync(h, False);
  // The square must be on the viewer's screen before its flips count.
  if (!bekle(v, a, renkler[0], std::chrono::seconds(3))) {
    std::fprintf(stderr, "pv_isaret_ekran: the viewer never showed the square\n");
    XDestroyWindow(h, kare);
    XCloseDisplay(h);
    XCloseDisplay(v);
    std::printf("-1.0 -1.0 %d\n", sayi);
    return 0;
  }
  std::mt19937 rnd(57);
  std::uniform_int_distribution<int> ara(150, 300);
  std::vector<pv_arac::Olcum> olculen;
  std::vector<double> sureler;
  int kacan = 0;
  for (int i = 1; i <= sayi; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ara(rnd)));
    const int r = i % 2;
    // Raised again each time: a picture player may raise its own window.
    XRaiseWindow(h, kare);
    const auto bas = Saat::now();
    XSetWindowBackground(h, kare, pikseller[r]);
    XClearWindow(h, kare);
    XSync(h, False);
    pv_arac::Olcum o{mikro(bas), 0};
    if (bekle(v, a, renkler[r], std::chrono::seconds(2))) {
      o.son = mikro(Saat::now());
      sureler.push_back(static_cast<double>(o.son - o.bas) / 1000);
      std::fprintf(stderr, "%.1f\n", sureler.back());
    } else {
      ++kacan;
      std::fprintf(stderr, "-\n");
    }
    olculen.push_back(o);
  }
  XDestroyWindow(h, kare);
  XCloseDisplay(h);
  XCloseDisplay(v);
  std::printf("%.1f %.1f %d\n", pv_arac::yuzdelik(sureler, 0.5), pv_arac::yuzdelik(sureler, 0.9), kacan);
  if (const char* iz = std::getenv("PV_ISARET_IZI"); iz != nullptr && *iz != '\0')
    pv_arac::asamalari_yaz(iz, olculen, "flip", {},
                           {"yakalandi", "kodlandi", "gonderildi", "alindi", "pompalandi", "sunuldu"});
  return 0;
}
