// The viewer window's redraw: the whole window composed on the CPU at 1280×760 and
// 2560×1440, with a new remote picture (scaled anew) and without one (overlays only),
// and the way from a picture arriving to its pixels in a window-format surface.
// The target is 8 ms per redraw with a new picture at 1280×760 on one core: run it
// pinned (`taskset -c 0`) to read that figure.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <memory>

#include "pencere/goruntuleyici.hpp"

using namespace pelovard::goruntuleyici;

namespace {

cekirdek::oturum::GoruntuOlayi resim(std::uint32_t w, std::uint32_t h, std::uint32_t tohum) {
  cekirdek::oturum::GoruntuOlayi r{std::vector<std::uint32_t>(std::size_t{w} * h), 0, 0, w, h};
  for (std::size_t i = 0; i < r.pikseller.size(); ++i)
    r.pikseller[i] = static_cast<std::uint32_t>((i * 2654435761u + tohum) & 0xFFFFFF);
  return r;
}

std::unique_ptr<Goruntuleyici> pencere() {
  auto g = std::make_unique<Goruntuleyici>("127.0.0.1", "tr", Cikislar{}, nullptr, Saat::now());
  g->pencere_var(true);
  g->baglandi(123456789, "Ofis bilgisayarı", "tr", false);
  g->yol("IP ile doğrudan");
  g->gecikme(12, true);
  g->ekranlar(2, 0);
  return g;
}

// One redraw; `yeni` puts a new 1920×1080 picture before it.
void BM_Cizim(benchmark::State& st) {
  const auto w = static_cast<std::size_t>(st.range(0)), h = static_cast<std::size_t>(st.range(1));
  const bool yeni = st.range(2) != 0;
  auto g = pencere();
  const auto a = resim(1920, 1080, 1), b = resim(1920, 1080, 2);
  g->kare(a);
  g->ciz(w, h);
  std::size_t n = 0;
  for (auto _ : st) {
    if (yeni) {
      st.PauseTiming();
      auto kopya = (n++ % 2) ? a : b;
      st.ResumeTiming();
      g->kare(std::move(kopya));
    }
    auto c = g->ciz(w, h);
    benchmark::DoNotOptimize(c);
  }
  st.SetLabel(yeni ? "yeni resim" : "resimsiz");
}
// CPU time of the whole process: the scaler works on threads of its own.
BENCHMARK(BM_Cizim)->MeasureProcessCPUTime()->Args({1280, 760, 1})->Args({1280, 760, 0})->Args({2560, 1440, 1})->Args({2560, 1440, 0})
    ->Unit(benchmark::kMillisecond);

// A picture arriving to its pixels in a surface of the window's format: the event
// applied, the redraw, and the changed rectangles copied into the surface.
void BM_ResimdenYuzeye(benchmark::State& st) {
  const auto w = static_cast<std::size_t>(st.range(0)), h = static_cast<std::size_t>(st.range(1));
  auto g = pencere();
  SDL_Surface* y = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(w), static_cast<int>(h), 32, SDL_PIXELFORMAT_RGB888);
  const auto a = resim(1920, 1080, 1), b = resim(1920, 1080, 2);
  std::size_t n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto kopya = (n++ % 2) ? a : b;
    st.ResumeTiming();
    g->kare(std::move(kopya));
    auto c = g->ciz(w, h);
    for (const auto& r : c->degisen)
      for (std::size_t i = 0; i < static_cast<std::size_t>(r.boy); ++i) {
        const std::size_t sat = static_cast<std::size_t>(r.y) + i, x = static_cast<std::size_t>(r.x);
        std::memcpy(static_cast<unsigned char*>(y->pixels) + sat * static_cast<std::size_t>(y->pitch) + x * 4,
                    c->piksel.data() + sat * w + x, static_cast<std::size_t>(r.en) * 4);
      }
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(y);
}
BENCHMARK(BM_ResimdenYuzeye)->MeasureProcessCPUTime()->Args({1280, 760})->Args({2560, 1440})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
