// How many pictures a viewer really shows: grabs the part of the viewer's display where
// its window shows the remote screen at a fixed rate and counts the grabs that differ
// from the one before, second by second. It sees only what reached the display, so it
// counts alike for every viewer, whether or not the viewer tells its own pictures.
//
//   pv_ekran_sayaci DISPLAY WINDOW X,Y,W,H SECONDS [PER_SECOND]
//
// X,Y,W,H is the rectangle in WINDOW's coordinates (an X id), cut to the display;
// PER_SECOND the grab rate (60). A state the display holds for less than one grab
// interval may go unseen, and two changes within one interval count once: the rate must
// stay above the pictures a second being counted. Prints, on standard output, one line
// per whole second: "second changes grabs".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/x11.hpp"
#include "platform/x11_yakalama.hpp"

#include <X11/Xlib.h>

namespace {

using Saat = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  int ax = 0, ay = 0, aw = 0, ah = 0;
  if ((argc != 5 && argc != 6) || std::sscanf(argv[3], "%d,%d,%d,%d", &ax, &ay, &aw, &ah) != 4 || aw <= 0 ||
      ah <= 0) {
    std::fprintf(stderr, "usage: pv_ekran_sayaci DISPLAY WINDOW X,Y,W,H SECONDS [PER_SECOND]\n");
    return 2;
  }
  const double saniye = std::atof(argv[4]);
  const double hiz = argc == 6 ? std::atof(argv[5]) : 60;
  if (saniye <= 0 || hiz <= 0 || hiz > 1000) {
    std::fprintf(stderr, "pv_ekran_sayaci: bad seconds or rate\n");
    return 2;
  }
  _XDisplay* d = XOpenDisplay(argv[1]);
  if (d == nullptr) {
    std::fprintf(stderr, "pv_ekran_sayaci: cannot open display %s\n", argv[1]);
    return 1;
  }
  const Window pencere = std::strtoul(argv[2], nullptr, 0);
  int px = 0, py = 0;
  Window cocuk = 0;
  if (!XTranslateCoordinates(d, pencere, DefaultRootWindow(d), 0, 0, &px, &py, &cocuk)) {
    std::fprintf(stderr, "pv_ekran_sayaci: no window %s\n", argv[2]);
    return 1;
  }
  const int x = std::max(0, px + ax), y = std::max(0, py + ay);
  const int w = std::min(px + ax + aw, DisplayWidth(d, DefaultScreen(d))) - x;
  const int h = std::min(py + ay + ah, DisplayHeight(d, DefaultScreen(d))) - y;
  if (w <= 0 || h <= 0) {
    std::fprintf(stderr, "pv_ekran_sayaci: the rectangle is not on the display\n");
    return 2;
  }
  const platform::x11::Monitor alan{x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), true};
  auto kapici = platform::x11::Kapici::yeni(d, alan, alan.genislik, alan.yukseklik, false);
  if (!kapici) {
    std::fprintf(stderr, "pv_ekran_sayaci: %s\n", kapici.error().mesaj.c_str());
    return 1;
  }
  auto onceki = (*kapici)->kap();
  if (!onceki) {
    std::fprintf(stderr, "pv_ekran_sayaci: %s\n", onceki.error().mesaj.c_str());
    return 1;
  }
  const auto aralik = std::chrono::duration_cast<Saat::duration>(std::chrono::duration<double>(1.0 / hiz));
  const auto bas = Saat::now();
  const int tam = static_cast<int>(saniye);
  std::vector<int> degisim(static_cast<std::size_t>(tam), 0), kapis(static_cast<std::size_t>(tam), 0);
  auto sonraki = bas;
  for (;;) {
    sonraki += aralik;
    std::this_thread::sleep_until(sonraki);
    const auto t = Saat::now();
    // A grab that fell behind does not make up for lost ones: the rate stays the one asked.
    if (t > sonraki + aralik) sonraki = t;
    const int s = static_cast<int>(std::chrono::duration<double>(t - bas).count());
    if (s >= tam) break;
    auto e = (*kapici)->kap();
    if (!e) {
      std::fprintf(stderr, "pv_ekran_sayaci: %s\n", e.error().mesaj.c_str());
      break;
    }
    ++kapis[static_cast<std::size_t>(s)];
    if (e->veri != onceki->veri) {
      ++degisim[static_cast<std::size_t>(s)];
      *onceki = std::move(*e);
    }
  }
  kapici->reset();
  XCloseDisplay(d);
  for (int s = 0; s < tam; ++s) std::printf("%d %d %d\n", s, degisim[static_cast<std::size_t>(s)], kapis[static_cast<std::size_t>(s)]);
  return 0;
}
