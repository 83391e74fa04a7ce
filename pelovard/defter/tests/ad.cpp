// Alias resolution against the account-service double: what the request looks like
// (one path segment, no credentials) and how every reply shape is read.
#include <gtest/gtest.h>

#include "defter/ad.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "temel/kodlama_metin.hpp"

using namespace pelovard;

namespace {

const std::string k_hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

class DefterAd : public ::testing::Test {
 protected:
  static std::vector<std::string> secenek(const std::filesystem::path& dosya) {
    // Aliases as the service keeps them (lower case), each with the reply it gives.
    nlohmann::json adlar = {
        {"ofis@firma", {{"numara", 123456789}, {"acik", k_hex}}},
        {"a/b?c#d%e", {{"numara", 1}, {"acik", k_hex}}},
        {".", {{"numara", 2}, {"acik", k_hex}}},
        {"..", {{"numara", 3}, {"acik", k_hex}}},
        {"çağ@i\xcc\x87" "stanbul", {{"numara", 4}, {"acik", k_hex}}},
        {"buyuk", {{"numara", 4294967295u}, {"acik", "00112233445566778899AABBCCDDEEFF00112233445566778899AabbccddEEFF"}}},
        {"kisa", {{"numara", 5}, {"acik", k_hex.substr(0, 62)}}},
        {"uzun", {{"numara", 5}, {"acik", k_hex + "00"}}},
        {"tek", {{"numara", 5}, {"acik", k_hex.substr(0, 63)}}},
        {"hexdegil", {{"numara", 5}, {"acik", "zz" + k_hex.substr(2)}}},
        {"metin-numara", {{"numara", "123456789"}, {"acik", k_hex}}},
        {"eksi", {{"numara", -1}, {"acik", k_hex}}},
        {"kesirli", {{"numara", 5.5}, {"acik", k_hex}}},
        {"tasan", {{"numara", 4294967296u}, {"acik", k_hex}}},
        {"aciksiz", {{"numara", 5}}},
        {"acik-sayi", {{"numara", 5}, {"acik", 5}}},
        {"dizi", nlohmann::json::array({5, k_hex})},
    };
    destek::yaz(dosya, nlohmann::json({{"adlar", adlar}}).dump());
    return {"--defter", dosya.string()};
  }

  void SetUp() override { cift.ortama_koy(ortam); }

  destek::GeciciVeri ev;
  destek::HesapCifti cift{secenek(ev.dizin() / "defter.json")};
  destek::Ortam ortam;
};

TEST_F(DefterAd, TekParcaHalindeCozulur) {
  const auto k = *kodlama::hex_coz_sabit<32>(k_hex);
  struct Durum {
    std::string yazilan;
    std::string yol;  // as it reached the service
    std::string ad;   // the segment the service decoded
    std::uint32_t numara;
  };
  const Durum durumlar[] = {
      {"  Ofis@FIRMA \t", "/api/vard/ad/ofis@firma", "ofis@firma", 123456789},
      // None of these may leave the segment: not to another route, not into a query.
      {"a/b?c#d%e", "/api/vard/ad/a%2Fb%3Fc%23d%25e", "a/b?c#d%e", 1},
      {".", "/api/vard/ad/%2E", ".", 2},
      {"..", "/api/vard/ad/%2E%2E", "..", 3},
      // General lower-casing: "İ" keeps its dot as a combining mark.
      {"ÇAĞ@İSTANBUL", "/api/vard/ad/%C3%A7a%C4%9F@i%CC%87stanbul", "çağ@i\xcc\x87" "stanbul", 4},
  };
  for (const auto& d : durumlar) {
    const auto r = defter::ad_coz(d.yazilan);
    ASSERT_TRUE(r) << d.yazilan << ": " << r.error().mesaj;
    EXPECT_EQ(r->first, d.numara) << d.yazilan;
    EXPECT_EQ(r->second, k) << d.yazilan;
    const auto istek = cift.istek(d.yol);
    ASSERT_TRUE(istek) << d.yazilan;
    EXPECT_EQ((*istek)["yontem"], "GET");
    EXPECT_EQ((*istek)["ad"], d.ad);
    EXPECT_TRUE((*istek)["govde"].empty()) << istek->dump();
    // Anyone may resolve an alias: the device's credentials stay at home.
    for (const auto& [ad, _] : (*istek)["basliklar"].items()) {
      EXPECT_FALSE(ad.starts_with("X-Vard") || ad.starts_with("x-vard")) << ad;
    }
  }
}

TEST_F(DefterAd, YanitBicimleri) {
  const auto buyuk = defter::ad_coz("buyuk");  // upper-case hex digits, the largest number
  ASSERT_TRUE(buyuk) << buyuk.error().mesaj;
  EXPECT_EQ(buyuk->first, 4294967295u);
  EXPECT_EQ(kodlama::hex_yaz(buyuk->second), k_hex);

  for (const char* ad : {"kisa", "uzun", "tek", "hexdegil", "metin-numara", "eksi", "kesirli", "tasan", "aciksiz",
                         "acik-sayi", "dizi"}) {
    const auto r = defter::ad_coz(ad);
    ASSERT_FALSE(r) << ad;
    EXPECT_EQ(r.error().mesaj, "beklenmeyen yanıt") << ad;
  }

  const auto yok = defter::ad_coz("bilinmeyen");
  ASSERT_FALSE(yok);
  EXPECT_EQ(yok.error().mesaj, "Takma ad bulunamadı");

  cift.ayarla({{"yol", "/api/vard/ad/html"}, {"durum", 200}, {"govde", "<html></html>"}});
  const auto html = defter::ad_coz("html");
  ASSERT_FALSE(html);
  EXPECT_NE(html.error().mesaj.find("at line 1 column"), std::string::npos) << html.error().mesaj;

  const auto bos = defter::ad_coz(" \t ");
  ASSERT_FALSE(bos);
  EXPECT_EQ(bos.error().mesaj, "takma ad boş");
  cift.bosalt();
  EXPECT_EQ(cift.sayi("/api/vard/ad/"), 0u);

  ortam.koy("PELOVARD_API", "http://127.0.0.1:1/api");
  const auto ulasilamadi = defter::ad_coz("ofis@firma");
  ASSERT_FALSE(ulasilamadi);
  EXPECT_EQ(ulasilamadi.error().mesaj, "Pelo Vard sunucusuna ulaşılamadı");
}

}  // namespace
