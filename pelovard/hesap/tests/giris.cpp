// Sign-in, two-step codes and device activation against the account-service double,
// which checks the activation signature with its own Ed25519 code. Codes come from
// oathtool.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cekirdek/kimlik.hpp"
#include "destek/anahtar_deposu.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "hesap/giris.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

using namespace pelovard;
using namespace pelovard::hesap;

namespace {

// Set during static initialisation, so the store is in place before a test writes an account;
// SetUp checks the result.
const bool anahtar_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::sabit_anahtar('a'));

// Built on first use and kept until the program ends, so the returned reference stays valid and
// all tests share one device key. The seed is 7, 7, 7 followed by zeros.
const cekirdek::kimlik::Kimlik& kimlik() {
  static const auto k = cekirdek::kimlik::Kimlik::baytlardan(std::array<std::uint8_t, 32>{7, 7, 7});
  return k;
}
// The signing function handed to the sign-in code. It signs only for this device's own public key
// and gives nothing for another, so asking with the wrong key cannot yield a signature.
std::optional<cekirdek::kimlik::Imza> imzala(std::span<const std::uint8_t, 32> acik, std::span<const std::uint8_t> m) {
  if (!std::ranges::equal(acik, kimlik().acik())) return std::nullopt;
  return kimlik().imzala(m);
}
// These values come back in the activation request: the tests expect the name and number in its
// body, and the double checks the signature against the key.
hesap::Cihaz cihaz() { return {kimlik().acik(), "masa-1", 123456789, &imzala}; }

using destek::oku;

// The code for the current time step from a base32 secret (-b). Only the first output line is
// kept. A failed run gives an empty string, which callers catch by asserting a length of 6.
std::string oathtool(const std::string& gizli) {
  const auto s = destek::calistir({"oathtool", "--totp", "-b", gizli});
  return s.durum == 0 ? s.cikti.substr(0, s.cikti.find('\n')) : "";
}

// Each test gets its own double and data directory, so an account stored by one test is not seen
// by another.
class HesapGiris : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(anahtar_kuruldu);
    cift.ortama_koy(ortam);
  }
  destek::GeciciVeri ev;
  // Three accounts for the three outcomes of a sign-in: the first finishes at once, the second
  // must enter a code made from the given secret, the third must set up two-step codes first. With
  // --imza-zorunlu the double refuses an activation that is not signed.
  destek::HesapCifti cift{{"--kullanici", "a@b.c:pw", "--kullanici", "k@b.c:pw:kod:JBSWY3DPEHPK3PXP",
                           "--kullanici", "s@b.c:pw:kurulum", "--imza-zorunlu"}};
  destek::Ortam ortam;
};

TEST_F(HesapGiris, ImzaliEtkinlestirmeVeKayit) {
  // The e-mail address is trimmed before it is sent: the spaces and the tab are gone from the
  // request body checked below.
  const auto adim = hesap::giris("  a@b.c\t", "pw", cihaz());
  ASSERT_TRUE(adim) << adim.error().mesaj;
  ASSERT_TRUE(std::holds_alternative<hesap::GirisAdimi::Tamam>(adim->adim));
  const auto& h = std::get<hesap::GirisAdimi::Tamam>(adim->adim).hesap;
  EXPECT_EQ(h.belge.firma_id, "firma-1");
  // The signed document names the device by its public key in hex, which ties the stored account
  // to this key.
  EXPECT_EQ(h.belge.cihaz, kodlama::hex_yaz(kimlik().acik()));

  const auto giris = cift.istek("/api/auth/login");
  ASSERT_TRUE(giris);
  EXPECT_EQ((*giris)["govde"]["email"], "a@b.c");
  const auto etkin = cift.istek("/api/vard/etkinlestir");
  ASSERT_TRUE(etkin);
  EXPECT_EQ((*etkin)["imza"], "dogru") << etkin->dump();
  EXPECT_EQ((*etkin)["govde"]["numara"], 123456789);
  EXPECT_EQ((*etkin)["govde"]["ad"], "masa-1");
  EXPECT_EQ((*etkin)["durum"], 200);
  // The login session serves only to activate the device. It is closed afterwards, and the device
  // goes on with its own token.
  const auto cikis = cift.istek("/api/auth/logout");
  ASSERT_TRUE(cikis);
  EXPECT_EQ((*cikis)["durum"], 200);

  const auto kayit = nlohmann::json::parse(oku(ev.veri() / "hesap.json"));
  // On disk the token carries a "dp1:" prefix and is not the plain value; hesap::oku turns it back
  // into the token that sign-in returned.
  EXPECT_TRUE(kayit["jeton"].get<std::string>().starts_with("dp1:"));
  const auto okunan = hesap::oku();
  ASSERT_TRUE(okunan);
  EXPECT_EQ(okunan->jeton, h.jeton);
  EXPECT_EQ(okunan->belge.kullanici->eposta, "a@b.c");
}

