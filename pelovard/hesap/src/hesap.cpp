/*
 * Keeps the device's account in a file in the data folder and carries the service requests that
 * the account code is built on. kaydet writes the record, oku reads it back, and cihaz_jetonu
 * takes the credentials for a request from it. The file is read afresh on each call, with no copy
 * held in memory, so a saved or removed account is seen by the next call. Tokens are protected on
 * the way to disk and decoded on the way back. The shown name falls back from a user-set file to
 * the account and then to the computer's name.
 */
#include "hesap/hesap.hpp"

#include <cstdlib>
#include <system_error>

#include <utf8.h>

#include "cekirdek/disk.hpp"
#include "cekirdek/sabitler.hpp"
#include "hesap/gorunen_ad.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

namespace pelovard::hesap {

namespace {

constexpr std::string_view hesap_dosyasi = "hesap.json";
// Every account file that keeps a device token, in migration order.
constexpr std::string_view jetonlu_dosyalar[] = {"hesap.json", "kisisel.json", "uzak-bag.json", "uzak-bag-dustu.json"};

// A value that is not valid UTF-8 counts as unset.
std::optional<std::string> ortam(const char* ad) {
  const char* d = std::getenv(ad);
  if (!d) return std::nullopt;
  std::string s(d);
  if (!utf8::is_valid(s.begin(), s.end())) return std::nullopt;
  return s;
}

// Gives a quoted and escaped JSON string. Invalid UTF-8 is replaced, where the library's default
// would throw.
std::string json_metni(const std::string& s) {
  return json::Deger(s).dump(-1, ' ', false, json::Deger::error_handler_t::replace);
}

std::optional<std::string> dosya_metni(const std::filesystem::path& yol) {
  auto d = sistem::dosya_oku(yol);
  if (!d || !*d) return std::nullopt;
  return std::string((*d)->begin(), (*d)->end());
}

}  // namespace

std::string api_adresi() {
  return ortam("PELOVARD_API").value_or(std::string(cekirdek::sabitler::hesap_api_adresi));
}

std::string bilet_anahtari_metni() {
  return sistem::test_kapisi("PELOVARD_API_ANAHTARI").value_or(std::string(cekirdek::sabitler::bilet_anahtari));
}

// Only a reply with an error status has a body to read; any other failure gives the "unreachable"
// text. `message` may be a string or a list, of which the first entry is used: ["a","b"] gives
// "a". A 502 with an HTML body gives "sunucu 502 döndü".
std::string hata_metni(const http::IstekHatasi& hata) {
  const auto* durum = std::get_if<http::HataDurumu>(&hata);
  if (!durum) return std::string(ulasilamadi_metni);
  if (auto d = json::oku(durum->govde); d && d->is_object()) {
    if (const auto m = d->find("message"); m != d->end()) {
      if (m->is_string()) return m->get<std::string>();
      if (m->is_array() && !m->empty() && (*m)[0].is_string()) return (*m)[0].get<std::string>();
    }
  }
  return fmt::format("sunucu {} döndü", durum->durum);
}

// `yol` is appended to the base address as it stands, so it must begin with a slash. A null
// `govde` sends no body.
std::expected<http::Yanit, http::IstekHatasi> istek(std::string_view yontem, std::string_view yol, Basliklar basliklar,
                                                    const json::Deger* govde) {
  http::Istek i;
  i.yontem = std::string(yontem);
  i.adres = api_adresi() + std::string(yol);
  i.basliklar = std::move(basliklar);
  if (govde) i.govde = govde->dump(-1, ' ', false, json::Deger::error_handler_t::replace);
  if (auto kok = sistem::test_kapisi("PELOVARD_API_SERTIFIKA")) i.kok_sertifikalar = std::move(*kok);
  return http::gonder(i);
}

// A successful reply whose body is not JSON is an error too; use istek where the body does not
// matter.
cekirdek::Sonuc<json::Deger> json_istek(std::string_view yontem, std::string_view yol, Basliklar basliklar,
                                        const json::Deger* govde) {
  auto y = istek(yontem, yol, std::move(basliklar), govde);
  if (!y) return cekirdek::hata("{}", hata_metni(y.error()));
  return json::oku(y->govde);
}

std::optional<std::pair<std::string, std::string>> cihaz_jetonu(std::span<const std::uint8_t, 32> acik) {
  auto h = oku();
  if (!h || !h->jeton) return std::nullopt;
  return std::pair(kodlama::hex_yaz(acik), std::move(*h->jeton));
}

cekirdek::Sonuc<Kullanici> kullanici_oku(const json::Deger& d) {
  auto k = json::Kayit::ac(d, {"ad", "eposta"}, "struct Kullanici");
  if (!k) return cekirdek::hata(k.error());
  auto ad = k->metin(0);
  if (!ad) return cekirdek::hata(ad.error());
  auto eposta = k->metin(1);
  if (!eposta) return cekirdek::hata(eposta.error());
  return Kullanici{std::move(*ad), std::move(*eposta)};
}

cekirdek::Sonuc<HesapBelgesi> belge_oku(std::string_view metin) {
  auto d = json::oku(metin);
  if (!d) return cekirdek::hata(d.error());
  auto k = json::Kayit::ac(*d, {"firmaId", "firma", "kullanici", "cihaz"}, "struct HesapBelgesi");
  if (!k) return cekirdek::hata(k.error());
  HesapBelgesi b;
  auto firma_id = k->metin(0);
  if (!firma_id) return cekirdek::hata(firma_id.error());
  auto firma = k->metin(1);
  if (!firma) return cekirdek::hata(firma.error());
  // The user may be absent or null, which leaves `kullanici` empty. One that is present but
  // malformed fails the whole document.
  if (const auto* ku = k->ham(2); ku && !ku->is_null()) {
    auto kullanici = kullanici_oku(*ku);
    if (!kullanici) return cekirdek::hata(kullanici.error());
    b.kullanici = std::move(*kullanici);
  }
  auto cihaz = k->metin(3);
  if (!cihaz) return cekirdek::hata(cihaz.error());
  b.firma_id = std::move(*firma_id);
  b.firma = std::move(*firma);
  b.cihaz = std::move(*cihaz);
  return b;
}

// A missing, unreadable or malformed record reads as no account. `belge` is JSON text stored as a
// string inside the JSON file, hence the second parse.
std::optional<Hesap> oku() {
  const auto metin = dosya_metni(sistem::veri_klasoru() / hesap_dosyasi);
  if (!metin) return std::nullopt;
  const auto d = json::oku(*metin);
  if (!d) return std::nullopt;
  const auto k = json::Kayit::ac(*d, {"jeton", "belge", "imza"}, "struct HesapDosyasi");
  if (!k) return std::nullopt;
  auto jeton = k->secimli_metin(0);
  auto belge = k->metin(1);
  auto imza = k->metin(2);
  if (!jeton || !belge || !imza) return std::nullopt;
  auto b = belge_oku(*belge);
  if (!b) return std::nullopt;
  Hesap h{std::move(*b), std::move(*belge), std::move(*imza), std::nullopt};
  // A token that cannot be decoded does not hide the account: it is returned without a token, and
  // cihaz_jetonu then yields nothing.
  if (*jeton) h.jeton = jeton_coz(**jeton);
  return h;
}

// The document is parsed first, so one that oku could not read back never replaces a good record.
// The file gets the protected token while the returned account carries the plain one, ready for
// use.
cekirdek::Sonuc<Hesap> kaydet(const HesapDosyasi& dosya) {
  auto b = belge_oku(dosya.belge);
  if (!b) return cekirdek::hata("hesap belgesi okunamadı: {}", b.error().mesaj);
  // The word null goes in unquoted, while json_metni brings its own quotes; the template below
  // adds none.
  const std::string jeton = dosya.jeton ? json_metni(jeton_koru(*dosya.jeton)) : "null";
  const std::string metin = fmt::format("{{\n  \"jeton\": {},\n  \"belge\": {},\n  \"imza\": {}\n}}", jeton,
                                        json_metni(dosya.belge), json_metni(dosya.imza));
  // The record holds the device token: never readable by others, never half-written.
  auto yazildi = cekirdek::disk::atomik_yaz(sistem::veri_klasoru() / hesap_dosyasi, metin, cekirdek::disk::kip_gizli);
  if (!yazildi) return cekirdek::hata(yazildi.error());
  return Hesap{std::move(*b), dosya.belge, dosya.imza, dosya.jeton};
}

void kaldir() {
  std::error_code ec;
  // The error_code form does not throw; a file that is already gone is no error, and other
  // failures are ignored.
  std::filesystem::remove(sistem::veri_klasoru() / hesap_dosyasi, ec);
}

// May return its input unchanged when there is no data key; duz_jetonlari_koru relies on that to
// tell that nothing was protected.
std::string jeton_koru(std::string_view jeton) {
  return sistem::jeton_koru(jeton);
}

std::optional<std::string> jeton_coz(std::string_view metin) {
  return sistem::jeton_coz(metin);
}

// Rewrites account files that still hold a plain token. It can be run repeatedly: protected files
// are skipped, and a file whose write failed is tried again on the next run. `j` points into the
// parsed document, so assigning through it changes only the token and the other fields are written
// back with it.
void duz_jetonlari_koru() {
  const auto klasor = sistem::veri_klasoru();
  for (const auto ad : jetonlu_dosyalar) {
    const auto yol = klasor / ad;
    const auto metin = dosya_metni(yol);
    if (!metin) continue;
    auto d = json::oku(*metin);
    if (!d || !d->is_object()) continue;
    const auto j = d->find("jeton");
    if (j == d->end() || !j->is_string()) continue;
    const auto duz = j->get<std::string>();
    // The prefix marks a token that is already protected; without this test it would be protected
    // twice.
    if (duz.starts_with("dp1:")) continue;
    auto korunmus = jeton_koru(duz);
    if (korunmus == duz) continue;  // no data key: stays plain
    *j = std::move(korunmus);
    (void)cekirdek::disk::atomik_yaz(yol, json::sikistir(*d), cekirdek::disk::kip_gizli);
  }
}

namespace {

// Counted in code points, not bytes.
constexpr std::size_t gorunen_ad_siniri = 60;

// `kimlik_var`: the caller holds the identity, so it need not be loaded to be known.
std::string gorunen_ad_bul(bool kimlik_var) {
  // A name file that is missing, not UTF-8 or blank falls through to the account name.
  if (auto dosya = sistem::dosya_oku(gorunen_ad_dosyasi()); dosya && *dosya) {
    const std::string metin((*dosya)->begin(), (*dosya)->end());
    if (utf8::is_valid(metin.begin(), metin.end())) {
      const auto ad = kirp(metin);
      if (!ad.empty()) {
        auto son = ad.begin();
        // Steps over whole characters, so a cut never splits one: sixty "ş" take 120 bytes and are
        // kept in full. utf8::next throws on invalid text, which is why validity is checked first.
        for (std::size_t i = 0; i < gorunen_ad_siniri && son != ad.end(); ++i) utf8::next(son, ad.end());
        return std::string(ad.begin(), son);
      }
    }
  }
  // The account belongs to this device's identity: without one there is no account name.
  if (!kimlik_var && !kimlik_yukle(kimlik_dosyasi())) return bilgisayar_adi();
  const auto h = hesap::oku();
  if (!h || !h->belge.kullanici) return bilgisayar_adi();
  return fmt::format("{} ({})", h->belge.kullanici->ad, h->belge.firma);
}

}  // namespace

std::string gorunen_ad() {
  return gorunen_ad_bul(false);
}

// The argument only proves that the identity exists; its value is not used, and the identity file
// is not loaded.
std::string gorunen_ad(const cekirdek::kimlik::Kimlik&) {
  return gorunen_ad_bul(true);
}

}  // namespace pelovard::hesap
