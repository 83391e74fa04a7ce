// The host tile planner on 1920×1080 screens: time per captured frame (`ekran` +
// `guncelleme`) and bytes per update. The `gercek_*` rows replay pictures recorded
// at start-up from the shared screen workloads through our X11 capturer (see
// gercek_kare.hpp); the `sentetik_*` rows are generated text pages whose glyphs are
// random greys per pixel, far busier than a real terminal.
//
// Rows with damage name what changed per picture. `gercek_hasarli_*` take it from an
// exact comparison of pixels: the least any damage report could name, a lower bound of
// the planner's work. `gercek_xhasar_*` take pictures and changes as the host's X11
// capture stream delivers them under Xvfb, from the rectangles the X server's DAMAGE
// extension reported for the recorded workload. `hasar_%` is the share of the screen
// named changed per picture.
//
//   scripts/derle.sh --bench && build-bench/bench/bench_karo_plan
//
// `ekran` spreads conversion and hashing over up to four short-lived threads: "Time"
// is wall time and "CPU" the processor time of all the process's threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cekirdek/karo_plan.hpp"
#include "gercek_kare.hpp"

using namespace cekirdek;
using namespace cekirdek::karo_plan;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t W = 1920, H = 1080;

std::uint32_t karistir(std::uint32_t x, std::uint32_t y, std::uint32_t t) {
  std::uint64_t h = (std::uint64_t{x} << 32 | y) * 0x9E3779B97F4A7C15ull ^ t * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

// A text page: lines of 16 rows every 22, words of glyph-sized strokes with a few
// anti-aliasing greys, margins; `bas` is the document row at the top.
yakalama::Ekran sayfa(std::uint32_t bas, bool imlec = false) {
  yakalama::Ekran e;
  e.genislik = W;
  e.yukseklik = H;
  e.veri.resize(std::size_t{W} * H * 4);
  static constexpr std::uint32_t gri[] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x1A1A1A, 0x5C5C5C, 0xA8A8A8, 0xD4D4D4, 0};
  for (std::uint32_t y = 0; y < H; ++y) {
    const std::uint32_t d = y + bas;
    for (std::uint32_t x = 0; x < W; ++x) {
      const bool bosluk =
          x < 160 || x >= W - 160 || d % 22 >= 16 || (x / 6) % 8 == 7 || karistir(x / 48, d / 22, 9) % 7 == 0;
      std::uint32_t p = bosluk ? 0xFFFFFF : gri[karistir(x, d, 3) % 8];
      if (imlec && x >= 700 && x < 702 && y >= 300 && y < 316) p = 0;  // a text cursor
      p |= 0xFF000000u;
      std::memcpy(e.veri.data() + (std::size_t{y} * W + x) * 4, &p, 4);
    }
  }
  return e;
}

struct Olcum {
  std::size_t bayt = 0;
  std::size_t kare = 0;
};

// One pass of the capture thread: one update per captured picture.
void gonder(KaroKodlayici& p, std::uint32_t& sira, Zaman t, Olcum& o) {
  if (auto g = p.guncelleme(++sira, 1 << 30, t)) {
    o.bayt += ikili::kodla(*g).size();
    p.alindi(sira);
  }
  ++o.kare;
}

// A cursor blinking between `a` and `b`.
void yazma(benchmark::State& s, const yakalama::Ekran& a, const yakalama::Ekran& b) {
  KaroKodlayici p = KaroKodlayici::yeni();
  std::uint32_t sira = 0x80000000u;
  Zaman t{};
  Olcum ilk, o;
  p.ekran(a, t);
  gonder(p, sira, t, ilk);
  bool yan = false;
  for (auto _ : s) {
    t += 33ms;
    yan = !yan;
    p.ekran(yan ? b : a, t);
    gonder(p, sira, t, o);
  }
  s.counters["bayt_kare"] = static_cast<double>(o.bayt) / static_cast<double>(o.kare);
  s.counters["tam_sayfa_bayt"] = static_cast<double>(ilk.bayt);
}

