#pragma once
// Text helpers shared by every layer.
#include <string>
#include <string_view>

namespace cekirdek::metin {

// General (root-locale, not Turkish) Unicode lower case of UTF-8 text: "I" becomes "i".
// Text ICU cannot map comes back unchanged.
std::string kucuk_harf(std::string_view metin);

}  // namespace cekirdek::metin
