/*
 * Checks and builds UTF-8, and prints characters, strings and field names as readable text. The
 * printing side decodes a string one scalar value at a time, escapes what would be invisible or
 * ambiguous, and encodes the rest again through `utf8_ekle`.
 */
#include "cekirdek/ikili.hpp"

#include <fmt/format.h>

namespace cekirdek::ikili {

bool utf8_gecerli(std::span<const std::uint8_t> b) noexcept {
  std::size_t i = 0;
  const std::size_t n = b.size();
  while (i < n) {
    // Runs of ASCII are the common case: test eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w = 0;
      for (std::size_t k = 0; k < 8; ++k) w |= static_cast<std::uint64_t>(b[i + k]) << (8 * k);
      // A set top bit in any of the eight bytes means non-ASCII; the block is then left for the
      // byte-wise code below, which steps over its leading ASCII.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const std::uint8_t c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t uzunluk;
    std::uint8_t alt = 0x80, ust = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
      uzunluk = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      uzunluk = 3;
      if (c == 0xE0) alt = 0xA0;  // overlong
      if (c == 0xED) ust = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      uzunluk = 4;
      if (c == 0xF0) alt = 0x90;  // overlong
      if (c == 0xF4) ust = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // A sequence cut off by the end of the input is invalid, and this check also keeps the reads
    // below inside the span.
    if (i + uzunluk > n) return false;
    if (b[i + 1] < alt || b[i + 1] > ust) return false;
    for (std::size_t k = 2; k < uzunluk; ++k)
      if ((b[i + k] & 0xC0) != 0x80) return false;
    i += uzunluk;
  }
  return true;
}

void utf8_ekle(std::string& c, char32_t d) {
  // Surrogates and values above U+10FFFF have no UTF-8 form, so the replacement character is
  // written instead.
  if (d > 0x10FFFF || (d >= 0xD800 && d <= 0xDFFF)) d = 0xFFFD;
  if (d < 0x80) {
    c += static_cast<char>(d);
  } else if (d < 0x800) {
    // For example, U+00E9 gives C3 A9.
    c += static_cast<char>(0xC0 | (d >> 6));
    c += static_cast<char>(0x80 | (d & 0x3F));
  } else if (d < 0x10000) {
    c += static_cast<char>(0xE0 | (d >> 12));
    c += static_cast<char>(0x80 | ((d >> 6) & 0x3F));
    c += static_cast<char>(0x80 | (d & 0x3F));
  } else {
    c += static_cast<char>(0xF0 | (d >> 18));
    c += static_cast<char>(0x80 | ((d >> 12) & 0x3F));
    c += static_cast<char>(0x80 | ((d >> 6) & 0x3F));
    c += static_cast<char>(0x80 | (d & 0x3F));
  }
}

namespace {

// One scalar value inside a quoted literal whose delimiter is `tirnak`.
void kacisli_ekle(std::string& c, char32_t d, char tirnak) {
  switch (d) {
    case U'\t':
      c += "\\t";
      return;
    case U'\r':
      c += "\\r";
      return;
    case U'\n':
      c += "\\n";
      return;
    case U'\\':
      c += "\\\\";
      return;
    case U'\0':
      c += "\\0";
      return;
    default:
      break;
  }
  // Only the literal's own delimiter is escaped: an apostrophe stays plain inside double quotes.
  if (d == static_cast<char32_t>(tirnak)) {
    c += '\\';
    c += tirnak;
  } else if (d < 0x20 || (d >= 0x7F && d < 0xA0)) {
    c += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(d));
  } else {
    utf8_ekle(c, d);
  }
}

}  // namespace

void metin_ekle(std::string& c, char32_t d) {
  c += '\'';
  kacisli_ekle(c, d, '\'');
  c += '\'';
}

void metin_ekle(std::string& c, const std::string& s) {
  c += '"';
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    // Strings from the wire are valid UTF-8; anything else prints byte by byte.
    const std::uint8_t x = b[i];
    // The length is only guessed from the first byte; `utf8_gecerli` then rejects wrong guesses,
    // such as a stray continuation byte.
    const std::size_t u = x < 0x80 ? 1 : x < 0xE0 ? 2 : x < 0xF0 ? 3 : 4;
    if (i + u <= s.size() && utf8_gecerli(std::span(b + i, u))) {
      // The mask keeps the payload bits of the first byte: 1F, 0F or 07 for two, three or four
      // bytes. E2 82 AC thus yields 2, 02 and 2C, which join to U+20AC.
      char32_t d = u == 1 ? x : x & (0x7F >> u);
      for (std::size_t k = 1; k < u; ++k) d = (d << 6) | (b[i + k] & 0x3F);
      kacisli_ekle(c, d, '"');
      i += u;
    } else {
      c += fmt::format("\\x{:02x}", x);
      ++i;
    }
  }
  c += '"';
}

void alan_adi_ekle(std::string& c, std::string_view adlar, std::size_t sira) {
  // Skips `sira` names in the comma-separated list: with "en, boy", 1 selects "boy". An index past
  // the end leaves an empty view, so nothing is appended.
  for (std::size_t i = 0; i < sira; ++i) {
    const auto virgul = adlar.find(',');
    adlar = virgul == std::string_view::npos ? std::string_view{} : adlar.substr(virgul + 1);
  }
  adlar = adlar.substr(0, adlar.find(','));
  while (!adlar.empty() && adlar.front() == ' ') adlar.remove_prefix(1);
  while (!adlar.empty() && adlar.back() == ' ') adlar.remove_suffix(1);
  c += adlar;
}

}  // namespace cekirdek::ikili