// Typing: a cursor blinks, one or two tiles change per frame.
void BM_sentetik_yazma(benchmark::State& s) { yazma(s, sayfa(0), sayfa(0, true)); }

// Scrolling a text page by 37 rows per frame.
void BM_sentetik_kaydirma(benchmark::State& s) {
  constexpr int adim = 24;
  std::vector<yakalama::Ekran> kareler;
  for (int i = 0; i <= adim; ++i) kareler.push_back(sayfa(37u * static_cast<std::uint32_t>(i)));
  KaroKodlayici p = KaroKodlayici::yeni();
  std::uint32_t sira = 0x80000000u;
  Zaman t{};
  Olcum ilk, o;
  p.ekran(kareler[0], t);
  gonder(p, sira, t, ilk);
  int i = 0;
  for (auto _ : s) {
    if (++i > adim) {
      // Back to the top of the page: not a scroll, so not measured.
      s.PauseTiming();
      i = 1;
      t += 33ms;
      p.ekran(kareler[0], t);
      Olcum atla;
      gonder(p, sira, t, atla);
      s.ResumeTiming();
    }
    t += 33ms;
    p.ekran(kareler[static_cast<std::size_t>(i)], t);
    gonder(p, sira, t, o);
  }
  const double bayt = static_cast<double>(o.bayt) / static_cast<double>(o.kare);
  s.counters["bayt_kare"] = bayt;
  s.counters["tam_sayfa_bayt"] = static_cast<double>(ilk.bayt);
  s.counters["yuzde"] = 100.0 * bayt / static_cast<double>(ilk.bayt);
}

// A still page: capture, hash and compare only.
void BM_sentetik_durgun(benchmark::State& s) {
  const yakalama::Ekran a = sayfa(0);
  KaroKodlayici p = KaroKodlayici::yeni();
  std::uint32_t sira = 0x80000000u;
  Zaman t{};
  Olcum o;
  p.ekran(a, t);
  gonder(p, sira, t, o);
  for (auto _ : s) {
    t += 33ms;
    p.ekran(a, t);
    gonder(p, sira, t, o);
  }
}

// Plans the pictures in order, round and round, as the host's capture thread hands them
// over; the jump from the last back to the first is not measured.
void oynat(benchmark::State& s, const std::vector<yakalama::Ekran>& kareler) {
  KaroKodlayici p = KaroKodlayici::yeni();
  std::uint32_t sira = 0x80000000u;
  Zaman t{};
  Olcum ilk, o;
  p.ekran(kareler[0], t);
  gonder(p, sira, t, ilk);
  std::size_t i = 0;
  for (auto _ : s) {
    if (++i == kareler.size()) {
      s.PauseTiming();
      i = 0;
      t += 33ms;
      p.ekran(kareler[0], t);
      Olcum atla;
      gonder(p, sira, t, atla);
      s.ResumeTiming();
      i = 1;
    }
    t += 33ms;
    p.ekran(kareler[i], t);
    gonder(p, sira, t, o);
  }
  s.counters["bayt_kare"] = static_cast<double>(o.bayt) / static_cast<double>(std::max<std::size_t>(o.kare, 1));
  s.counters["tam_sayfa_bayt"] = static_cast<double>(ilk.bayt);
  // Pictures after the first, which is whole.
  double alan = 0;
  for (std::size_t k = 1; k < kareler.size(); ++k) {
    if (!kareler[k].degisen) {
      alan += double{W} * H;
      continue;
    }
    for (const auto& d : *kareler[k].degisen) alan += static_cast<double>(d.genislik) * d.yukseklik;
  }
  if (kareler.size() > 1)
    s.counters["hasar_%"] = 100.0 * alan / (double{W} * H) / static_cast<double>(kareler.size() - 1);
}

// The recorded pictures of one workload.
void BM_gercek(benchmark::State& s, const char* is) {
  const auto& k = gercek_kare::kareler(is);
  if (!k.hata.empty()) return s.SkipWithError(k.hata.c_str());
  oynat(s, k.kareler);
}

