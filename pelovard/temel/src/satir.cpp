#include "temel/satir.hpp"

#include <utf8.h>

#include <optional>

namespace pelovard {

namespace {

bool denetim(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

bool yon_bicimi(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Every character of `metin` (bytes that are not UTF-8 read as U+FFFD) through `yerine`,
// which gives what stands for it, or nothing to drop it.
template <class F>
std::string donustur(std::string_view metin, F yerine) {
  std::string duzgun;
  utf8::replace_invalid(metin.begin(), metin.end(), std::back_inserter(duzgun), char32_t{0xFFFD});
  std::string cikti;
  cikti.reserve(duzgun.size());
  for (auto it = duzgun.begin(); it != duzgun.end();) {
    if (const std::optional<char32_t> c = yerine(utf8::next(it, duzgun.end()))) {
      utf8::append(*c, std::back_inserter(cikti));
    }
  }
  return cikti;
}

}  // namespace

std::string tek_satir(std::string_view metin, char32_t yerine) {
  return donustur(metin, [yerine](char32_t c) -> std::optional<char32_t> { return denetim(c) ? yerine : c; });
}

std::string gorunur_metin(std::string_view metin, bool satirlar) {
  return donustur(metin, [satirlar](char32_t c) -> std::optional<char32_t> {
    if (yon_bicimi(c)) return std::nullopt;
    return denetim(c) && !(satirlar && c == U'\n') ? U' ' : c;
  });
}

}  // namespace pelovard
