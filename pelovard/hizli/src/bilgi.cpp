// The company's quick-support profile from the account service, and the small pieces
// of its display (logo size, number text, initial letter).
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "hesap/hesap.hpp"
#include "hesap/http_istemci.hpp"
#include "hizli/hizli.hpp"
#include "temel/kati_json.hpp"
#include "temel/sistem.hpp"

namespace pelovard::hizli {

namespace {

constexpr int deneme_sayisi = 3;
constexpr auto deneme_arasi = std::chrono::seconds(2);

// The first `n` Unicode scalar values of valid UTF-8 text.
std::string ilk_karakterler(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t sayi = 0; i < s.size() && sayi < n; ++sayi) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence's length, so the cut falls between characters: 160 times
    // "ş", two bytes each, ends at byte 320.
    i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  }
  return s.substr(0, std::min(i, s.size()));
}

hesap::http::Istek istek(const std::string& adres) {
  hesap::http::Istek i;
  i.adres = adres;
  // The account service's roots in place of the system's, in test builds only.
  if (auto kok = sistem::test_kapisi("PELOVARD_API_SERTIFIKA")) i.kok_sertifikalar = std::move(*kok);
  return i;
}

// Makes one attempt only; a failed request or an unreadable picture gives nothing, and `bilgi_al`
// then returns the profile without a logo.
std::optional<gorsel::Resim> logo_al(const std::string& taban, const std::string& kod) {
  hesap::http::Istek i = istek(fmt::format("{}/vard/hizli/{}/logo", taban, kod));
  i.azami_govde = logo_en_buyuk_bayt;
  // A longer body is cut at the limit rather than refused, so a PNG that ends before it still
  // decodes, whatever follows.
  i.fazlasini_kes = true;
  const auto y = hesap::http::gonder(i);
  if (!y) return std::nullopt;
  const auto* p = reinterpret_cast<const std::uint8_t*>(y->govde.data());
  return logo_coz({p, y->govde.size()});
}

}  // namespace

ProfilOkuma profil_oku(std::string_view govde, const std::string& kod) {
  ProfilOkuma o;
  const auto d = json::oku(govde);
  if (!d) return o;
  if (d->is_object()) {
    const auto l = d->find("logo");
    // Set before the name is checked, so {"logo":true} alone yields the flag without a profile.
    // The text "true" and the number 1 count as false.
    o.logo_var = l != d->end() && l->is_boolean() && l->get<bool>();
  }
  if (!d->is_object()) return o;
  const auto ad = d->find("ad");
  if (ad == d->end() || !ad->is_string()) return o;
  HizliBilgi b;
  b.kod = kod;
  b.ad = ilk_karakterler(ad->get<std::string>(), 60);
  if (const auto m = d->find("metin"); m != d->end() && m->is_string()) {
    b.metin = ilk_karakterler(m->get<std::string>(), 160);
  }
  const auto y = d->find("yalnizFirma");
  // Falls to the restrictive side: a missing member or the text "false" leaves the password
  // hidden, and only a literal false shows it.
  b.yalniz_firma = (y != d->end() && y->is_boolean()) ? y->get<bool>() : true;
  o.bilgi = std::move(b);
  return o;
}

std::optional<HizliBilgi> bilgi_al(const std::string& kod) {
  const std::string taban = hesap::api_adresi();
  std::optional<hesap::http::Yanit> yanit;
  for (int deneme = 1; deneme <= deneme_sayisi && !yanit; ++deneme) {
    auto y = hesap::http::gonder(istek(fmt::format("{}/vard/hizli/{}", taban, kod)));
    if (y) {
      yanit = std::move(*y);
    } else if (std::holds_alternative<hesap::http::HataDurumu>(y.error())) {
      return std::nullopt;  // the service answered: asking again changes nothing
    } else if (deneme < deneme_sayisi) {
      // Not reached after the last attempt, so three failures cost two waits, 4 s in all, besides
      // the requests' own time.
      std::this_thread::sleep_for(deneme_arasi);
    }
  }
  if (!yanit) return std::nullopt;
  ProfilOkuma o = profil_oku(yanit->govde, kod);
  // The logo is asked for before the profile's other members are looked at.
  std::optional<gorsel::Resim> logo;
  if (o.logo_var) logo = logo_al(taban, kod);
  if (!o.bilgi) return std::nullopt;
  o.bilgi->logo = std::move(logo);
  // A plain return would not move out of a member; without the explicit move the decoded logo
  // would be copied.
  return std::move(o.bilgi);
}

std::optional<gorsel::Resim> logo_coz(std::span<const std::uint8_t> png) {
  if (png.size() > logo_en_buyuk_bayt) png = png.first(logo_en_buyuk_bayt);
  return gorsel::png_coz(png, logo_en_buyuk_kenar);
}

Boyut logo_boyutu(std::uint32_t en, std::uint32_t boy) {
  if (en == 0 || boy == 0) return {};
  // The tighter side decides: 300 × 100 gives min(0.24, 0.72) = 0.24 and so 72 × 24, while 36 × 36
  // gives 2 and grows to 72 × 72.
  const float olcek = std::min(72.0f / static_cast<float>(en), 72.0f / static_cast<float>(boy));
  return {static_cast<float>(en) * olcek, static_cast<float>(boy) * olcek};
}

std::string numara_metni(std::uint32_t numara) {
  // The zero padding guarantees nine digits, so the cuts at 3 and 6 exist; unpadded, "12345" would
  // make substr(6, 3) throw.
  const std::string s = fmt::format("{:09}", numara);
  return fmt::format("{} {} {}", s.substr(0, 3), s.substr(3, 3), s.substr(6, 3));
}

std::string bas_harf(std::string_view ad) {
  if (ad.empty()) return {};
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(ad.data(), static_cast<int32_t>(ad.size())));
  if (u.isEmpty()) return {};
  icu::UnicodeString ilk(u.char32At(0));
  // The root locale keeps the result independent of the system's language; Turkish rules would
  // turn "i" into "İ".
  ilk.toUpper(icu::Locale::getRoot());
  std::string s;
  ilk.toUTF8String(s);
  return s;
}

}  // namespace pelovard::hizli
