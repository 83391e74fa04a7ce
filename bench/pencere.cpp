// The viewer window's redraw: the whole window composed on the CPU at 1280×760 and
// 2560×1440, with a new remote picture (scaled anew) and without one (overlays only),
// and the way from a picture arriving to its pixels in a window-format surface.
// The target is 8 ms per redraw with a new picture at 1280×760 on one core: run it
// pinned (`taskset -c 0`) to read that figure. Last, a scrolling terminal as the viewer
// meets it: each tile update moves the picture up by 16 rows and repaints the bottom
// row of tiles, from the pump that applies it to the window composed in a surface (as
// the shell composes into the window's surface), in a window that shows the picture unscaled (1920×1120) and scaled (1280×760); its
// time is the viewer's processor time per shown picture.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <memory>
#include <span>

#include "cekirdek/goruntu_pompasi.hpp"
#include "cekirdek/ikili.hpp"
#include "cekirdek/karo.hpp"
#include "pencere/goruntuleyici.hpp"

using namespace pelovard::pencere;

namespace {

cekirdek::oturum::GoruntuOlayi resim(std::uint32_t w, std::uint32_t h, std::uint32_t tohum) {
  cekirdek::oturum::GoruntuOlayi r{std::vector<std::uint32_t>(std::size_t{w} * h), 0, 0, w, h};
  for (std::size_t i = 0; i < r.pikseller.size(); ++i)
    r.pikseller[i] = static_cast<std::uint32_t>((i * 2654435761u + tohum) & 0xFFFFFF);
  return r;
}

// A surface's memory as the window composes into it (rows packed).
std::span<std::uint32_t> yuzey_bellegi(SDL_Surface* y) {
  return {static_cast<std::uint32_t*>(y->pixels), static_cast<std::size_t>(y->w) * static_cast<std::size_t>(y->h)};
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
// applied and the redraw composed in the surface, as the shell does.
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
    auto c = g->ciz(w, h, yuzey_bellegi(y));
    benchmark::DoNotOptimize(c);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(y);
}
BENCHMARK(BM_ResimdenYuzeye)->MeasureProcessCPUTime()->Args({1280, 760})->Args({2560, 1440})->Unit(benchmark::kMillisecond);


// A terminal-like 1920×1080 screen: dark, with light text-like strokes.
std::vector<std::uint32_t> terminal(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint32_t> p(std::size_t{w} * h, 0x101418);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if ((y % 16) < 11 && ((x * 7 + y / 16 * 13) % 23) < 5) p[std::size_t{y} * w + x] = 0xD0D0D0;
  return p;
}

void BM_KaydirmaKaresi(benchmark::State& st) {
  using namespace cekirdek;
  const auto w = static_cast<std::size_t>(st.range(0)), h = static_cast<std::size_t>(st.range(1));
  constexpr std::uint32_t G = 1920, Y = 1080, ADIM = 16;
  auto g = pencere();
  oturum::GoruntuPompasi pompa(*kodlama::Cozucu::yeni(), 3);
  const auto sun = [&](oturum::GoruntuOlayi o) {
    g->kare(std::move(o));
    return true;
  };
  const auto bas = std::chrono::steady_clock::now();
  std::uint32_t sira = 0x8000'0000;
  std::uint64_t zaman = 1;
  const auto ver = [&](const Baytlar& veri) {
    pompa.ekle(oturum::GelenKare{mesaj::KareBasligi{++sira, ++zaman, G, Y, false}, veri, false, true, nullptr}, bas);
    (void)pompa.isle(std::chrono::milliseconds(400), bas, sun);
  };
  // The first, whole picture.
  const auto ilk = terminal(G, Y);
  auto yazici = karo::GuncellemeYazici::yeni(G, Y, {});
  for (std::uint16_t ty = 0; ty * karo::KARO < Y; ++ty)
    for (std::uint16_t tx = 0; tx * karo::KARO < G; ++tx) yazici.karo_ekle(ilk, tx, ty);
  ver(ikili::kodla(std::move(yazici).bitir()));
  // Then a scroll: a copy of all but the top rows, and the bottom row of tiles anew.
  karo::KaroGuncelleme kaydir;
  kaydir.genislik = G;
  kaydir.yukseklik = Y;
  kaydir.kopyalar.push_back(karo::Kopya{0, ADIM, G, Y - ADIM, 0, 0});
  const std::uint16_t son_sira = static_cast<std::uint16_t>((Y - 1) / karo::KARO);
  for (std::uint16_t tx = 0; tx * karo::KARO < G; ++tx)
    kaydir.karolar.push_back(karo::Karo{tx, son_sira, karo::KaroTuru{karo::KaroTurleri::Duz{0x101418}}});
  const Baytlar veri = ikili::kodla(kaydir);
  SDL_Surface* y =
      SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(w), static_cast<int>(h), 32, SDL_PIXELFORMAT_RGB888);
  g->ciz(w, h, yuzey_bellegi(y));
  for (auto _ : st) {
    ver(veri);
    auto c = g->ciz(w, h, yuzey_bellegi(y));
    benchmark::DoNotOptimize(c);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(y);
  st.SetLabel(w == G ? "1:1" : "ölçekli");
}
BENCHMARK(BM_KaydirmaKaresi)
    ->MeasureProcessCPUTime()
    ->Args({1920, 1120})
    ->Args({1280, 760})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
