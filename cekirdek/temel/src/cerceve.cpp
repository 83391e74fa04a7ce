/*
 * Converts frame lengths to and from a four-byte prefix, highest byte first, and reads the version
 * at the end of a hello.
 */
#include "cekirdek/cerceve.hpp"

namespace cekirdek::cerceve {

Sonuc<std::uint32_t> cerceve_uzunlugu(std::span<const std::uint8_t, 4> b, std::uint32_t azami) {
  const std::uint32_t n = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  if (n > azami) return hata("çerçeve çok büyük ({} bayt)", n);
  return n;
}

std::uint16_t merhaba_surumu(std::span<const std::uint8_t> kalan) {
  const auto eki = ikili::coz<MerhabaEki>(kalan);
  // A tail that does not decode as MerhabaEki counts as version 1.
  return eki ? eki->surum : 1;
}

std::array<std::uint8_t, 4> uzunluk_onu(std::size_t n) {
  // For example, 258 becomes 00 00 01 02.
  const auto u = static_cast<std::uint32_t>(n);
  return {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u)};
}

}  // namespace cekirdek::cerceve
