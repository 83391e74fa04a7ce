// Tile codec and scaler throughput on 1920×1080 pictures.
//
//   scripts/derle.sh --bench && build-bench/bench/bench_karo
//
// The `gercek_*` rows use pictures recorded at start-up from the shared screen
// workloads through our X11 capturer (see gercek_kare.hpp); the other whole-picture
// rows are generated: the text page's glyphs are random greys per pixel, far busier
// than a real terminal. Encoding and decoding run on one thread, so items/s is pixels
// per second per core; the scaler uses its own threads. "Time" is wall time and "CPU"
// the processor time of all the process's threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../tests/destek/resim.hpp"
#include "cekirdek/karo.hpp"
#include "cekirdek/olcekleme.hpp"
#include "gercek_kare.hpp"

using namespace cekirdek;
using namespace cekirdek::karo;

namespace {

constexpr std::uint32_t W = 1920, H = 1080;
using destek::gurultu;
using destek::Resim;
using destek::ucgen;

enum class Tur { Duz, Yazi, Foto, Gurultu, Blok };

// A desktop of one colour with a taskbar; a text page (dark glyph-like strokes
// with a few anti-aliasing greys, a margin and line gaps); a photograph-like
// smooth picture with grain; uniform noise.
Resim resim(Tur t) {
  Resim r(std::size_t{W} * H);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint32_t p = 0;
      switch (t) {
        case Tur::Duz:
          p = y >= H - 40 ? 0x202428 : 0x2E5A88;
          break;
        case Tur::Yazi: {
          const bool bosluk =
              x < 160 || x >= W - 160 || y % 22 >= 16 || (x / 6) % 8 == 7 || gurultu(x / 48, y / 22, 9) % 7 == 0;
          if (bosluk) {
            p = 0xFFFFFF;
          } else {
            static constexpr std::uint32_t gri[] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x1A1A1A,
                                                    0x5C5C5C, 0xA8A8A8, 0xD4D4D4, 0x000000};
            p = gri[gurultu(x, y, 3) % 8];
          }
          break;
        }
        case Tur::Foto: {
          const std::uint32_t g = gurultu(x, y, 1) & 7;
          p = ucgen(x / 3 + y / 5 + g) | ucgen(y / 2 + g + 40) << 8 | ucgen((x + y) / 4 + g + 90) << 16;
          break;
        }
        case Tur::Gurultu:
          p = gurultu(x, y, 5) & 0xFFFFFF;
          break;
        case Tur::Blok:  // sharp 2×2 blocks of many colours: lossless, too busy for a palette
          p = gurultu(x / 2, y / 2, 5) & 0xFFFFFF;
          break;
      }
      r[std::size_t{y} * W + x] = p;
    }
  return r;
}

Baytlar kare_kodla(const Resim& r) {
  auto y = GuncellemeYazici::yeni(W, H, {});
  for (std::uint16_t ty = 0; ty * KARO < H; ++ty)
    for (std::uint16_t tx = 0; tx * KARO < W; ++tx) y.karo_ekle(r, tx, ty);
  return ikili::kodla(std::move(y).bitir());
}

void BM_kare_kodla(benchmark::State& s, Tur t) {
  const Resim r = resim(t);
  std::size_t bayt = 0;
  for (auto _ : s) {
    Baytlar b = kare_kodla(r);
    bayt = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * W * H);
  s.counters["bayt_kare"] = static_cast<double>(bayt);
}

void BM_kare_coz(benchmark::State& s, Tur t) {
  const Baytlar b = kare_kodla(resim(t));
  Tuval tuval;
  for (auto _ : s) {
    auto g = ikili::coz<KaroGuncelleme>(b);
    auto sonuc = tuval.uygula(*g);
    if (!sonuc) s.SkipWithError(sonuc.error().mesaj.c_str());
    benchmark::DoNotOptimize(tuval.pikseller.data());
  }
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * W * H);
  s.counters["bayt_kare"] = static_cast<double>(b.size());
}

// One tile of each kind, cut from the pictures above where that kind arises.
void BM_kodla(benchmark::State& s, Tur t, std::uint32_t tx, std::uint32_t ty, std::size_t beklenen) {
  const Resim r = resim(t);
  Resim k(KARO * KARO);
  for (std::uint32_t y = 0; y < KARO; ++y)
    for (std::uint32_t x = 0; x < KARO; ++x) k[y * KARO + x] = r[(ty * KARO + y) * W + tx * KARO + x];
  if (kodla(k, KARO, KARO).index() != beklenen) {
    s.SkipWithError("karo beklenen türde değil");
    return;
  }
  for (auto _ : s) {
    auto kod = kodla(k, KARO, KARO);
    benchmark::DoNotOptimize(&kod);
  }
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * KARO * KARO);
}

