// Pixel generators for test and benchmark pictures (0x00RRGGBB words, row-major).
#pragma once

#include <cstdint>
#include <vector>

namespace destek {

using Resim = std::vector<std::uint32_t>;

// A well-mixed colour of position and seed: noise without structure.
inline std::uint32_t karistir(std::uint32_t x, std::uint32_t y, std::uint32_t t) {
  std::uint64_t h = (std::uint64_t{x} << 32 | y) * 0x9E3779B97F4A7C15ull ^ t * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h) & 0xFFFFFF;
}

// A cheaper hash of position and seed; all 32 bits vary.
inline std::uint32_t gurultu(std::uint32_t x, std::uint32_t y, std::uint32_t tohum = 1) {
  std::uint32_t h = x * 73856093u ^ y * 19349663u ^ tohum * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// A triangle wave 0…255…0 with period 512: smooth gradients.
inline std::uint32_t ucgen(std::uint32_t v) {
  return v % 512 < 256 ? v % 256 : 255 - v % 256;
}

}  // namespace destek
