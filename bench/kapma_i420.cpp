// The H.264 encoder's input from a 1920×1080 grab under a private Xvfb showing random
// pixels, pointer drawn in, processor milliseconds per picture in this process:
//   bgra  the BGRA picture (`Kapici::kap`), then its conversion to I420 (what the
//         encoder did with every captured picture);
//   i420  the planes converted straight from the grab (`Kapici::kap_i420`).
// The two take turns picture by picture, so a change of machine load hits them alike;
// the ratio i420/bgra is the one to quote. The machine load is printed.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../tests/destek/xvfb.hpp"
#include "cekirdek/kodlama.hpp"
#include "platform/x11_yakalama.hpp"

// After the C++ headers: Xlib's macros clash with their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "makine.hpp"

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main() {
  destek::Xvfb x("1920x1080x24");
  if (!x.hazir()) {
    std::fprintf(stderr, "Xvfb başlatılamadı\n");
    return 1;
  }
  auto b = platform::x11::ac();
  if (!b) return 1;
  Display* d = b->get();
  {
    std::mt19937 r(7);
    const int s = DefaultScreen(d);
    XImage* i = XCreateImage(d, DefaultVisual(d, s), DefaultDepth(d, s), ZPixmap, 0, nullptr, 1920, 1080, 32, 0);
    i->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(i->bytes_per_line) * 1080, 1));
    for (int y = 0; y < 1080; ++y)
      for (int c = 0; c < 1920; ++c) XPutPixel(i, c, y, r() & 0xFFFFFF);
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    XPutImage(d, DefaultRootWindow(d), gc, i, 0, 0, 0, 0, 1920, 1080);
    XFreeGC(d, gc);
    XDestroyImage(i);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 900, 500);
    XSync(d, False);
  }
  auto k = platform::x11::Kapici::yeni(d, {0, 0, 1920, 1080, true}, 1920, 1080, true);
  if (!k) return 1;
  std::printf("machine load (/proc/loadavg) at start: %s\n", bench::yuk_ortalamasi().c_str());
  const int tur = std::max(10, std::atoi(std::getenv("PV_BENCH_KARE") ? std::getenv("PV_BENCH_KARE") : "200"));
  std::vector<double> bgra, i420, oran;
  cekirdek::Baytlar planlar;
  for (int n = -5; n < tur; ++n) {  // five of each first, untimed
    double t = cpu_ms();
    auto e = (*k)->kap();
    if (!e) return 1;
    cekirdek::kodlama::i420_yap(e->veri.data(), std::size_t{1920} * 4, 1920, 1080, planlar);
    const double a = cpu_ms() - t;
    t = cpu_ms();
    auto f = (*k)->kap_i420();
    if (!f) return 1;
    const double c = cpu_ms() - t;
    if (n < 0) continue;
    bgra.push_back(a);
    i420.push_back(c);
    oran.push_back(c / a);
  }
  const auto ozet = [](const char* ad, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-12s median %.3f  min %.3f  max %.3f\n", ad, v[v.size() / 2], v.front(), v.back());
  };
  std::printf("%s, %d pictures each, processor ms per picture (this process; the server's copy apart)\n",
              (*k)->paylasimli() ? "shared memory" : "XGetImage", tur);
  ozet("bgra+conv", bgra);
  ozet("i420", i420);
  ozet("i420/bgra", oran);
  std::printf("machine load (/proc/loadavg) at end: %s\n", bench::yuk_ortalamasi().c_str());
  return 0;
}
