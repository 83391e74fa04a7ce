// The host's personal identity and account link: what is read from which file, what
// is cached, how the link is tied to the permanent password, and how a dropped link is
// reported to the account double exactly once.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "cekirdek/kimlik.hpp"
#include "destek/anahtar_deposu.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "hesap/kisisel.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

using namespace pelovard;
using namespace pelovard::hesap;
using namespace std::chrono_literals;

namespace {

const bool anahtar_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::sabit_anahtar('c'));

const cekirdek::kimlik::AcikAnahtar& host_acik() {
  static const auto k = cekirdek::kimlik::Kimlik::baytlardan(std::array<std::uint8_t, 32>{4, 4, 4});
  static const auto a = k.acik();
  return a;
}
std::string host_hex() { return kodlama::hex_yaz(host_acik()); }

const std::string belge =
    R"({"firmaId":"firma-9","firma":"F","kullanici":{"ad":"A","eposta":"a@b.c"},"cihaz":"baska-bir-cihaz"})";

class Kisisel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(anahtar_kuruldu);
    hesap::detay::kisisel_onbellek_bosalt();
  }
  void TearDown() override { hesap::detay::kisisel_onbellek_bosalt(); }
  std::filesystem::path yol(std::string_view ad) const { return ev.veri() / ad; }
  void giris(std::optional<std::string> jeton) { ASSERT_TRUE(hesap::kaydet({std::move(jeton), belge, "imza"})); }
  destek::GeciciVeri ev;
};

TEST_F(Kisisel, KimlikDosyadanYaDaHesaptan) {
  // Nobody signed in, no file.
  EXPECT_FALSE(hesap::kisisel_kimlik(host_acik()));
  // Signed in: the account's company, this host's key (not the document's), the token.
  giris("hesap-jetonu");
  EXPECT_EQ(hesap::kisisel_kimlik(host_acik()),
            (hesap::KisiselKimlik{"firma-9", host_hex(), "hesap-jetonu", std::nullopt}));
  // Signed in without a token: none.
  giris(std::nullopt);
  EXPECT_FALSE(hesap::kisisel_kimlik(host_acik()));
  // Signing out takes effect at once (nothing of the account was cached).
  giris("hesap-jetonu");
  ASSERT_TRUE(hesap::kisisel_kimlik(host_acik()));
  hesap::kaldir();
  EXPECT_FALSE(hesap::kisisel_kimlik(host_acik()));
}

TEST_F(Kisisel, KimlikDosyasiOnceGelirVeSaklanir) {
  struct Durum {
    std::string metin;
    std::optional<hesap::KisiselKimlik> beklenen;  // none: the account's is used instead
  };
  const hesap::KisiselKimlik hesaptan{"firma-9", host_hex(), "hesap-jetonu", std::nullopt};
  const std::vector<Durum> durumlar{
      {R"({"firmaId":"f","cihaz":"c","jeton":"j","windowsKullanici":"ali","fazla":1})",
       hesap::KisiselKimlik{"f", "c", "j", "ali"}},
      {R"(["f","c","j",null])", hesap::KisiselKimlik{"f", "c", "j", std::nullopt}},
      {R"({"firmaId":"f","cihaz":"c","jeton":")" + hesap::jeton_koru("gizli") + R"("})",
       hesap::KisiselKimlik{"f", "c", "gizli", std::nullopt}},
      {R"({"firmaId":"f","cihaz":"c"})", hesaptan},
      {R"({"firmaId":"f","firmaId":"g","cihaz":"c","jeton":"j"})", hesaptan},
      {R"({"firmaId":"f","cihaz":"c","jeton":5})", hesaptan},
      {"bozuk", hesaptan},
  };
  giris("hesap-jetonu");
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.metin);
    hesap::detay::kisisel_onbellek_bosalt();
    destek::yaz(yol("kisisel.json"), d.metin);
    EXPECT_EQ(hesap::kisisel_kimlik(host_acik()), d.beklenen);
  }
  // A token that does not unprotect here: no identity, even though an account is in.
  hesap::detay::kisisel_onbellek_bosalt();
  destek::yaz(yol("kisisel.json"), R"({"firmaId":"f","cihaz":"c","jeton":"dp1:AAAA"})");
  EXPECT_FALSE(hesap::kisisel_kimlik(host_acik()));

  // Once read, the file's identity stays for the life of the process.
  hesap::detay::kisisel_onbellek_bosalt();
  destek::yaz(yol("kisisel.json"), R"({"firmaId":"f","cihaz":"c","jeton":"j"})");
  ASSERT_TRUE(hesap::kisisel_kimlik(host_acik()));
  std::filesystem::remove(yol("kisisel.json"));
  hesap::kaldir();
  EXPECT_EQ(hesap::kisisel_kimlik(host_acik()), (hesap::KisiselKimlik{"f", "c", "j", std::nullopt}));
}

