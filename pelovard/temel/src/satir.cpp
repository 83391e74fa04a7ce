#include "temel/satir.hpp"

#include <utf8.h>

namespace pelovard {

std::string tek_satir(std::string_view metin, char32_t yerine) {
  std::string duzgun;
  utf8::replace_invalid(metin.begin(), metin.end(), std::back_inserter(duzgun), char32_t{0xFFFD});
  std::string cikti;
  cikti.reserve(duzgun.size());
  for (auto it = duzgun.begin(); it != duzgun.end();) {
    const char32_t c = utf8::next(it, duzgun.end());
    const bool denetim = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    utf8::append(denetim ? yerine : c, std::back_inserter(cikti));
  }
  return cikti;
}

std::string gorunur_metin(std::string_view metin, bool satirlar) {
  std::string duzgun;
  utf8::replace_invalid(metin.begin(), metin.end(), std::back_inserter(duzgun), char32_t{0xFFFD});
  std::string cikti;
  cikti.reserve(duzgun.size());
  for (auto it = duzgun.begin(); it != duzgun.end();) {
    const char32_t c = utf8::next(it, duzgun.end());
    const bool yon = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                     (c >= 0x2066 && c <= 0x2069);
    if (yon) continue;
    const bool denetim = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    utf8::append(denetim && !(satirlar && c == U'\n') ? U' ' : c, std::back_inserter(cikti));
  }
  return cikti;
}

}  // namespace pelovard