// The same pictures, each told what differs from the one before as a capture
// with damage reports tells it: the 64-pixel cells whose pixels changed.
std::vector<yakalama::Ekran> hasarli(const std::vector<yakalama::Ekran>& kareler) {
  std::vector<yakalama::Ekran> sonuc = kareler;
  constexpr std::uint32_t K = karo::KARO;
  for (std::size_t i = 1; i < sonuc.size(); ++i) {
    const auto &a = kareler[i - 1], &b = kareler[i];
    auto& d = sonuc[i].degisen.emplace();
    for (std::uint32_t ty = 0; ty * K < H; ++ty)
      for (std::uint32_t tx = 0; tx * K < W; ++tx) {
        const std::uint32_t w = std::min(K, W - tx * K), h = std::min(K, H - ty * K);
        bool fark = false;
        for (std::uint32_t r = 0; r < h && !fark; ++r) {
          const std::size_t o = (std::size_t{ty * K + r} * W + tx * K) * 4;
          fark = std::memcmp(a.veri.data() + o, b.veri.data() + o, std::size_t{w} * 4) != 0;
        }
        if (fark) d.push_back({tx * K, ty * K, w, h});
      }
  }
  return sonuc;
}

// The recorded workload replayed with what changed named, from the pixels.
void BM_gercek_hasarli(benchmark::State& s, const char* is) {
  const auto& k = gercek_kare::kareler(is);
  if (!k.hata.empty()) return s.SkipWithError(k.hata.c_str());
  s.SetLabel("hasar: piksel karşılaştırması, alt sınır");
  oynat(s, hasarli(k.kareler));
}

// The workload recorded through the host's capture stream, with the changes the X
// server reported.
void BM_gercek_xhasar(benchmark::State& s, const char* is) {
  const auto& k = gercek_kare::xhasar_kareler(is);
  if (!k.hata.empty()) return s.SkipWithError(k.hata.c_str());
  if (k.kareler.front().genislik != W || k.kareler.front().yukseklik != H)
    return s.SkipWithError("yakalayıcı 1920×1080 vermedi");
  s.SetLabel("hasar: X sunucusunun DAMAGE dikdörtgenleri");
  oynat(s, k.kareler);
}

// Typing as above, the capture naming the cursor's cells.
void BM_sentetik_yazma_hasarli(benchmark::State& s) {
  yakalama::Ekran a = sayfa(0), b = sayfa(0, true);
  a.degisen = b.degisen = std::vector<karo::Dikdortgen>{{640, 256, 64, 64}};
  yazma(s, a, b);
}

// The first picture of a fresh planner: the whole screen converted, hashed and
// encoded, as when a viewer connects.
void BM_gercek_ilk(benchmark::State& s, const char* is) {
  const auto& k = gercek_kare::kareler(is);
  if (!k.hata.empty()) return s.SkipWithError(k.hata.c_str());
  const auto& e = k.kareler[k.kareler.size() / 2];
  Olcum o;
  for (auto _ : s) {
    KaroKodlayici p = KaroKodlayici::yeni();
    std::uint32_t sira = 0x80000000u;
    p.ekran(e, Zaman{});
    gonder(p, sira, Zaman{}, o);
  }
  s.counters["bayt_kare"] = static_cast<double>(o.bayt) / static_cast<double>(std::max<std::size_t>(o.kare, 1));
}

}  // namespace

BENCHMARK_CAPTURE(BM_gercek, kaydirma, "scroll")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_gercek, video, "video")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_gercek, durgun, "static")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_gercek_ilk, kaydirma, "scroll")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_gercek_ilk, video, "video")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_gercek_hasarli, kaydirma, "scroll")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_gercek_hasarli, video, "video")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_gercek_xhasar, kaydirma, "scroll")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_sentetik_yazma_hasarli)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_sentetik_durgun)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_sentetik_yazma)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_sentetik_kaydirma)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

BENCHMARK_MAIN();