TEST_F(HesapGiris, SifreOlduguGibiGider) {
  // Unlike the address, the password is not trimmed: a trailing space may be part of it, so it is
  // sent and the service decides.
  const auto r = hesap::giris("a@b.c", "pw ", cihaz());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "E-posta veya şifre yanlış");
  EXPECT_EQ((*cift.istek("/api/auth/login"))["govde"]["password"], "pw ");
  EXPECT_FALSE(hesap::oku());
}

TEST_F(HesapGiris, DogrulamaKodu) {
  if (!destek::program_var("oathtool")) GTEST_SKIP() << "oathtool yok";
  const auto adim = hesap::giris("k@b.c", "pw", cihaz());
  ASSERT_TRUE(adim) << adim.error().mesaj;
  // The ticket in this step ties the code to the password check already passed, so kod_dogrula
  // needs neither address nor password.
  const auto* kod = std::get_if<hesap::GirisAdimi::Kod>(&adim->adim);
  ASSERT_TRUE(kod);
  EXPECT_FALSE(kod->bilet.empty());

  // Only surrounding white space goes: an inner space stays and the code is refused.
  const std::string dogru = oathtool("JBSWY3DPEHPK3PXP");
  ASSERT_EQ(dogru.size(), 6u);
  // For a code 123456 this gives "123 456".
  const std::string bolunmus = dogru.substr(0, 3) + " " + dogru.substr(3);
  const auto yanlis = hesap::kod_dogrula(kod->bilet, bolunmus, cihaz());
  ASSERT_FALSE(yanlis);
  EXPECT_EQ(yanlis.error().mesaj, "Doğrulama kodu yanlış");
  EXPECT_EQ((*cift.istek("/api/auth/totp"))["govde"]["code"], bolunmus);
  EXPECT_FALSE(hesap::oku());

  // The same ticket works again after a wrong code, so the user can retry without entering the
  // password again. The space and the newline around the code are trimmed.
  const auto h = hesap::kod_dogrula(kod->bilet, " " + dogru + "\n", cihaz());
  ASSERT_TRUE(h) << h.error().mesaj;
  EXPECT_EQ((*cift.istek("/api/auth/totp"))["govde"]["code"], dogru);
  EXPECT_EQ((*cift.istek("/api/vard/etkinlestir"))["imza"], "dogru");
  EXPECT_TRUE(hesap::oku());
}

