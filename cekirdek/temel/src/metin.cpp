/*
 * Lower-cases UTF-8 text through an ICU case map that is opened for each call and closed on every
 * return path.
 */
#include "cekirdek/metin.hpp"

#include <cstdint>
#include <memory>

#include <unicode/ucasemap.h>

namespace cekirdek::metin {

std::string kucuk_harf(std::string_view metin) {
  UErrorCode hata = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> harita(ucasemap_open("", 0, &hata), &ucasemap_close);
  if (U_FAILURE(hata)) return std::string(metin);
  // Lower-casing never grows a UTF-8 text beyond three times its bytes.
  std::string sonuc(metin.size() * 3 + 4, '\0');
  const auto n = ucasemap_utf8ToLower(harita.get(), sonuc.data(), static_cast<std::int32_t>(sonuc.size()),
                                      metin.data(), static_cast<std::int32_t>(metin.size()), &hata);
  // Any ICU failure returns the input as it came.
  if (U_FAILURE(hata)) return std::string(metin);
  // ICU returns the length in bytes, so this cuts off the unused zero fill.
  sonuc.resize(static_cast<std::size_t>(n));
  return sonuc;
}

}  // namespace cekirdek::metin
