/*
 * Converts bytes to and from Base64 and hex through libsodium, and percent-encodes text for use as
 * one part of a path. The decoders take the whole text or give nothing, and the conversions make
 * sure that libsodium is initialised first.
 */
#include "temel/kodlama_metin.hpp"

#include <sodium.h>

#include <fmt/format.h>

namespace pelovard::kodlama {

namespace {

// The static runs the initialisation once, even with several threads calling; if it fails, the
// process stops here.
void sodyum_hazirla() {
  static const bool hazir = [] { return sodium_init() >= 0; }();
  if (!hazir) __builtin_trap();
}

std::optional<cekirdek::Baytlar> base64_cesit(std::string_view metin, int cesit) {
  sodyum_hazirla();
  // Four characters give three bytes, and the extra three cover an unpadded rest: 6 characters
  // need 4 bytes and get room for 6.
  cekirdek::Baytlar b(metin.size() / 4 * 3 + 3);
  std::size_t n = 0;
  const char* son = nullptr;
  // With no characters to ignore and the end pointer asked for, libsodium refuses
  // bad filling and stray bits; the end pointer shows whether the whole text was used.
  if (sodium_base642bin(b.data(), b.size(), metin.data(), metin.size(), nullptr, &n, &son, cesit) != 0 ||
      son != metin.data() + metin.size())
    return std::nullopt;
  b.resize(n);
  return b;
}

}  // namespace

std::string base64_yaz(std::span<const std::uint8_t> veri) {
  sodyum_hazirla();
  // The length libsodium reports includes the terminating zero.
  std::string s(sodium_base64_encoded_len(veri.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(s.data(), s.size(), veri.data(), veri.size(), sodium_base64_VARIANT_ORIGINAL);
  s.pop_back();  // the terminating zero
  return s;
}

std::optional<cekirdek::Baytlar> base64_coz(std::string_view metin) {
  return base64_cesit(metin, sodium_base64_VARIANT_ORIGINAL);
}

std::optional<cekirdek::Baytlar> base64url_coz(std::string_view metin) {
  if (metin.find('=') != std::string_view::npos) return std::nullopt;
  return base64_cesit(metin, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string hex_yaz(std::span<const std::uint8_t> veri) {
  sodyum_hazirla();
  std::string s(veri.size() * 2 + 1, '\0');
  sodium_bin2hex(s.data(), s.size(), veri.data(), veri.size());
  s.pop_back();
  return s;
}

std::optional<cekirdek::Baytlar> hex_coz(std::string_view metin) {
  sodyum_hazirla();
  // Two digits make one byte, so an odd length cannot be a whole number of bytes.
  if (metin.size() % 2 != 0) return std::nullopt;
  cekirdek::Baytlar b(metin.size() / 2);
  std::size_t n = 0;
  const char* son = nullptr;
  if (sodium_hex2bin(b.data(), b.size(), metin.data(), metin.size(), nullptr, &n, &son) != 0 ||
      son != metin.data() + metin.size() || n != b.size())
    return std::nullopt;
  return b;
}

std::string yol_parcasi(std::string_view metin) {
  // A text that is just "." or ".." has its dots encoded, giving "%2E" or "%2E%2E"; dots in other
  // texts, such as "a.b", stay.
  const bool noktali = metin == "." || metin == "..";
  std::string s;
  s.reserve(metin.size() * 3);
  for (const char c : metin) {
    const auto b = static_cast<unsigned char>(c);
    const bool serbest = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                         b == '_' || b == '~' || b == '@' || (b == '.' && !noktali);
    if (serbest) {
      s += c;
    } else {
      // Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: "ş"
      // gives "%C5%9F".
      s += fmt::format("%{:02X}", b);
    }
  }
  return s;
}

}  // namespace pelovard::kodlama