TEST_F(HesapGiris, IkiAsamaliKurulum) {
  if (!destek::program_var("oathtool")) GTEST_SKIP() << "oathtool yok";
  const auto adim = hesap::giris("s@b.c", "pw", cihaz());
  ASSERT_TRUE(adim) << adim.error().mesaj;
  const auto* k = std::get_if<hesap::GirisAdimi::Kurulum>(&adim->adim);
  ASSERT_TRUE(k);
  EXPECT_TRUE(k->adres.starts_with("otpauth://totp/")) << k->adres;
  // The secret is given twice, inside the address and as text for typing in; both must be the same
  // or the codes would not match.
  EXPECT_NE(k->adres.find("secret=" + k->gizli), std::string::npos);
  // oathtool plays the authenticator app here, fed with the secret the service has just issued.
  const std::string kod = oathtool(k->gizli);
  ASSERT_EQ(kod.size(), 6u);
  // Typed as two groups: only the digits are sent.
  const auto h = hesap::kurulum_dogrula(k->bilet, kod.substr(0, 3) + " " + kod.substr(3), cihaz());
  ASSERT_TRUE(h) << h.error().mesaj;
  EXPECT_EQ((*cift.istek("/api/auth/totp/confirm"))["govde"]["code"], kod);
  EXPECT_TRUE(hesap::oku());
}

TEST_F(HesapGiris, GirisYanitiTablosu) {
  struct Durum {
    std::string govde;
    std::string hata;  // empty: a Kod step with an empty ticket
  };
  // The reply must be an object whose `status` is one of the known lower-case strings. A missing
  // or non-string `mfaTicket` still leads to the code step, while "success" without a string
  // `accessToken` is an error of its own.
  const Durum durumlar[] = {
      {R"({"status":"needs_totp"})", ""},
      {R"({"status":"needs_totp","mfaTicket":5})", ""},
      {R"(["success"])", "Giriş yapılamadı"},
      {R"({"status":5})", "Giriş yapılamadı"},
      {R"({"status":"SUCCESS"})", "Giriş yapılamadı"},
      {R"({})", "Giriş yapılamadı"},
      {R"({"status":"success"})", "Giriş yanıtı beklenmedik"},
      {R"({"status":"success","accessToken":5})", "Giriş yanıtı beklenmedik"},
  };
  for (const auto& d : durumlar) {
    // Replaces the double's own answer for this path, so the reply under test arrives whatever the
    // credentials are.
    cift.ayarla({{"yol", "/api/auth/login"}, {"durum", 200}, {"govde", d.govde}});
    const auto r = hesap::giris("a@b.c", "pw", cihaz());
    if (d.hata.empty()) {
      ASSERT_TRUE(r) << d.govde;
      const auto* kod = std::get_if<hesap::GirisAdimi::Kod>(&r->adim);
      ASSERT_TRUE(kod) << d.govde;
      EXPECT_EQ(kod->bilet, "");
    } else {
      ASSERT_FALSE(r) << d.govde;
      EXPECT_EQ(r.error().mesaj, d.hata) << d.govde;
    }
  }
  cift.ayarla({{"yol", "/api/auth/login"}, {"durum", 200}, {"govde", ""}});
  const auto bos = hesap::giris("a@b.c", "pw", cihaz());
  ASSERT_FALSE(bos);
  // An empty body is not JSON, and the parser's own text, with the position, reaches the caller
  // instead of a fixed message.
  EXPECT_NE(bos.error().mesaj.find("at line 1 column 1"), std::string::npos);
  cift.bosalt();
  // None of these replies may lead to an activation, not even those with status "success".
  EXPECT_EQ(cift.sayi("/api/vard/etkinlestir"), 0u);
}

TEST_F(HesapGiris, BasarisizEtkinlestirmeKaydaDokunmaz) {
  ASSERT_TRUE(hesap::giris("a@b.c", "pw", cihaz()));
  // The raw file text is kept, so the later comparison would notice even a rewrite with the same
  // meaning.
  const auto once = oku(ev.veri() / "hesap.json");
  // Sign-in itself still succeeds; only the activation after it fails. The service's message is
  // shown to the user as it stands.
  cift.ayarla({{"yol", "/api/vard/etkinlestir"}, {"durum", 503}, {"govde", R"({"message":"Bakımdayız"})"}});
  const auto r = hesap::giris("a@b.c", "pw", cihaz());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "Bakımdayız");
  EXPECT_EQ(oku(ev.veri() / "hesap.json"), once);
  // Called before requests are counted. It does not clear the record, since the logout of the
  // first sign-in is still counted below.
  cift.bosalt();
  EXPECT_EQ(cift.sayi("/api/auth/logout"), 1u);  // only the first sign-in's
}

