/*
 * Supplies the identity this computer presents to the service and manages the stored remote link
 * that is tied to the permanent password. The identity comes from a cache, then a file, then the
 * signed-in account. The link is saved together with a digest of the password; when uzak_bag finds
 * that the digest no longer matches, it renames the file to a notice, and uzak_bag_dustu_bildir
 * later reports that notice and deletes it.
 */
#include "hesap/kisisel.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include <sodium.h>

#include "cekirdek/disk.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

namespace pelovard::hesap {

namespace {

// Only separates this digest from other uses of the password; changing it would drop
// every stored link.
constexpr std::string_view parmak_etiketi = "pelovard-kalici-parmak-v1";
// Stops the build if an edit changes the label's length; an edit that keeps the length gets past
// it.
static_assert(parmak_etiketi.size() == 25);

// Guards kisisel_onbellek. It is held just for the copy in or out, not while the file is read, so
// two threads may both read the file on first use and store their results in turn.
std::mutex kisisel_kilidi;
std::optional<KisiselKimlik> kisisel_onbellek;

// One report at a time: two reporters (two hosts' link tasks, say) may both look at
// the notice; the second must find it gone rather than report it again.
std::mutex bildirim_kilidi;

std::optional<std::string> dosya_metni(const std::filesystem::path& yol) {
  auto d = sistem::dosya_oku(yol);
  // The outer test is for a failed read, the inner one for a read that brought no contents;
  // callers see both as no text.
  if (!d || !*d) return std::nullopt;
  return std::string((*d)->begin(), (*d)->end());
}

std::optional<KisiselKimlik> kisisel_oku(std::string_view metin) {
  const auto d = json::oku(metin);
  if (!d) return std::nullopt;
  // The numbers passed to k below are positions in this list, so the two must change together.
  const auto k = json::Kayit::ac(*d, {"firmaId", "cihaz", "jeton", "windowsKullanici"}, "struct KisiselKimlik");
  if (!k) return std::nullopt;
  auto firma_id = k->metin(0);
  auto cihaz = k->metin(1);
  auto jeton = k->metin(2);
  auto windows = k->secimli_metin(3);
  if (!firma_id || !cihaz || !jeton || !windows) return std::nullopt;
  return KisiselKimlik{std::move(*firma_id), std::move(*cihaz), std::move(*jeton), std::move(*windows)};
}

// The link as stored (token still protected).
std::optional<UzakBag> bag_oku(const std::filesystem::path& yol) {
  const auto metin = dosya_metni(yol);
  if (!metin) return std::nullopt;
  const auto d = json::oku(*metin);
  if (!d) return std::nullopt;
  const auto k = json::Kayit::ac(*d, {"firmaId", "cihaz", "jeton", "sahip", "parmak"}, "struct UzakBag");
  if (!k) return std::nullopt;
  UzakBag b;
  // Runs parallel to the name list above: entry i receives member i. A new member needs both lists
  // and the loop bound changed.
  std::string* alanlar[] = {&b.firma_id, &b.cihaz, &b.jeton, &b.sahip, &b.parmak};
  for (std::size_t i = 0; i < 5; ++i) {
    auto m = k->metin(i);
    if (!m) return std::nullopt;
    *alanlar[i] = std::move(*m);
  }
  return b;
}

void satir_yaz(const std::string& satir) {
  // Text and newline go out in one call, which keeps them together when several threads write.
  const auto s = satir + "\n";
  std::fwrite(s.data(), 1, s.size(), stderr);
}

}  // namespace

// Builds the identity from the account: the public key in hex serves as the device name. Without a
// token there is nothing to present, hence no value.
std::optional<KisiselKimlik> Hesap::kisisel(std::span<const std::uint8_t, 32> acik) const {
  if (!jeton) return std::nullopt;
  return KisiselKimlik{belge.firma_id, kodlama::hex_yaz(acik), *jeton, std::nullopt};
}

// A missing or unparsable file leads on to the account. An identity taken from the account is not
// cached, so a later sign-in or sign-out shows at the next call.
std::optional<KisiselKimlik> kisisel_kimlik(std::span<const std::uint8_t, 32> acik) {
  {
    std::lock_guard k(kisisel_kilidi);
    if (kisisel_onbellek) return kisisel_onbellek;
  }
  if (const auto metin = dosya_metni(sistem::veri_klasoru() / kisisel_dosyasi)) {
    if (auto kimlik = kisisel_oku(*metin)) {
      auto jeton = jeton_coz(kimlik->jeton);
      // The file was well formed but its token cannot be recovered: the search ends here and does
      // not fall back to the account.
      if (!jeton) return std::nullopt;
      kimlik->jeton = std::move(*jeton);
      std::lock_guard k(kisisel_kilidi);
      kisisel_onbellek = *kimlik;
      return kimlik;
    }
  }
  const auto h = oku();
  if (!h) return std::nullopt;
  return h->kisisel(acik);
}

// Once cached, the identity from the file is served until this runs, whatever happens to the file
// in between.
void detay::kisisel_onbellek_bosalt() {
  std::lock_guard k(kisisel_kilidi);
  kisisel_onbellek.reset();
}

// Three answers: true or false when the service decided, and nothing when the question stayed
// open, as with a network error, another HTTP status or a reply without a boolean "gecerli".
std::optional<bool> kisisel_gecerli_kimlikle(std::string_view cihaz, std::string_view jeton,
                                             const cekirdek::oturum::KisiselOturum& oturum) {
  json::Deger govde = {{"paylasimId", nullptr}, {"bakan", kodlama::hex_yaz(oturum.veri)}};
  if (oturum.metin) govde["paylasimId"] = *oturum.metin;
  auto y = istek("POST", "/vard/kisisel-gecerli", {{"X-Vard-Cihaz", std::string(cihaz)}, {"X-Vard-Jeton", std::string(jeton)}},
                 &govde);
  if (!y) {
    const auto* durum = std::get_if<http::HataDurumu>(&y.error());
    // The service refused these credentials, which is a definite no; other failures say nothing
    // about validity.
    if (durum && (durum->durum == 401 || durum->durum == 403)) return false;
    return std::nullopt;
  }
  const auto d = json::oku(y->govde);
  if (!d || !d->is_object()) return std::nullopt;
  const auto g = d->find("gecerli");
  if (g == d->end() || !g->is_boolean()) return std::nullopt;
  return g->get<bool>();
}

// SHA-256 over the label followed by the password, as 64 hex digits. uzak_bag compares this text
// with the stored one, so whoever fills UzakBag::parmak must use this function.
std::string kalici_parmak(std::string_view sifre) {
  crypto_hash_sha256_state s;
  crypto_hash_sha256_init(&s);
  crypto_hash_sha256_update(&s, reinterpret_cast<const unsigned char*>(parmak_etiketi.data()), parmak_etiketi.size());
  crypto_hash_sha256_update(&s, reinterpret_cast<const unsigned char*>(sifre.data()), sifre.size());
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> ozet{};
  crypto_hash_sha256_final(&s, ozet.data());
  return kodlama::hex_yaz(ozet);
}

cekirdek::Sonuc<void> uzak_bag_ayarla(const UzakBag& bag) {
  const auto j = [](const std::string& s) {
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
    return json::Deger(s).dump(-1, ' ', false, json::Deger::error_handler_t::replace);
  };
  // Compact, the members in this order.
  const std::string metin = fmt::format("{{\"firmaId\":{},\"cihaz\":{},\"jeton\":{},\"sahip\":{},\"parmak\":{}}}",
                                        j(bag.firma_id), j(bag.cihaz), j(jeton_koru(bag.jeton)), j(bag.sahip),
                                        j(bag.parmak));
  // It holds a device token: never readable by others, never half-written.
  auto r = cekirdek::disk::atomik_yaz(sistem::veri_klasoru() / uzak_bag_dosyasi, metin, cekirdek::disk::kip_gizli);
  if (!r) return cekirdek::hata("Hesap bağı kaydedilemedi: {}", r.error().mesaj);
  return {};
}

// Returns the link with its token decoded, provided the given password still matches. Calling it
// has a side effect: on a mismatch, or with no permanent password at all, the stored link is
// retired.
std::optional<UzakBag> uzak_bag(const std::optional<std::string>& kalici) {
  const auto klasor = sistem::veri_klasoru();
  auto bag = bag_oku(klasor / uzak_bag_dosyasi);
  if (!bag) return std::nullopt;
  if (kalici && kalici_parmak(*kalici) == bag->parmak) {
    auto jeton = jeton_coz(bag->jeton);
    // The password matched, so the link file stays where it is even though this call cannot use
    // it.
    if (!jeton) return std::nullopt;
    bag->jeton = std::move(*jeton);
    return bag;
  }
  std::error_code ec;
  // Renaming keeps the device and token needed for the later report, and takes the link out of use
  // in one step. An error is ignored: the file then stays and the next call tries again.
  std::filesystem::rename(klasor / uzak_bag_dosyasi, klasor / uzak_bag_dustu_dosyasi, ec);
  return std::nullopt;
}

bool uzak_bag_var() {
  std::error_code ec;
  // With an error code the test doesn't throw; a failed lookup counts as absent. The contents are
  // not examined.
  return std::filesystem::exists(sistem::veri_klasoru() / uzak_bag_dosyasi, ec);
}

bool uzak_bag_dustu_var() {
  std::error_code ec;
  return std::filesystem::exists(sistem::veri_klasoru() / uzak_bag_dustu_dosyasi, ec);
}

void uzak_bag_dustu_bildir() {
  // Held across the network request too, so a second caller waits until the notice is either gone
  // or kept for another try.
  std::lock_guard kilit(bildirim_kilidi);
  const auto yol = sistem::veri_klasoru() / uzak_bag_dustu_dosyasi;
  const auto bag = bag_oku(yol);
  if (!bag) return;
  std::error_code ec;
  const auto jeton = jeton_coz(bag->jeton);
  // Without a token the report cannot be authenticated, now or later, so the notice is dropped.
  if (!jeton) {
    std::filesystem::remove(yol, ec);
    return;
  }
  auto y = istek("POST", "/vard/uzak-bag-dustu", {{"X-Vard-Cihaz", bag->cihaz}, {"X-Vard-Jeton", *jeton}}, nullptr);
  // Stays null on success and for errors that carry no HTTP status, such as a failed connection.
  const auto* durum = y ? nullptr : std::get_if<http::HataDurumu>(&y.error());
  // 401 and 403 end the matter as success does, since repeating the report with the same token
  // would be refused again. Other failures leave the notice in place for a later call.
  if (y || (durum && (durum->durum == 401 || durum->durum == 403))) {
    std::filesystem::remove(yol, ec);
    satir_yaz("uzak hesap bağı düştü (kalıcı şifre değişti); paylaşımlar kaldırıldı");
    return;
  }
  satir_yaz(fmt::format("uzak bağ düştü bildirimi gönderilemedi (sonra yeniden denenecek): {}", hata_metni(y.error())));
}

}  // namespace pelovard::hesap
