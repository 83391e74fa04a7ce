// How long a change on the host screen that no input caused takes to reach a viewer's
// screen: a small marker window on the host display flips between black and white at
// random gaps, and the part of the viewer's display that shows it is watched until its
// pixels change. Whatever else moves on the host screen (a moving picture) goes on
// beside it.
//
//   pv_isaret_gecikmesi HOST_DISPLAY VIEWER_DISPLAY WINDOW X0,Y0 SCALE X,Y,SIZE COUNT
//
// WINDOW is the viewer's window (an X id) on VIEWER_DISPLAY; X0,Y0 where the remote
// picture starts in it; SCALE how the viewer scales it; X,Y,SIZE the marker's place and
// side on the host screen, in host pixels (keep it away from anything that moves). A
// change is 6 pixels or more of the marker's inner part differing by more than 96 in the
// sum of their channels from how it looked just before the flip.
//
// With PV_ISARET_TUS=1 the marker flips on a key instead: each flip is a key typed on the
// viewer's display into its window (XTest), which the host applies; the marker, holding
// the host's input focus, flips when the key reaches it. What is timed is then a key's
// way to the screen with an echo that costs nothing, beside the moving picture.
//
// Prints one line per flip ("ms", or "-" when nothing changed within 2 s) on standard
// error and, on standard output, "median_ms p90_ms missed". With PV_ISARET_IZI naming the
// stage stamps file of the host and viewer under test (PELOVARD_ASAMA_IZI of both), a
// second line gives each stage's median and p90: the first grab after the flip, and the
// picture's way found backwards from the change seen (the last presentation before it,
// the last pump before that, and so on to its capture).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "olcum.hpp"

