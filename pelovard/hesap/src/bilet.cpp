/*
 * Handles both ends of a signed ticket. To get one, the stored device token is presented to the
 * service, and the document and its signature come back as plain text. To check one, three entry
 * points each build their own condition (company, quick or personal) and hand it, with the service
 * key and the current time, to one shared routine. That routine parses the document only after its
 * signature has been verified. A refusal is an empty result that gives no reason.
 */
#include "hesap/bilet.hpp"

#include <sodium.h>

#include "hesap/iso_zaman.hpp"
#include "temel/kodlama_metin.hpp"

namespace pelovard::hesap {

namespace {

// Folds A-Z only, so the result does not depend on the locale: "AB12" equals "ab12". Used for a
// key written in hex, where the ticket may use either case.
bool ascii_buyuk_kucuk_esit(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto k = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (k(a[i]) != k(b[i])) return false;
  }
  return true;
}

// The built-in (or test) service key; nothing when it is not a valid curve point.
std::optional<cekirdek::kimlik::AcikAnahtar> servis_anahtari() {
  const auto a = kodlama::hex_coz_sabit<32>(bilet_anahtari_metni());
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure. It has to run before the point check.
  if (!a || sodium_init() < 0 || crypto_core_ed25519_is_valid_point(a->data()) != 1) return std::nullopt;
  return a;
}

std::span<const std::uint8_t> baytlar(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Fields are fetched by their position in the name list below, so inserting or reordering a name
// means renumbering the calls. The first field that fails ends the parse with its error.
cekirdek::Sonuc<Bilet> bilet_oku(std::string_view metin) {
  auto d = json::oku(metin);
  if (!d) return cekirdek::hata(d.error());
  auto k = json::Kayit::ac(*d,
                           {"tur", "firmaId", "firma", "kullanici", "bakan", "hedef", "verildi", "gecerli", "hizli",
                            "paylasimId", "paylasan", "izin", "sor", "hedefAcik"},
                           "struct Bilet");
  if (!k) return cekirdek::hata(k.error());
  Bilet b;
  auto metin_al = [&](std::size_t i, std::string& hedef) -> cekirdek::Sonuc<void> {
    auto m = k->metin(i);
    if (!m) return cekirdek::hata(m.error());
    hedef = std::move(*m);
    return {};
  };
  auto secimli_al = [&](std::size_t i, std::optional<std::string>& hedef) -> cekirdek::Sonuc<void> {
    auto m = k->secimli_metin(i);
    if (!m) return cekirdek::hata(m.error());
    hedef = std::move(*m);
    return {};
  };
  // The braces run all three reads before the loop looks at any result; the error returned is that
  // of the first failing field in list order.
  for (auto r : {metin_al(0, b.tur), metin_al(1, b.firma_id), metin_al(2, b.firma)})
    if (!r) return cekirdek::hata(r.error());
  auto ku = k->gerekli(3);
  if (!ku) return cekirdek::hata(ku.error());
  auto kullanici = kullanici_oku(**ku);
  if (!kullanici) return cekirdek::hata(kullanici.error());
  b.kullanici = std::move(*kullanici);
  if (auto r = metin_al(4, b.bakan); !r) return cekirdek::hata(r.error());
  auto hedef = k->u32(5);
  if (!hedef) return cekirdek::hata(hedef.error());
  b.hedef = *hedef;
  for (auto r : {metin_al(6, b.verildi), metin_al(7, b.gecerli), secimli_al(8, b.hizli),
                 secimli_al(9, b.paylasim_id), secimli_al(10, b.paylasan), secimli_al(11, b.izin)})
    if (!r) return cekirdek::hata(r.error());
  // A ticket without `sor` reads as false.
  auto sor = k->mantik(12, false);
  if (!sor) return cekirdek::hata(sor.error());
  b.sor = *sor;
  if (auto r = secimli_al(13, b.hedef_acik); !r) return cekirdek::hata(r.error());
  return b;
}

// Needs a stored account with a readable token; without one no request is made. The document is
// returned as the text the service sent and must be passed on unchanged, since the signature
// covers its exact bytes.
std::optional<std::pair<std::string, std::string>> bilet_al(std::span<const std::uint8_t, 32> acik,
                                                            std::uint32_t hedef) {
  auto cihaz = cihaz_jetonu(acik);
  if (!cihaz) return std::nullopt;
  const json::Deger govde = {{"numara", hedef}};
  auto y = json_istek("POST", "/vard/bilet", {{"X-Vard-Cihaz", cihaz->first}, {"X-Vard-Jeton", cihaz->second}}, &govde);
  if (!y || !y->is_object()) return std::nullopt;
  const auto belge = y->find("belge");
  const auto imza = y->find("imza");
  if (belge == y->end() || imza == y->end() || !belge->is_string() || !imza->is_string()) return std::nullopt;
  return std::pair(belge->get<std::string>(), imza->get<std::string>());
}

// Key and time are parameters, so a ticket can be checked against a chosen key and moment; the
// wrappers below supply the real ones. Any failed step returns nothing at once, and the name and
// rights are filled in only after every check has passed.
std::optional<BiletKabulu> bilet_dogrula_anda(std::span<const std::uint8_t, 32> anahtar, std::string_view belge,
                                              std::string_view imza, std::span<const std::uint8_t, 32> bakan,
                                              const BiletKosulu& kosul, std::uint32_t numara, std::int64_t simdi) {
  // 1-2: the signature over the exact bytes of the document (strict Ed25519).
  const auto imza_baytlari = kodlama::base64_coz(imza);
  // An Ed25519 signature is exactly 64 bytes.
  if (!imza_baytlari || imza_baytlari->size() != 64) return std::nullopt;
  if (!cekirdek::kimlik::imza_dogru(anahtar, baytlar(belge), *imza_baytlari)) return std::nullopt;
  // 3-4: the document and its times.
  const auto b = bilet_oku(belge);
  if (!b) return std::nullopt;
  const auto verildi = iso_saniye(b->verildi);
  const auto gecerli = iso_saniye(b->gecerli);
  if (!verildi || !gecerli) return std::nullopt;
  // 5: the kind against the host's condition.
  bool kisisel = false;
  if (const auto* f = std::get_if<BiletKosulu::Firma>(&kosul.kosul)) {
    if (b->tur != "bilet" || b->firma_id != f->firma_id) return std::nullopt;
  } else if (const auto* h = std::get_if<BiletKosulu::Hizli>(&kosul.kosul)) {
    // `hizli` is optional in the ticket, and an empty optional never equals a string, so a ticket
    // without it is refused here.
    if (b->tur != "hizli" || b->hizli != h->hizli) return std::nullopt;
  } else {
    const auto& k = std::get<BiletKosulu::Kisisel>(kosul.kosul);
    if (b->firma_id != k.firma_id) return std::nullopt;
    // A "kisisel2" ticket must also name this host's key in `hedefAcik`; one that lacks the field
    // is refused.
    const bool uygun = b->tur == "kisisel" ||
                       (b->tur == "kisisel2" && b->hedef_acik && ascii_buyuk_kucuk_esit(*b->hedef_acik, k.host_acik));
    if (!uygun) return std::nullopt;
    kisisel = true;
  }
  // 6: the viewer that proved itself in the handshake, lower-case hex only.
  if (b->bakan != kodlama::hex_yaz(bakan)) return std::nullopt;
  // 7: time and target, with the arithmetic checked (the times are the service's).
  std::int64_t sinir = 0;
  // The margin tolerates clocks that differ. With a margin of 60, a ticket issued at 1000 is
  // accepted from 940 on. A sum that overflows refuses the ticket instead of wrapping.
  if (__builtin_add_overflow(simdi, bilet_saat_payi, &sinir) || *verildi > sinir) return std::nullopt;
  std::int64_t sure = 0;
  // Caps the lifetime the ticket claims, whatever the current time is: with a cap of 300, issued
  // 1000 and valid to 1400 is refused.
  if (__builtin_sub_overflow(*gecerli, *verildi, &sure) || sure > bilet_azami_sure) return std::nullopt;
  if (b->hedef != numara) return std::nullopt;
  // Reuses `sinir` for the far end: with the same margin of 60, a ticket valid to 1200 is still
  // accepted at 1260 and refused at 1261.
  if (__builtin_add_overflow(*gecerli, bilet_saat_payi, &sinir) || simdi > sinir) return std::nullopt;
  // 8: what the ticket admits.
  BiletKabulu kabul;
  // Company and quick tickets carry a name only; `izleme` and `sor` keep their defaults, and
  // `kisisel` stays unset.
  if (!kisisel) {
    kabul.ad = fmt::format("{} ({})", b->kullanici.ad, b->firma);
    return kabul;
  }
  kabul.ad = b->paylasan ? fmt::format("{} (paylaşan: {})", b->kullanici.ad, *b->paylasan)
                         : fmt::format("{} (kendi hesabınız)", b->kullanici.ad);
  KisiselBilet kb{b->paylasim_id, {}};
  std::copy(bakan.begin(), bakan.end(), kb.bakan.begin());
  kabul.kisisel = std::move(kb);
  // Full control needs the exact word "tam". A missing or different `izin` gives viewing only,
  // because an empty optional also differs from "tam".
  kabul.izleme = b->izin != "tam";
  kabul.sor = b->sor;
  return kabul;
}

std::optional<BiletKabulu> bilet_dogrula(std::string_view belge, std::string_view imza,
                                         std::span<const std::uint8_t, 32> bakan, std::string_view firma_id,
                                         std::uint32_t numara) {
  const auto a = servis_anahtari();
  if (!a) return std::nullopt;
  return bilet_dogrula_anda(*a, belge, imza, bakan, {BiletKosulu::Firma{std::string(firma_id)}}, numara,
                            simdi_saniye());
}

std::optional<BiletKabulu> hizli_bilet_dogrula(std::string_view belge, std::string_view imza,
                                               std::span<const std::uint8_t, 32> bakan, std::string_view hizli,
                                               std::uint32_t numara) {
  const auto a = servis_anahtari();
  if (!a) return std::nullopt;
  return bilet_dogrula_anda(*a, belge, imza, bakan, {BiletKosulu::Hizli{std::string(hizli)}}, numara,
                            simdi_saniye());
}

// The host key goes into the condition as hex text, the form in which `hedefAcik` is compared.
std::optional<BiletKabulu> kisisel_bilet_dogrula(std::string_view belge, std::string_view imza,
                                                 std::span<const std::uint8_t, 32> bakan,
                                                 std::string_view firma_id,
                                                 std::span<const std::uint8_t, 32> host_acik, std::uint32_t numara) {
  const auto a = servis_anahtari();
  if (!a) return std::nullopt;
  return bilet_dogrula_anda(*a, belge, imza, bakan,
                            {BiletKosulu::Kisisel{std::string(firma_id), kodlama::hex_yaz(host_acik)}}, numara,
                            simdi_saniye());
}

}  // namespace pelovard::hesap
