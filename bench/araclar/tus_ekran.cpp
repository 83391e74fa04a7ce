// How long a key typed on a viewer takes to change the viewer's screen: types on the
// viewer's display (XTest, into the window given, which gets the input focus), one key at
// a time at random gaps, and watches the part of that display where the host's terminal
// shows the typed text, until its pixels change. The keys alternate between "x" and
// BackSpace, so the text stays one character long however many are typed.
//
//   pv_tus_ekran DISPLAY WINDOW X0,Y0 SCALE X,Y,W,H COUNT
//
// WINDOW is the viewer's window (an X id); X0,Y0 where the remote picture starts in that
// window; SCALE how the viewer scales it; X,Y,W,H the watched part of the host's screen, in
// host pixels (keep it inside the terminal, at least 16 pixels from anything that moves: an
// H.264 block that straddles a moving picture changes a little even where the screen
// stands still). A change is 6 pixels or more differing by more than 96 in the sum of
// their channels from how the part looked just before the key.
//
// Prints one line per key ("key_ms" or "- " when nothing changed within 2 s) on standard
// error and, on standard output, "median_ms p90_ms missed". With PV_TUS_IZI naming the
// stage stamps file of the host and viewer under test (PELOVARD_ASAMA_IZI of both), it
// also prints each stage's median on a second line: for every key, input received and
// applied by the host are the first after the key, and the picture's stages are found
// backwards from the change seen (the last presentation before it, the last pump before
// that, and so on to the capture); and how many grabs the host's capture made out of its
// pace because input had just come ("acele" stamps).
#include <unistd.h>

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

}  // namespace

int main(int argc, char** argv) {
  int x0 = 0, y0 = 0;
  pv_arac::Alan h;
  double olcek = 1;
  if (argc != 7 || std::sscanf(argv[3], "%d,%d", &x0, &y0) != 2 || std::sscanf(argv[4], "%lf", &olcek) != 1 ||
      std::sscanf(argv[5], "%d,%d,%d,%d", &h.x, &h.y, &h.w, &h.h) != 4 || olcek <= 0 || h.w <= 0 || h.h <= 0) {
    std::fprintf(stderr, "usage: pv_tus_ekran DISPLAY WINDOW X0,Y0 SCALE X,Y,W,H COUNT\n");
    return 2;
  }
  const Window pencere = std::strtoul(argv[2], nullptr, 0);
  const int sayi = std::atoi(argv[6]);
  Display* d = XOpenDisplay(argv[1]);
  if (d == nullptr) {
    std::fprintf(stderr, "pv_tus_ekran: cannot open display %s\n", argv[1]);
    return 1;
  }
  int px = 0, py = 0;
  Window cocuk = 0;
  if (!XTranslateCoordinates(d, pencere, DefaultRootWindow(d), 0, 0, &px, &py, &cocuk)) return 1;
  pv_arac::Alan a{px + x0 + static_cast<int>(h.x * olcek), py + y0 + static_cast<int>(h.y * olcek),
         std::max(1, static_cast<int>(h.w * olcek)), std::max(1, static_cast<int>(h.h * olcek))};
  a.w = std::min(a.w, DisplayWidth(d, DefaultScreen(d)) - a.x);
  a.h = std::min(a.h, DisplayHeight(d, DefaultScreen(d)) - a.y);
  if (a.x < 0 || a.y < 0 || a.w <= 0 || a.h <= 0) {
    std::fprintf(stderr, "pv_tus_ekran: the watched part is not on the display\n");
    return 2;
  }
  XSetInputFocus(d, pencere, RevertToParent, CurrentTime);
  XSync(d, False);
  const KeyCode tuslar[2] = {XKeysymToKeycode(d, XK_x), XKeysymToKeycode(d, XK_BackSpace)};
  std::mt19937 rnd(56);
  std::uniform_int_distribution<int> ara(150, 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::vector<pv_arac::Olcum> olculen;
  std::vector<double> sureler;
  int kacan = 0;
  for (int i = 0; i < sayi; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ara(rnd)));
    const auto once = pv_arac::kap(d, a);
    const auto bas = Saat::now();
    XTestFakeKeyEvent(d, tuslar[i % 2], True, CurrentTime);
    XTestFakeKeyEvent(d, tuslar[i % 2], False, CurrentTime);
    XFlush(d);
    pv_arac::Olcum k{mikro(bas), 0};
    while (Saat::now() - bas < std::chrono::seconds(2)) {
      const auto simdi = pv_arac::kap(d, a);
      if (pv_arac::fark(once, simdi) >= 6) {
        k.son = mikro(Saat::now());
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (k.son == 0) {
      ++kacan;
      std::fprintf(stderr, "-\n");
      // Whatever the key did may still arrive: let it settle before the next.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } else {
      sureler.push_back(static_cast<double>(k.son - k.bas) / 1000);
      std::fprintf(stderr, "%.1f\n", sureler.back());
    }
    olculen.push_back(k);
  }
  XCloseDisplay(d);
  std::printf("%.1f %.1f %d\n", pv_arac::yuzdelik(sureler, 0.5), pv_arac::yuzdelik(sureler, 0.9), kacan);
  if (const char* iz = std::getenv("PV_TUS_IZI"); iz != nullptr && *iz != '\0')
    pv_arac::asamalari_yaz(iz, olculen, "key", {"girdi", "uygulandi"},
                           {"yakalandi", "kodlandi", "gonderildi", "alindi", "pompalandi", "sunuldu"});
  return 0;
}