TEST_F(HesapGiris, ErisimJetonuOkunamazsaImzasizGider) {
  // A token without a readable payload: the body goes out without zaman and imza,
  // and this strict double refuses it.
  for (const char* jeton : {"tek-parca", "a.%%%.c", "a.bm90IGpzb24.c", "a.eyJpZCI6NX0.c"}) {
    // The login reply is made up, but the activation goes to the double's real handler, which then
    // judges the unsigned request.
    cift.ayarla({{"yol", "/api/auth/login"}, {"durum", 200},
                 {"govde", nlohmann::json{{"status", "success"}, {"accessToken", jeton}}.dump()}});
    const auto r = hesap::giris("a@b.c", "pw", cihaz());
    ASSERT_FALSE(r);
    const auto etkin = cift.istek("/api/vard/etkinlestir");
    ASSERT_TRUE(etkin) << jeton;
    EXPECT_EQ((*etkin)["govde"].size(), 3u) << jeton << " " << etkin->dump();
    // An unreadable payload only prevents signing. The token itself is still sent unchanged as the
    // bearer credential.
    EXPECT_EQ((*etkin)["basliklar"]["Authorization"], std::string("Bearer ") + jeton);
  }
}

TEST_F(HesapGiris, JetonsuzEtkinlestirmeVeYenilemesizYanit) {
  // A real access token from the double, answered without a refresh token: no
  // logout request is made.
  hesap::http::Istek i;
  // Logs in by hand, past hesap::giris, to get an access token whose payload can be read.
  i.yontem = "POST";
  i.adres = cift.api() + "/auth/login";
  i.govde = R"({"email":"a@b.c","password":"pw"})";
  const auto y = hesap::http::gonder(i);
  ASSERT_TRUE(y);
  const auto erisim = nlohmann::json::parse(y->govde)["accessToken"];
  cift.ayarla({{"yol", "/api/auth/login"}, {"durum", 200},
               {"govde", nlohmann::json{{"status", "success"}, {"accessToken", erisim}}.dump()}, {"kalan", 1}});
  // `belge` is JSON text inside a JSON string, hence the double escaping. The reply has no device
  // token, which must not stop the sign-in.
  cift.ayarla({{"yol", "/api/vard/etkinlestir"}, {"durum", 200},
               {"govde", R"({"belge":"{\"firmaId\":\"f\",\"firma\":\"F\",\"cihaz\":\"c\"}","imza":"i"})"}});
  const auto r = hesap::giris("a@b.c", "pw", cihaz());
  ASSERT_TRUE(r) << r.error().mesaj;
  cift.bosalt();
  EXPECT_EQ(cift.sayi("/api/auth/logout"), 0u);
  const auto h = hesap::oku();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->jeton, std::nullopt);
  // The missing token is written as an explicit null, and it reads back as nullopt.
  EXPECT_EQ(nlohmann::json::parse(oku(ev.veri() / "hesap.json"))["jeton"], nullptr);
}

TEST_F(HesapGiris, HesapAcma) {
  // Both fields are trimmed before sending, and the body holds nothing besides them.
  ASSERT_TRUE(hesap::kayit(" Ayşe ", " a@b.c "));
  const auto g = cift.istek("/api/vard/kayit");
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)["govde"], (nlohmann::json{{"ad", "Ayşe"}, {"eposta", "a@b.c"}}));
  // On a refusal the service's own message becomes the error text.
  cift.ayarla({{"yol", "/api/vard/kayit"}, {"durum", 409}, {"govde", R"({"message":"Bu e-posta kayıtlı"})"}});
  EXPECT_EQ(hesap::kayit("Ayşe", "a@b.c").error().mesaj, "Bu e-posta kayıtlı");
}

}  // namespace
