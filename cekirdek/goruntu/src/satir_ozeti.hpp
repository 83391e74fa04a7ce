// The row hash shared by scroll detection and the tile planner's tile hash. Its
// values are no contract with any peer: only this side compares them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace cekirdek::detay {

inline constexpr std::uint64_t OZET_S = 0x243F6A8885A308D3ull;
inline constexpr std::uint64_t OZET_K = 0x9E3779B97F4A7C15ull;

// Multiplicative hash for tables keyed by row hashes and shifts.
struct Carpim {
  std::size_t operator()(std::uint64_t k) const noexcept { return static_cast<std::size_t>(k * OZET_K); }
};

// The 64-bit signature of n ≥ 0 pixels of one row; the tile hash is built from it too.
inline std::uint64_t satir_ozeti(const std::uint32_t* p, std::uint32_t n) {
  std::uint64_t u = n ^ OZET_S;
  std::uint32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const std::uint64_t v = p[i] | (std::uint64_t{p[i + 1]} << 32);
    u = std::rotl((u ^ v) * OZET_K, 29);
  }
  if (i < n) u = std::rotl((u ^ p[i]) * OZET_K, 29);
  return u;
}

// Four rows of the same width at once, `adim` pixels apart: the same values as
// four `satir_ozeti` calls, with the four multiply chains interleaved.
inline void satir_ozetleri4(const std::uint32_t* p, std::size_t adim, std::uint32_t n, std::uint64_t* u) {
  const std::uint32_t* s[4] = {p, p + adim, p + 2 * adim, p + 3 * adim};
  std::uint64_t a = n ^ OZET_S, b = a, c = a, d = a;
  std::uint32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    a = std::rotl((a ^ (s[0][i] | (std::uint64_t{s[0][i + 1]} << 32))) * OZET_K, 29);
    b = std::rotl((b ^ (s[1][i] | (std::uint64_t{s[1][i + 1]} << 32))) * OZET_K, 29);
    c = std::rotl((c ^ (s[2][i] | (std::uint64_t{s[2][i + 1]} << 32))) * OZET_K, 29);
    d = std::rotl((d ^ (s[3][i] | (std::uint64_t{s[3][i + 1]} << 32))) * OZET_K, 29);
  }
  if (i < n) {
    a = std::rotl((a ^ s[0][i]) * OZET_K, 29);
    b = std::rotl((b ^ s[1][i]) * OZET_K, 29);
    c = std::rotl((c ^ s[2][i]) * OZET_K, 29);
    d = std::rotl((d ^ s[3][i]) * OZET_K, 29);
  }
  u[0] = a;
  u[1] = b;
  u[2] = c;
  u[3] = d;
}

// Whether all n pixels equal the first.
inline bool duz_mu(const std::uint32_t* p, std::uint32_t n) {
  for (std::uint32_t i = 1; i < n; ++i) {
    if (p[i] != p[0]) return false;
  }
  return true;
}

}  // namespace cekirdek::detay