namespace {

using Saat = std::chrono::steady_clock;

std::int64_t mikro(Saat::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

using pv_arac::Alan;
using pv_arac::fark;
using pv_arac::kap;
using pv_arac::yuzdelik;
// µs, monotonic; `son` 0 when never seen.
using Cevirme = pv_arac::Olcum;

}  // namespace

int main(int argc, char** argv) {
  int x0 = 0, y0 = 0, mx = 0, my = 0, kenar = 0;
  double olcek = 1;
  if (argc != 8 || std::sscanf(argv[4], "%d,%d", &x0, &y0) != 2 || std::sscanf(argv[5], "%lf", &olcek) != 1 ||
      std::sscanf(argv[6], "%d,%d,%d", &mx, &my, &kenar) != 3 || olcek <= 0 || kenar < 16) {
    std::fprintf(stderr, "usage: pv_isaret_gecikmesi HOST_DISPLAY VIEWER_DISPLAY WINDOW X0,Y0 SCALE X,Y,SIZE COUNT\n");
    return 2;
  }
  const int sayi = std::atoi(argv[7]);
  Display* h = XOpenDisplay(argv[1]);
  Display* v = XOpenDisplay(argv[2]);
  if (h == nullptr || v == nullptr) {
    std::fprintf(stderr, "pv_isaret_gecikmesi: cannot open the displays\n");
    return 1;
  }
  const Window pencere = std::strtoul(argv[3], nullptr, 0);
  int px = 0, py = 0;
  Window cocuk = 0;
  if (!XTranslateCoordinates(v, pencere, DefaultRootWindow(v), 0, 0, &px, &py, &cocuk)) return 1;
  // The marker's inner part, a quarter of its side in from each edge: scaling blurs edges.
  const int ic = kenar / 4;
  Alan a{px + x0 + static_cast<int>((mx + ic) * olcek), py + y0 + static_cast<int>((my + ic) * olcek),
         std::max(1, static_cast<int>((kenar - 2 * ic) * olcek)),
         std::max(1, static_cast<int>((kenar - 2 * ic) * olcek))};
  if (a.x < 0 || a.y < 0 || a.x + a.w > DisplayWidth(v, DefaultScreen(v)) ||
      a.y + a.h > DisplayHeight(v, DefaultScreen(v))) {
    std::fprintf(stderr, "pv_isaret_gecikmesi: the watched part is not on the viewer's display\n");
    return 2;
  }

  // The marker: a window no window manager touches, above everything else.
  XSetWindowAttributes oz{};
  oz.override_redirect = True;
  oz.background_pixel = BlackPixel(h, DefaultScreen(h));
  const Window isaret =
      XCreateWindow(h, DefaultRootWindow(h), mx, my, static_cast<unsigned>(kenar), static_cast<unsigned>(kenar), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &oz);
  const bool tus = std::getenv("PV_ISARET_TUS") != nullptr && std::string(std::getenv("PV_ISARET_TUS")) == "1";
  if (tus) XSelectInput(h, isaret, KeyPressMask);
  XMapRaised(h, isaret);
  XSync(h, False);
  GC gc = XCreateGC(h, isaret, 0, nullptr);
  const unsigned long renkler[2] = {WhitePixel(h, DefaultScreen(h)), BlackPixel(h, DefaultScreen(h))};
  std::mt19937 rnd(64);
  std::uniform_int_distribution<int> ara(150, 300);
  // The viewer may still be starting: the flips begin once it shows the black marker.
  const auto karanlik = [&] {
    const auto p = kap(v, a);
    std::size_t n = 0;
    for (auto x : p) n += ((x & 0xFF) + ((x >> 8) & 0xFF) + ((x >> 16) & 0xFF)) < 96;
    return !p.empty() && n * 10 >= p.size() * 9;
  };
  const auto son = Saat::now() + std::chrono::seconds(20);
  while (!karanlik()) {
    if (Saat::now() > son) {
      std::fprintf(stderr, "pv_isaret_gecikmesi: the viewer never showed the marker\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const KeyCode x_tusu = XKeysymToKeycode(v, XK_x);
  if (tus) {
    XSetInputFocus(h, isaret, RevertToParent, CurrentTime);
    XSetInputFocus(v, pencere, RevertToParent, CurrentTime);
    XSync(h, False);
    XSync(v, False);
  }

  std::vector<Cevirme> olculen;
  std::vector<double> sureler;
  int kacan = 0;
  for (int i = 0; i < sayi; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ara(rnd)));
    const auto once = kap(v, a);
    const auto bas = Saat::now();
    const auto cevir = [&] {
      XSetForeground(h, gc, renkler[i % 2]);
      XFillRectangle(h, isaret, gc, 0, 0, static_cast<unsigned>(kenar), static_cast<unsigned>(kenar));
      XSync(h, False);
    };
    bool cevrildi = !tus;
    if (tus) {
      XTestFakeKeyEvent(v, x_tusu, True, CurrentTime);
      XTestFakeKeyEvent(v, x_tusu, False, CurrentTime);
      XFlush(v);
    } else {
      cevir();
    }
    Cevirme c{mikro(bas), 0};
    while (Saat::now() - bas < std::chrono::seconds(2)) {
      while (!cevrildi && XPending(h) > 0) {
        XEvent o;
        XNextEvent(h, &o);
        if (o.type == KeyPress) {
          cevir();
          cevrildi = true;
        }
      }
      if (fark(once, kap(v, a)) >= 6) {
        c.son = mikro(Saat::now());
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (c.son == 0) {
      ++kacan;
      std::fprintf(stderr, "-\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } else {
      sureler.push_back(static_cast<double>(c.son - c.bas) / 1000);
      std::fprintf(stderr, "%.1f\n", sureler.back());
    }
    olculen.push_back(c);
  }
  XFreeGC(h, gc);
  XDestroyWindow(h, isaret);
  XCloseDisplay(h);
  XCloseDisplay(v);
  std::printf("%.1f %.1f %d\n", yuzdelik(sureler, 0.5), yuzdelik(sureler, 0.9), kacan);
  if (const char* iz = std::getenv("PV_ISARET_IZI"); iz != nullptr && *iz != '\0')
    pv_arac::asamalari_yaz(iz, olculen, "flip", {},
                           {"yakalandi", "kodlandi", "gonderildi", "alindi", "pompalandi", "sunuldu"});
  return 0;
}