TEST(KisiselGecerli, ServiceAnswers) {
  destek::GeciciVeri ev;
  destek::HesapCifti cift;
  destek::Ortam ortam;
  cift.ortama_koy(ortam);
  const cekirdek::oturum::KisiselOturum paylasimli{std::string("p-1"), host_acik()};
  struct Durum {
    int durum;
    std::string govde;
    std::optional<bool> beklenen;
  };
  const std::vector<Durum> durumlar{
      {200, R"({"gecerli":true})", true},   {200, R"({"gecerli":false})", false},
      {401, R"({"message":"x"})", false},   {403, "", false},
      {500, R"({"gecerli":true})", std::nullopt}, {404, "", std::nullopt},
      {200, R"({"gecerli":"true"})", std::nullopt}, {200, "<html>", std::nullopt},
      {200, R"({"gecerli":true,"gecerli":false})", std::nullopt}, {200, "[true]", std::nullopt},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.govde + " " + std::to_string(d.durum));
    cift.ayarla({{"yol", "/api/vard/kisisel-gecerli"}, {"durum", d.durum}, {"govde", d.govde}, {"kalan", 1}});
    EXPECT_EQ(hesap::kisisel_gecerli_kimlikle("cihaz-1", "jeton-1", paylasimli), d.beklenen);
    const auto g = cift.istek("/api/vard/kisisel-gecerli");
    ASSERT_TRUE(g);
    EXPECT_EQ((*g)["basliklar"]["X-Vard-Cihaz"], "cihaz-1");
    EXPECT_EQ((*g)["basliklar"]["X-Vard-Jeton"], "jeton-1");
    EXPECT_EQ((*g)["govde"], (nlohmann::json{{"paylasimId", "p-1"}, {"bakan", host_hex()}}));
  }
  // The owner's own session has no share id: null goes out. The double knows no such
  // device, and its 401 reads as "end the session".
  EXPECT_EQ(hesap::kisisel_gecerli_kimlikle("cihaz-1", "jeton-1", {std::nullopt, host_acik()}), false);
  const auto g = cift.istek("/api/vard/kisisel-gecerli");
  ASSERT_TRUE(g);
  EXPECT_TRUE((*g)["govde"]["paylasimId"].is_null());
  // No service at all: no answer.
  ortam.koy("PELOVARD_API", "http://127.0.0.1:9/api");
  EXPECT_EQ(hesap::kisisel_gecerli_kimlikle("c", "j", paylasimli), std::nullopt);
}

class UzakBagDosyasi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(anahtar_kuruldu);
    cift.ortama_koy(ortam);
  }
  std::filesystem::path yol(std::string_view ad) const { return ev.veri() / ad; }
  hesap::UzakBag bag(std::string_view sifre) const {
    return {"firma-1", host_hex(), std::string(32, 'j'), "Deneme Kullanıcı 1", hesap::kalici_parmak(sifre)};
  }
  destek::GeciciVeri ev;
  destek::HesapCifti cift;
  destek::Ortam ortam;
};

