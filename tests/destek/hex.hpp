// Byte strings written as hexadecimal in tests: hex("07 AC 02").
#pragma once

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cekirdek/ikili.hpp"

namespace destek {

// Digits pair up across the whole text, high half first; only the space character is skipped, so a
// tab or an "0x" prefix throws. Empty text gives no bytes.
inline cekirdek::Baytlar hex(std::string_view metin) {
  cekirdek::Baytlar b;
  // The high digit waiting for its partner, or -1; a space leaves it alone, so "A C" also reads as
  // AC.
  int yarim = -1;
  for (const char c : metin) {
    if (c == ' ') continue;
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                              : -1;
    if (d < 0) throw std::invalid_argument("hex: " + std::string(metin));
    if (yarim < 0) {
      yarim = d;
    } else {
      // "AC" gives 10 * 16 + 12 = 172.
      b.push_back(static_cast<std::uint8_t>(yarim * 16 + d));
      yarim = -1;
    }
  }
  // An odd digit count leaves a half byte over.
  if (yarim >= 0) throw std::invalid_argument("hex: " + std::string(metin));
  return b;
}

// `a` is taken by value, so `ekle(x, x)` appends from an untouched `x`.
inline cekirdek::Baytlar ekle(cekirdek::Baytlar a, const cekirdek::Baytlar& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace destek
