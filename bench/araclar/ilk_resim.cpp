// How long a viewer takes to put the first whole picture of a still screen on its own
// display: starts the viewer command, grabs the viewer's display as fast as it can, and
// prints when the display first showed the picture it shows at the end of the watch
// (the host screen does not move). A grab counts as that picture when 98 % of its pixels
// are the final ones: a viewer's own note drawn over the picture for a while (vncviewer
// shows one) covers less than that and does not move the figure.
//
//   pv_ilk_resim DISPLAY SECONDS X,Y,W,H -- COMMAND [ARG ...]
//
// Only the rectangle X,Y,W,H of the display counts: where the viewer shows the picture,
// not its toolbar, whose readings change on their own. Prints one line: "picture_ms
// first_ms changes grabs" (milliseconds from the start of the command; first_ms is the
// first change in the rectangle). PV_ILK_AYRINTI=1 prints each change's box too. With
// PV_ILK_IZI naming a stage stamps file (PELOVARD_ASAMA_IZI of the viewer and its host), the
// command's start ("basladi"), the first change ("ilk") and the whole picture ("resim") are
// stamped into it, on the stamps' clock. The
// command is ended with SIGTERM after the watch. The shell script of the session
// comparison calls it for our viewer and for vncviewer alike.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11.hpp"
#include "platform/x11_yakalama.hpp"

#include <X11/Xlib.h>

namespace {

using Saat = std::chrono::steady_clock;

double ms(Saat::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Appends "<µs> <ad>" to the stamps file, `an` ms after `bas`.
void damga(const char* yol, Saat::time_point bas, double an, const char* ad) {
  if (yol == nullptr || *yol == '\0' || an < 0) return;
  const auto t = bas + std::chrono::duration_cast<Saat::duration>(std::chrono::duration<double, std::milli>(an));
  if (std::FILE* f = std::fopen(yol, "a")) {
    std::fprintf(f, "%lld %s\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count()),
                 ad);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int ax = 0, ay = 0, aw = 0, ah = 0;
  if (argc < 6 || std::strcmp(argv[4], "--") != 0 || std::sscanf(argv[3], "%d,%d,%d,%d", &ax, &ay, &aw, &ah) != 4 ||
      ax < 0 || ay < 0 || aw <= 0 || ah <= 0) {
    std::fprintf(stderr, "usage: pv_ilk_resim DISPLAY SECONDS X,Y,W,H -- COMMAND [ARG ...]\n");
    return 2;
  }
  _XDisplay* d = XOpenDisplay(argv[1]);
  if (d == nullptr) {
    std::fprintf(stderr, "pv_ilk_resim: cannot open display %s\n", argv[1]);
    return 1;
  }
  if (ax + aw > DisplayWidth(d, DefaultScreen(d)) || ay + ah > DisplayHeight(d, DefaultScreen(d))) {
    std::fprintf(stderr, "pv_ilk_resim: the rectangle is not on the display\n");
    return 2;
  }
  const platform::x11::Monitor alan{ax, ay, static_cast<unsigned>(aw), static_cast<unsigned>(ah), true};
  auto kapici = platform::x11::Kapici::yeni(d, alan, alan.genislik, alan.yukseklik, false);
  if (!kapici) {
    std::fprintf(stderr, "pv_ilk_resim: %s\n", kapici.error().mesaj.c_str());
    return 1;
  }
  auto baslangic = (*kapici)->kap();
  if (!baslangic) {
    std::fprintf(stderr, "pv_ilk_resim: %s\n", baslangic.error().mesaj.c_str());
    return 1;
  }
  const auto izle = std::chrono::milliseconds(static_cast<long>(std::atof(argv[2]) * 1000));

  const auto bas = Saat::now();
  const pid_t cocuk = fork();
  if (cocuk == 0) {
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  if (cocuk < 0) return 1;

  double ilk = -1;
  int degisim = 0, kapis = 0;
  std::vector<std::pair<double, cekirdek::Baytlar>> gorunenler;  // each new state and when it was seen
  while (Saat::now() - bas < izle) {
    auto e = (*kapici)->kap();
    if (!e) break;
    const auto t = Saat::now();
    ++kapis;
    const cekirdek::Baytlar& onceki = gorunenler.empty() ? baslangic->veri : gorunenler.back().second;
    if (e->veri != onceki) {
      if (std::getenv("PV_ILK_AYRINTI")) {
        // Where it changed, for a look at what the viewer drew when.
        const std::uint32_t w = e->genislik;
        std::uint32_t x0 = w, x1 = 0, y0 = e->yukseklik, y1 = 0;
        for (std::uint32_t y = 0; y < e->yukseklik; ++y)
          for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
            if (std::memcmp(&e->veri[i], &onceki[i], 4) == 0) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
          }
        std::fprintf(stderr, "%.0f ms: %u,%u - %u,%u\n", ms(Saat::now() - bas), x0 + ax, y0 + ay, x1 + ax, y1 + ay);
      }
      // The grab ended after the change: its end is when the change was seen.
      const double an = ms(t - bas);
      if (ilk < 0) ilk = an;
      ++degisim;
      gorunenler.emplace_back(an, std::move(e->veri));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(cocuk, SIGTERM);
  int durum = 0;
  for (int i = 0; i < 50 && waitpid(cocuk, &durum, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (waitpid(cocuk, &durum, WNOHANG) == 0) {
    kill(cocuk, SIGKILL);
    waitpid(cocuk, &durum, 0);
  }
  kapici->reset();
  XCloseDisplay(d);
  double resim = -1;
  if (!gorunenler.empty()) {
    const auto& son = gorunenler.back().second;
    const std::size_t piksel = son.size() / 4;
    for (const auto& [an, v] : gorunenler) {
      std::size_t ayni = 0;
      for (std::size_t i = 0; i < piksel; ++i) ayni += std::memcmp(&v[i * 4], &son[i * 4], 4) == 0;
      if (ayni * 100 >= piksel * 98) {
        resim = an;
        break;
      }
    }
  }
  const char* iz = std::getenv("PV_ILK_IZI");
  damga(iz, bas, 0, "basladi");
  damga(iz, bas, ilk, "ilk");
  damga(iz, bas, resim, "resim");
  std::printf("%.0f %.0f %d %d\n", resim, ilk, degisim, kapis);
  return 0;
}