TEST_F(UzakBagDosyasi, KisaVeKorunmusSaklanirGeriOkunur) {
  // The fingerprint, as an outside hash computes it over the label and the password.
  const auto py = destek::calistir({destek::sistem_python, "-c",
                                    "import sys,hashlib;print(hashlib.sha256(b'pelovard-kalici-parmak-v1'+"
                                    "sys.argv[1].encode()).hexdigest())",
                                    "kalıcı şifre"});
  EXPECT_EQ(hesap::kalici_parmak("kalıcı şifre") + "\n", py.cikti);

  ASSERT_TRUE(hesap::uzak_bag_ayarla(bag("kalıcı şifre")));
  const auto metin = destek::oku(yol("uzak-bag.json"));
  const auto j = nlohmann::ordered_json::parse(metin);
  EXPECT_EQ(metin, j.dump());  // compact
  std::vector<std::string> anahtarlar;
  for (const auto& [k, v] : j.items()) anahtarlar.push_back(k);
  EXPECT_EQ(anahtarlar, (std::vector<std::string>{"firmaId", "cihaz", "jeton", "sahip", "parmak"}));
  EXPECT_TRUE(j["jeton"].get<std::string>().starts_with("dp1:"));
  EXPECT_EQ(metin.find(std::string(32, 'j')), std::string::npos);
  EXPECT_EQ(destek::kip(yol("uzak-bag.json")), 0600u);

  EXPECT_EQ(hesap::uzak_bag("kalıcı şifre"), bag("kalıcı şifre"));
  // A token that does not unprotect: no link, and the file stays.
  auto bozuk = nlohmann::ordered_json::parse(metin);
  bozuk["jeton"] = "dp1:AAAA";
  destek::yaz(yol("uzak-bag.json"), bozuk.dump());
  EXPECT_FALSE(hesap::uzak_bag("kalıcı şifre"));
  EXPECT_TRUE(std::filesystem::exists(yol("uzak-bag.json")));
  // Files that do not read stay untouched too, whatever the password.
  for (const auto* m : {"", "{}", R"(["a","b","c","d"])", "bozuk"}) {
    destek::yaz(yol("uzak-bag.json"), m);
    EXPECT_FALSE(hesap::uzak_bag(std::nullopt));
    EXPECT_EQ(destek::oku(yol("uzak-bag.json")), m);
  }
  // A write that cannot happen is reported, and nothing else changes.
  std::filesystem::remove(yol("uzak-bag.json"));
  std::filesystem::create_directories(yol("uzak-bag.json") / "engel");
  const auto r = hesap::uzak_bag_ayarla(bag("x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().mesaj.starts_with("Hesap bağı kaydedilemedi: ")) << r.error().mesaj;
}

// A changed or removed permanent password drops the link at its next reading: the file
// becomes the notice, one report reaches the service (also when two threads report at
// the same moment), and the notice goes.
TEST_F(UzakBagDosyasi, DusenBagBirKezBildirilir) {
  for (const auto& yeni : {std::optional<std::string>("yeni şifre"), std::optional<std::string>()}) {
    SCOPED_TRACE(yeni.value_or("(yok)"));
    ASSERT_TRUE(hesap::uzak_bag_ayarla(bag("eski şifre")));
    cift.bosalt(100ms);
    const auto once = cift.sayi("/api/vard/uzak-bag-dustu");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(hesap::uzak_bag(yeni));
    EXPECT_TRUE(hesap::uzak_bag_dustu_var());
    {
      // The host's link task and a second reporter at the same moment.
      std::jthread ikinci([] { hesap::uzak_bag_dustu_bildir(); });
      hesap::uzak_bag_dustu_bildir();
    }
    EXPECT_FALSE(hesap::uzak_bag_dustu_var());
    EXPECT_FALSE(std::filesystem::exists(yol("uzak-bag.json")));
    const auto g = cift.istek("/api/vard/uzak-bag-dustu");
    ASSERT_TRUE(g);
    EXPECT_EQ((*g)["basliklar"]["X-Vard-Cihaz"], host_hex());
    EXPECT_EQ((*g)["basliklar"]["X-Vard-Jeton"], std::string(32, 'j'));
    EXPECT_FALSE((*g).contains("govde_ham"));
    EXPECT_TRUE((*g)["govde"].is_null());
    EXPECT_FALSE(std::filesystem::exists(yol("uzak-bag-dustu.json")));
    hesap::uzak_bag_dustu_bildir();
    cift.bosalt(500ms);
    EXPECT_EQ(cift.sayi("/api/vard/uzak-bag-dustu"), once + 1);
    const auto hata = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hata, "uzak hesap bağı düştü (kalıcı şifre değişti); paylaşımlar kaldırıldı\n");
    // A second reading finds nothing to drop.
    EXPECT_FALSE(hesap::uzak_bag(yeni));
  }
}

TEST_F(UzakBagDosyasi, BasarisizBildirimSonrayaSaklanir) {
  ASSERT_TRUE(hesap::uzak_bag_ayarla(bag("eski")));
  std::filesystem::rename(yol("uzak-bag.json"), yol("uzak-bag-dustu.json"));
  cift.ayarla({{"yol", "/api/vard/uzak-bag-dustu"}, {"durum", 500}, {"govde", R"({"message":"bakımda"})"}, {"kalan", 1}});
  testing::internal::CaptureStderr();
  hesap::uzak_bag_dustu_bildir();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "uzak bağ düştü bildirimi gönderilemedi (sonra yeniden denenecek): bakımda\n");
  EXPECT_TRUE(std::filesystem::exists(yol("uzak-bag-dustu.json")));
  // The next attempt (next host start) goes through; the double refuses the unknown
  // token with 401, which also settles it.
  testing::internal::CaptureStderr();
  hesap::uzak_bag_dustu_bildir();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "uzak hesap bağı düştü (kalıcı şifre değişti); paylaşımlar kaldırıldı\n");
  EXPECT_FALSE(std::filesystem::exists(yol("uzak-bag-dustu.json")));

  // A notice whose token cannot be unprotected is deleted without a request; one that
  // does not parse stays.
  cift.bosalt(100ms);
  const auto once = cift.sayi("/api/vard/uzak-bag-dustu");
  destek::yaz(yol("uzak-bag-dustu.json"), R"({"firmaId":"f","cihaz":"c","jeton":"dp1:AAAA","sahip":"s","parmak":"p"})");
  hesap::uzak_bag_dustu_bildir();
  EXPECT_FALSE(std::filesystem::exists(yol("uzak-bag-dustu.json")));
  destek::yaz(yol("uzak-bag-dustu.json"), "{");
  hesap::uzak_bag_dustu_bildir();
  EXPECT_EQ(destek::oku(yol("uzak-bag-dustu.json")), "{");
  cift.bosalt(300ms);
  EXPECT_EQ(cift.sayi("/api/vard/uzak-bag-dustu"), once);
}

}  // namespace