// The middle picture recorded from workload `is`, as 0x00RRGGBB words.
const Resim* gercek(benchmark::State& s, const char* is) {
  static std::map<std::string, Resim> resimler;
  if (auto it = resimler.find(is); it != resimler.end()) return &it->second;
  const auto& k = gercek_kare::kareler(is);
  if (!k.hata.empty()) {
    s.SkipWithError(k.hata.c_str());
    return nullptr;
  }
  const auto& e = k.kareler[k.kareler.size() / 2];
  if (e.genislik != W || e.yukseklik != H) {
    s.SkipWithError("kaydedilen resim 1920×1080 değil");
    return nullptr;
  }
  Resim r(std::size_t{W} * H);
  for (std::size_t i = 0; i < r.size(); ++i) {
    r[i] =
        std::uint32_t{e.veri[i * 4]} | std::uint32_t{e.veri[i * 4 + 1]} << 8 | std::uint32_t{e.veri[i * 4 + 2]} << 16;
  }
  return &resimler.emplace(is, std::move(r)).first->second;
}

void BM_gercek_kodla(benchmark::State& s, const char* is) {
  const Resim* r = gercek(s, is);
  if (r == nullptr) return;
  std::size_t bayt = 0;
  for (auto _ : s) {
    Baytlar b = kare_kodla(*r);
    bayt = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * W * H);
  s.counters["bayt_kare"] = static_cast<double>(bayt);
}

void BM_gercek_coz(benchmark::State& s, const char* is) {
  const Resim* r = gercek(s, is);
  if (r == nullptr) return;
  const Baytlar b = kare_kodla(*r);
  Tuval tuval;
  for (auto _ : s) {
    auto g = ikili::coz<KaroGuncelleme>(b);
    auto sonuc = tuval.uygula(*g);
    if (!sonuc) s.SkipWithError(sonuc.error().mesaj.c_str());
    benchmark::DoNotOptimize(tuval.pikseller.data());
  }
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * W * H);
  s.counters["bayt_kare"] = static_cast<double>(b.size());
}

void BM_olcekle(benchmark::State& s) {
  const Resim r = resim(Tur::Foto);
  for (auto _ : s) {
    auto o = olcekleme::olcekle(r, W, H, 1280, 720);
    benchmark::DoNotOptimize(o.data());
  }
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * W * H);
}

}  // namespace

#define PV_SATIR(...) \
  BENCHMARK_CAPTURE(__VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
PV_SATIR(BM_gercek_kodla, kaydirma, "scroll");
PV_SATIR(BM_gercek_kodla, video, "video");
PV_SATIR(BM_gercek_kodla, durgun, "static");
PV_SATIR(BM_gercek_coz, kaydirma, "scroll");
PV_SATIR(BM_gercek_coz, video, "video");
PV_SATIR(BM_gercek_coz, durgun, "static");
BENCHMARK_CAPTURE(BM_kodla, duz, Tur::Duz, 3, 3, 0)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_kodla, palet, Tur::Yazi, 10, 5, 1)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_kodla, kayipsiz, Tur::Blok, 3, 3, 2)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_kodla, jpeg, Tur::Foto, 10, 5, 3)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_kodla, jpeg_gurultu, Tur::Gurultu, 3, 3, 3)->MeasureProcessCPUTime();
PV_SATIR(BM_kare_kodla, sentetik_duz_masaustu, Tur::Duz);
PV_SATIR(BM_kare_kodla, sentetik_yazi_sayfasi, Tur::Yazi);
PV_SATIR(BM_kare_kodla, sentetik_foto, Tur::Foto);
PV_SATIR(BM_kare_kodla, sentetik_gurultu, Tur::Gurultu);
PV_SATIR(BM_kare_coz, sentetik_duz_masaustu, Tur::Duz);
PV_SATIR(BM_kare_coz, sentetik_yazi_sayfasi, Tur::Yazi);
PV_SATIR(BM_kare_coz, sentetik_foto, Tur::Foto);
PV_SATIR(BM_kare_coz, sentetik_gurultu, Tur::Gurultu);
BENCHMARK(BM_olcekle)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

BENCHMARK_MAIN();
