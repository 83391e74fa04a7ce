/*
 * Turns an alias typed by the user into a computer number and its 32-byte public key by asking the
 * account service. The alias is repaired, trimmed and lower-cased first, then sent as one escaped
 * path segment. The reply is checked field by field, so the caller gets both values or an error,
 * never half a pair.
 */
#include "defter/ad.hpp"

#include <limits>
#include <string>

#include <utf8.h>

#include "cekirdek/metin.hpp"
#include "hesap/hesap.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/kodlama_metin.hpp"

namespace pelovard::defter {

namespace {

constexpr std::string_view beklenmeyen = "beklenmeyen yanıt";

}  // namespace

cekirdek::Sonuc<std::pair<std::uint32_t, cekirdek::kimlik::AcikAnahtar>> ad_coz(std::string_view takma_ad) {
  std::string gecerli;
  // Broken UTF-8 becomes U+FFFD here, so trimming and lower-casing work on well-formed text.
  utf8::replace_invalid(takma_ad.begin(), takma_ad.end(), std::back_inserter(gecerli));
  const std::string ad = cekirdek::metin::kucuk_harf(kirp(gecerli));
  // An empty segment would name the collection, not an alias.
  if (ad.empty()) return cekirdek::hata("takma ad boş");

  auto y = hesap::istek("GET", "/vard/ad/" + kodlama::yol_parcasi(ad), {}, nullptr);
  if (!y) return cekirdek::hata("{}", hesap::hata_metni(y.error()));
  auto d = json::oku(y->govde);
  if (!d) return cekirdek::hata(d.error());
  if (!d->is_object()) return cekirdek::hata("{}", beklenmeyen);
  const auto numara = d->find("numara");
  const auto acik = d->find("acik");
  // The range is checked before the cast below: 4294967296 is refused here, where a bare cast
  // would turn it into computer 0.
  if (numara == d->end() || !numara->is_number_integer() ||
      (!numara->is_number_unsigned() && numara->get<std::int64_t>() < 0) ||
      numara->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return cekirdek::hata("{}", beklenmeyen);
  if (acik == d->end() || !acik->is_string()) return cekirdek::hata("{}", beklenmeyen);
  const auto anahtar = kodlama::hex_coz_sabit<32>(acik->get_ref<const std::string&>());
  if (!anahtar) return cekirdek::hata("{}", beklenmeyen);
  return std::pair(static_cast<std::uint32_t>(numara->get<std::uint64_t>()), *anahtar);
}

}  // namespace pelovard::defter
