/*
 * Signs a user in and turns the short-lived sign-in into a stored device account. Each reply to a
 * password or a code goes through giris_yaniti, which either asks for a code, starts the code
 * setup, or activates the device. Activation trades the access token for a device token, logs the
 * sign-in out and writes the account file. The ticket handed out with a code or setup step must be
 * given back to the matching confirm call.
 */
#include "hesap/giris.hpp"

#include "cekirdek/sabitler.hpp"
#include "hesap/iso_zaman.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/kodlama_metin.hpp"

namespace pelovard::hesap {

namespace {

std::string metin_ya_da_bos(const json::Deger& d, std::string_view ad) {
  const auto it = d.find(ad);
  return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The user id inside an access token's payload (the part between its first two
// dots, unpadded Base64url JSON).
std::optional<std::string> jeton_kullanicisi(std::string_view jeton) {
  // For "h.p.s" this leaves "p.s" and then "p". Without a second dot the rest of the text is taken
  // whole. The id found here only goes into the message the device signs.
  const auto nokta = jeton.find('.');
  if (nokta == std::string_view::npos) return std::nullopt;
  std::string_view yuk = jeton.substr(nokta + 1);
  yuk = yuk.substr(0, yuk.find('.'));
  while (!yuk.empty() && yuk.back() == '=') yuk.remove_suffix(1);
  const auto baytlar = kodlama::base64url_coz(yuk);
  if (!baytlar) return std::nullopt;
  const auto d = json::oku(std::string_view(reinterpret_cast<const char*>(baytlar->data()), baytlar->size()));
  if (!d || !d->is_object()) return std::nullopt;
  const auto id = d->find("id");
  if (id == d->end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

// The order matters: the access token authorises both the activation and the logout, so the logout
// comes second. The account is saved last, from the activation reply alone. If the activation
// fails, neither the logout nor the save happens.
cekirdek::Sonuc<GirisAdimi> etkinlestir(const json::Deger& yanit, const Cihaz& cihaz) {
  const auto erisim = yanit.find("accessToken");
  if (erisim == yanit.end() || !erisim->is_string()) return cekirdek::hata("{}", beklenmedik_yanit_metni);
  const std::string jeton = erisim->get<std::string>();
  const std::string cihaz_id = kodlama::hex_yaz(cihaz.acik);

  // `numara` is sent as an explicit null when the device has none.
  json::Deger govde = {{"ad", cihaz.ad}, {"cihaz", cihaz_id}, {"numara", nullptr}};
  if (cihaz.numara) govde["numara"] = *cihaz.numara;
  // Proof that the device holds its key. It is optional: without a signer, a readable user id or a
  // signature, the request goes out without `zaman` and `imza`.
  if (const auto imzalayici = cihaz.imzalayici) {
    if (const auto kullanici = jeton_kullanicisi(jeton)) {
      const std::int64_t zaman = simdi_saniye();
      const std::string mesaj = etkinlestirme_mesaji(cihaz_id, *kullanici, zaman);
      const auto imza = imzalayici(cihaz.acik, std::span(reinterpret_cast<const std::uint8_t*>(mesaj.data()), mesaj.size()));
      if (imza) {
        // This must be the same time value that was put into the signed message, and the two
        // fields are added together or not at all.
        govde["zaman"] = zaman;
        govde["imza"] = kodlama::base64_yaz(*imza);
      }
    }
  }

  const Basliklar yetki{{"Authorization", "Bearer " + jeton}};
  auto etkin = json_istek("POST", "/vard/etkinlestir", yetki, &govde);
  if (!etkin) return cekirdek::hata(etkin.error());

  // The sign-in's tokens are given back at once; the outcome does not matter.
  if (const auto yenileme = yanit.find("refreshToken"); yenileme != yanit.end() && yenileme->is_string()) {
    const json::Deger cikis = {{"refreshToken", yenileme->get<std::string>()}};
    (void)istek("POST", "/auth/logout", yetki, &cikis);
  }

  HesapDosyasi dosya;
  // A missing token leaves the account without one. Missing texts become empty strings, and kaydet
  // parses `belge` before it writes anything.
  if (etkin->is_object()) {
    if (const auto j = etkin->find("jeton"); j != etkin->end() && j->is_string()) dosya.jeton = j->get<std::string>();
    dosya.belge = metin_ya_da_bos(*etkin, "belge");
    dosya.imza = metin_ya_da_bos(*etkin, "imza");
  }
  auto hesap = kaydet(dosya);
  if (!hesap) return cekirdek::hata(hesap.error());
  return GirisAdimi{GirisAdimi::Tamam{std::move(*hesap)}};
}

// Shared end of both code paths. The reply is read like that of a password sign-in, but only a
// finished sign-in counts; a reply asking for another step becomes the "code not accepted" error.
cekirdek::Sonuc<Hesap> kodla_bitir(std::string_view yol, std::string_view bilet, std::string kod, const Cihaz& cihaz) {
  const json::Deger govde = {{"mfaTicket", std::string(bilet)}, {"code", std::move(kod)}};
  auto yanit = json_istek("POST", yol, {}, &govde);
  if (!yanit) return cekirdek::hata(yanit.error());
  auto adim = giris_yaniti(*yanit, cihaz);
  if (!adim) return cekirdek::hata(adim.error());
  if (auto* tamam = std::get_if<GirisAdimi::Tamam>(&adim->adim)) return std::move(tamam->hesap);
  return cekirdek::hata("{}", kod_kabul_edilmedi_metni);
}

}  // namespace

// The parts are joined by colons in a fixed order: label, device key in hex, user id, seconds.
// Device "ab", user "u1" and time 1700 give "label:ab:u1:1700". Changing the layout changes the
// bytes that are signed.
std::string etkinlestirme_mesaji(std::string_view cihaz_id, std::string_view kullanici_id, std::int64_t zaman) {
  return fmt::format("{}:{}:{}:{}", cekirdek::sabitler::etkinlestirme_etiketi, cihaz_id, kullanici_id, zaman);
}

// The address is trimmed; the password is sent exactly as typed, since spaces may belong to it.
cekirdek::Sonuc<GirisAdimi> giris(std::string_view eposta, std::string_view sifre, const Cihaz& cihaz) {
  const json::Deger govde = {{"email", std::string(kirp(eposta))}, {"password", std::string(sifre)}};
  auto yanit = json_istek("POST", "/auth/login", {}, &govde);
  if (!yanit) return cekirdek::hata(yanit.error());
  return giris_yaniti(*yanit, cihaz);
}

cekirdek::Sonuc<GirisAdimi> giris_yaniti(const json::Deger& yanit, const Cihaz& cihaz) {
  const auto durum = yanit.is_object() ? yanit.find("status") : yanit.end();
  if (!yanit.is_object() || durum == yanit.end() || !durum->is_string())
    return cekirdek::hata("{}", giris_yapilamadi_metni);
  const auto& d = durum->get_ref<const std::string&>();
  if (d == "needs_totp") return GirisAdimi{GirisAdimi::Kod{metin_ya_da_bos(yanit, "mfaTicket")}};
  // Setup needs one more request for the secret and its address. The same ticket is kept in the
  // step because kurulum_dogrula has to send it again.
  if (d == "needs_totp_setup") {
    std::string bilet = metin_ya_da_bos(yanit, "mfaTicket");
    const json::Deger govde = {{"mfaTicket", bilet}};
    auto kurulum = json_istek("POST", "/auth/totp/setup", {}, &govde);
    if (!kurulum) return cekirdek::hata(kurulum.error());
    std::string gizli = kurulum->is_object() ? metin_ya_da_bos(*kurulum, "secret") : std::string();
    std::string adres = kurulum->is_object() ? metin_ya_da_bos(*kurulum, "otpauthUrl") : std::string();
    return GirisAdimi{GirisAdimi::Kurulum{std::move(bilet), std::move(gizli), std::move(adres)}};
  }
  if (d == "success") return etkinlestir(yanit, cihaz);
  return cekirdek::hata("{}", giris_yapilamadi_metni);
}

cekirdek::Sonuc<Hesap> kod_dogrula(std::string_view bilet, std::string_view kod, const Cihaz& cihaz) {
  return kodla_bitir("/auth/totp", bilet, std::string(kirp(kod)), cihaz);
}

// Keeps digits only, so "123 456" is sent as "123456"; kod_dogrula trims just the ends.
cekirdek::Sonuc<Hesap> kurulum_dogrula(std::string_view bilet, std::string_view kod, const Cihaz& cihaz) {
  std::string rakamlar;
  for (const char c : kod)
    if (c >= '0' && c <= '9') rakamlar.push_back(c);
  return kodla_bitir("/auth/totp/confirm", bilet, std::move(rakamlar), cihaz);
}

cekirdek::Sonuc<void> kayit(std::string_view ad, std::string_view eposta) {
  const json::Deger govde = {{"ad", std::string(kirp(ad))}, {"eposta", std::string(kirp(eposta))}};
  // Uses istek and not json_istek, so a successful reply need not have a JSON body.
  auto y = istek("POST", "/vard/kayit", {}, &govde);
  if (!y) return cekirdek::hata("{}", hata_metni(y.error()));
  return {};
}

}  // namespace pelovard::hesap
