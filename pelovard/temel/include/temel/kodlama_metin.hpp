// Text encodings of bytes that the account files and the services use: standard
// Base64 (RFC 4648, "=" filling required and canonical), unpadded Base64url (the
// payload of a web token) and hexadecimal. Decoders are strict: anything that is not
// exactly the canonical form gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cekirdek/ikili.hpp"

namespace pelovard::kodlama {

std::string base64_yaz(std::span<const std::uint8_t> veri);
inline std::string base64_yaz(std::string_view veri) {
  return base64_yaz(std::span(reinterpret_cast<const std::uint8_t*>(veri.data()), veri.size()));
}
// Standard alphabet with '+' and '/'; missing, extra or non-canonical filling, stray
// bits in the last group, white space or any other character refuse the text.
std::optional<cekirdek::Baytlar> base64_coz(std::string_view metin);
// The URL alphabet with '-' and '_' and no '=' at all.
std::optional<cekirdek::Baytlar> base64url_coz(std::string_view metin);

// Lower-case hexadecimal.
std::string hex_yaz(std::span<const std::uint8_t> veri);
// Either case; an odd length or any other character refuses the text.
std::optional<cekirdek::Baytlar> hex_coz(std::string_view metin);
// The same for a text that must name exactly N bytes.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> hex_coz_sabit(std::string_view metin) {
  if (metin.size() != 2 * N) return std::nullopt;
  auto b = hex_coz(metin);
  if (!b) return std::nullopt;
  std::array<std::uint8_t, N> a{};
  std::copy(b->begin(), b->end(), a.begin());
  return a;
}

// One path segment of an address: every byte but ASCII letters, digits and "-._~@"
// percent-encoded, so that "/", "?", "#" and "%" stay inside the segment; a segment
// that is only "." or ".." has its dots encoded too, or it would name another path.
std::string yol_parcasi(std::string_view metin);

}  // namespace pelovard::kodlama
