// Conventions of every account-service call, against the double: the base address,
// error texts, JSON replies and HTTPS.
#include <gtest/gtest.h>

#include "destek/hesap_cifti.hpp"
#include "hesap/hesap.hpp"

using namespace pelovard;
using namespace pelovard::hesap;

namespace {

// Makes the double answer "/deneme" with the given status and body and returns the text a caller
// would show. The environment must already point at this double, whose base ends in "/api"; hence
// the longer path in the setting.
std::string hata_icin(destek::HesapCifti& cift, int durum, const std::string& govde) {
  cift.ayarla({{"yol", "/api/deneme"}, {"durum", durum}, {"govde", govde}});
  const auto r = hesap::istek("POST", "/deneme", {}, nullptr);
  // Cleared before either return, so that no row leaves its reply behind for the next one.
  cift.ayarla({{"temizle", true}});
  if (r) return "başarılı";
  return hesap::hata_metni(r.error());
}

TEST(HesapIstek, HataMetniTablosu) {
  destek::GeciciVeri ev;
  destek::HesapCifti cift;
  destek::Ortam o;
  cift.ortama_koy(o);
  struct Durum {
    int durum;
    std::string govde;
    std::string metin;
  };
  // A string in message is used as it stands, even when empty. Of an array only the first element
  // counts, so [1,"iki"] does not go on to "iki". Anything else, including text after the JSON,
  // gives the general text with the status. Errors begin at 400, so 399 is a success.
  const Durum durumlar[] = {
      {401, R"({"message":"Şifre yanlış"})", "Şifre yanlış"},
      {401, R"({"message":""})", ""},
      {401, R"({"message":["birinci","ikinci"]})", "birinci"},
      {401, R"({"message":[]})", "sunucu 401 döndü"},
      {401, R"({"message":[1,"iki"]})", "sunucu 401 döndü"},
      {401, R"({"message":5})", "sunucu 401 döndü"},
      {401, R"({"mesaj":"x"})", "sunucu 401 döndü"},
      {401, R"(["message"])", "sunucu 401 döndü"},
      {401, "<html><body>401</body></html>", "sunucu 401 döndü"},
      {500, "", "sunucu 500 döndü"},
      {404, R"({"message":"yok"} fazla)", "sunucu 404 döndü"},
      {399, R"({"message":"x"})", "başarılı"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(hata_icin(cift, d.durum, d.govde), d.metin) << d.durum << " " << d.govde;

  // Nobody listening: no reply at all.
  o.koy("PELOVARD_API", "http://127.0.0.1:1/api");
  // The address is read again for the call, so the change made in the environment after the table
  // takes effect at once.
  const auto r = hesap::istek("POST", "/deneme", {}, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(hesap::hata_metni(r.error()), "Pelo Vard sunucusuna ulaşılamadı");
}

TEST(HesapIstek, TemelAdres) {
  destek::Ortam o;
  o.koy("PELOVARD_API", std::nullopt);
  EXPECT_EQ(hesap::api_adresi(), "https://hesap.pelovard.net/api");
  // Set but empty is not the same as unset: the empty value is used and the default does not step
  // in.
  o.koy("PELOVARD_API", "");
  EXPECT_EQ(hesap::api_adresi(), "");
  // The byte 0xFF cannot occur in UTF-8, and a value that is not valid text counts as unset.
  o.koy("PELOVARD_API", "\xff");
  EXPECT_EQ(hesap::api_adresi(), "https://hesap.pelovard.net/api");

  // Plain concatenation: a base with a final slash gives a double slash.
  destek::HesapCifti cift;
  o.koy("PELOVARD_API", cift.api() + "/");
  (void)hesap::istek("GET", "/auth/login", {}, nullptr);
  const auto g = cift.istek("/api//auth/login");
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)["yontem"], "GET");
  // A null body pointer sends no body, not an empty JSON object.
  EXPECT_TRUE((*g)["govde"].is_null());
}

TEST(HesapIstek, JsonYanitiGerekirken) {
  destek::GeciciVeri ev;
  destek::HesapCifti cift;
  destek::Ortam o;
  cift.ortama_koy(o);
  const nlohmann::json govde = {{"b", 1}, {"a", "ş"}};
  cift.ayarla({{"yol", "/api/j"}, {"durum", 200}, {"govde", ""}});
  // The status is 200, so the call itself succeeds and only the reading of the empty body fails.
  const auto bos = hesap::json_istek("POST", "/j", {}, &govde);
  ASSERT_FALSE(bos);
  // The reading error, not the error-status text.
  EXPECT_NE(bos.error().mesaj.find("at line 1 column 1"), std::string::npos) << bos.error().mesaj;
  const auto g = cift.istek("/api/j");
  ASSERT_TRUE(g);
  // Compared as JSON values, so neither member order nor spacing matters.
  EXPECT_EQ((*g)["govde"], govde);
  EXPECT_EQ((*g)["basliklar"]["Content-Type"], "application/json");

  // 201 counts as success too, so the body is read. A repeated member is an error instead of the
  // last one winning; column 10 is the closing quote of the second "a".
  cift.ayarla({{"yol", "/api/j"}, {"durum", 201}, {"govde", R"({"a":1,"a":2})"}});
  const auto cift_anahtar = hesap::json_istek("POST", "/j", {}, &govde);
  ASSERT_FALSE(cift_anahtar);
  EXPECT_EQ(cift_anahtar.error().mesaj, "duplicate field `a` at line 1 column 10");
}

TEST(HesapIstek, HttpsTestSertifikasiyla) {
  destek::GeciciVeri ev;
  const auto tls = destek::test_sertifikasi(ev.dizin());
  ASSERT_TRUE(tls) << "openssl";
  // The double is started with the same address and password that the login below sends.
  destek::HesapCifti cift({"--kullanici", "a@b.c:pw"}, tls);
  destek::Ortam o;
  cift.ortama_koy(o);
  const nlohmann::json govde = {{"email", "a@b.c"}, {"password", "pw"}};
  const auto r = hesap::json_istek("POST", "/auth/login", {}, &govde);
  ASSERT_TRUE(r) << r.error().mesaj;
  EXPECT_EQ((*r)["status"], "success");

  // The same service without its root trusted is unreachable.
  o.koy("PELOVARD_API_SERTIFIKA", std::nullopt);
  // The service still runs at the same address, so trust is the only difference from the call that
  // succeeded. A refused certificate gives the same text as a server that is not there.
  const auto g = hesap::json_istek("POST", "/auth/login", {}, &govde);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().mesaj, "Pelo Vard sunucusuna ulaşılamadı");
}

}  // namespace
