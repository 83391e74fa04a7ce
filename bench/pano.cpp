// The clipboard's per-poll costs: the picture signature against hashing every byte,
// and PNG encoding and decoding of screen-sized pictures.
#include <benchmark/benchmark.h>

#include <gnutls/crypto.h>

#include <cstdint>
#include <vector>

#include "../tests/destek/resim.hpp"
#include "pano/sistem_panosu.hpp"

namespace {

using cekirdek::Baytlar;

// A screenshot-like picture: flat areas, gradients and some noise, as RGBA.
Baytlar ekran_resmi(std::uint32_t w, std::uint32_t h) {
  // Widening `w` first makes the whole product `std::size_t`; 1920×1080 gives 8,294,400 bytes.
  Baytlar b(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Bands of 40 rows repeat in threes: rows 0 to 39 are noise, 40 to 119 are not. Outside the
      // noise, the upper half is flat grey and the lower half a left-to-right ramp. At width 1920
      // the ramp runs from 0 to 254 and, being below 256, lands in the blue byte alone.
      const std::uint32_t p = (y / 40) % 3 == 0 ? destek::gurultu(x, y) : (y < h / 2 ? 0xF0F0F0 : x * 255 / w);
      auto* o = &b[(std::size_t{y} * w + x) * 4];
      o[0] = static_cast<std::uint8_t>(p >> 16);
      o[1] = static_cast<std::uint8_t>(p >> 8);
      o[2] = static_cast<std::uint8_t>(p);
      o[3] = 255;
    }
  }
  return b;
}

void Imza(benchmark::State& s) {
  const auto w = static_cast<std::uint32_t>(s.range(0)), h = static_cast<std::uint32_t>(s.range(1));
  // Built before the loop, so the cost of making the picture stays out of the timing.
  const auto px = ekran_resmi(w, h);
  for (auto _ : s) benchmark::DoNotOptimize(pelovard::pano::imza(w, h, px));
}

// What the signature saves: SHA-256 (accelerated) over every byte.
void Sha256Tumu(benchmark::State& s) {
  const auto w = static_cast<std::uint32_t>(s.range(0)), h = static_cast<std::uint32_t>(s.range(1));
  const auto px = ekran_resmi(w, h);
  // 32 bytes is the length of a SHA-256 digest, which the call below writes in full.
  std::uint8_t ozet[32];
  for (auto _ : s) {
    gnutls_hash_fast(GNUTLS_DIG_SHA256, px.data(), px.size(), ozet);
    benchmark::DoNotOptimize(ozet);
  }
}

void PngKodla(benchmark::State& s) {
  const auto w = static_cast<std::uint32_t>(s.range(0)), h = static_cast<std::uint32_t>(s.range(1));
  const auto px = ekran_resmi(w, h);
  std::size_t boy = 0;
  for (auto _ : s) {
    auto png = pelovard::pano::png_kodla({w, h, px});
    // Each pass overwrites the size, so the counter reports the last encoding, or 0 if that one
    // failed.
    boy = png ? png->size() : 0;
    benchmark::DoNotOptimize(png);
  }
  s.counters["png_bayt"] = static_cast<double>(boy);
}

void PngCoz(benchmark::State& s) {
  const auto w = static_cast<std::uint32_t>(s.range(0)), h = static_cast<std::uint32_t>(s.range(1));
  // Encoded once up front, so the loop times decoding alone.
  const auto png = pelovard::pano::png_kodla({w, h, ekran_resmi(w, h)}).value();
  for (auto _ : s) benchmark::DoNotOptimize(pelovard::pano::png_coz(png));
}

// The arguments arrive as `range(0)` and `range(1)`, width then height. The second size has four
// times the pixels of the first, which shows how the cost grows with the picture.
BENCHMARK(Imza)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha256Tumu)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(PngKodla)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(PngCoz)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
