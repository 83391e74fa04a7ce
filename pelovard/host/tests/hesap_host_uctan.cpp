// The account features against `pelovard host` as a process of its own and the account
// double: a computer linked through its permanent password by the viewer side in this
// process, the texts for each way the link can fail, the link dropped (and reported
// exactly once) after the host's permanent password changed, and a computer shared
// for viewing only or with full control.
#include "hesap_host_ortak.hpp"

namespace {

using namespace hesap_host_test;

const bool anahtar_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::sabit_anahtar('a'));

TEST_F(HesapHost, BagHostaDosyasiniBirakir) {
  kalici_belirle(kalici);
  const auto host = host_baslat();
  ASSERT_TRUE(host);
  ASSERT_TRUE(afis.kalici);
  const auto r = bagla(kalici);
  ASSERT_TRUE(r) << r.error().mesaj;

  const auto baslat = cift.istek("/api/vard/uzak-bagla/baslat");
  ASSERT_TRUE(baslat);
  EXPECT_EQ((*baslat)["govde"], (nlohmann::json{{"numara", afis.numara}}));
  const auto tamam = cift.istek("/api/vard/uzak-bagla");
  ASSERT_TRUE(tamam);
  EXPECT_EQ((*tamam)["imza"], "dogru") << tamam->dump();
  EXPECT_EQ((*tamam)["govde"]["ad"], "Uzak Masa");
  const std::string host_acik = (*tamam)["govde"]["hostAcik"];

  // The link lives only on the host, readable by its user alone.
  const auto dosya = evi.veri() / "uzak-bag.json";
  ASSERT_TRUE(fs::exists(dosya));
  EXPECT_EQ(destek::kip(dosya), 0600u);
  EXPECT_FALSE(fs::exists(ev.veri() / "uzak-bag.json"));
  const auto j = nlohmann::json::parse(destek::oku(dosya));
  EXPECT_EQ(j["firmaId"], "firma-1");
  EXPECT_EQ(j["cihaz"], host_acik);
  EXPECT_EQ(j["sahip"], "Deneme Kullanıcı 1");
  EXPECT_EQ(j["parmak"].get<std::string>().size(), 64u);
  // The password itself is never written there, only its fingerprint.
  EXPECT_EQ(destek::oku(dosya).find(std::string(kalici)), std::string::npos);
}

// Without a way to the computer the link says so instead of failing on an empty one.
TEST_F(HesapHost, CozucuOlmadanBagNedeniniSoyler) {
  const auto r =
      pelovard::hesap::uzak_baglama::bagla(acik, 271828182, kalici, "Uzak Masa", pelovard::hesap::uzak_baglama::Ayar{});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().mesaj.starts_with("Bilgisayara ulaşılamadı: ")) << r.error().mesaj;
}

// Every text a user can meet when linking a real host, and that none of them leaves a
// link behind on it.
TEST_F(HesapHost, HataMetinleri) {
  kalici_belirle(kalici);
  const auto host = host_baslat();
  ASSERT_TRUE(host);
  const auto dosya = evi.veri() / "uzak-bag.json";

  struct Durum {
    std::string ad;
    std::string sifre;                   // empty: the host's temporary password
    std::optional<nlohmann::json> ayar;  // how the double answers first
    std::string beklenen;
    bool kabul = true;  // the password was right: the host admitted the viewer
  };
  const std::string uzun_meydan(600, 'm');
  const std::vector<Durum> durumlar{
      {"temporary password", "", std::nullopt, std::string(pelovard::hesap::uzak_baglama::gecici_sifre_metni)},
      {"wrong password", "yanlış-şifre", std::nullopt, std::string(pelovard::hesap::uzak_baglama::kalici_hatali_metni),
       false},
      // A challenge the host will not sign: its refusal text reaches the viewer.
      {"oversized challenge", std::string(kalici),
       nlohmann::json{{"yol", "/api/vard/uzak-bagla/baslat"},
                      {"durum", 200},
                      {"govde", nlohmann::json{{"meydan", uzun_meydan}, {"firmaId", "firma-1"}, {"sahip", "S"}}.dump()},
                      {"kalan", 1}},
       "geçersiz istek"},
      // The service refuses the completion: its message.
      {"service refusal", std::string(kalici),
       nlohmann::json{
           {"yol", "/api/vard/uzak-bagla"}, {"durum", 403}, {"govde", R"({"message":"Yetkiniz yok"})"}, {"kalan", 1}},
       "Yetkiniz yok"},
      // A token the host will not store: the host's own text.
      {"token too short", std::string(kalici),
       nlohmann::json{{"yol", "/api/vard/uzak-bagla"}, {"durum", 200}, {"govde", R"({"jeton":"kisa"})"}, {"kalan", 1}},
       "geçersiz istek"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (d.ayar) cift.ayarla(*d.ayar);
    const auto r = bagla(d.sifre.empty() ? afis.sifre : d.sifre);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mesaj, d.beklenen);
    EXPECT_FALSE(fs::exists(dosya));
    cift.ayarla({{"temizle", true}});
    // An admitted viewer's session ends on the host a moment after the viewer returned;
    // one refused at the password was never admitted, so nothing ends there.
    if (d.kabul) {
      EXPECT_TRUE(bitti_bekle(*host));
    }
  }

  // The host cannot write its link: the viewer reads the host's reason.
  fs::create_directories(dosya);
  const auto r = bagla(kalici);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().mesaj.starts_with("Hesap bağı kaydedilemedi: ")) << r.error().mesaj;
  fs::remove(dosya);
  EXPECT_TRUE(bitti_bekle(*host));

  // After all of that the host still links.
  const auto son = bagla(kalici);
  ASSERT_TRUE(son) << son.error().mesaj;
  EXPECT_TRUE(fs::exists(dosya));
}

// A host restarted with the same password keeps its link; after the password changed,
// the next start drops it and exactly one report reaches the double, however many
// times the host starts afterwards.
TEST_F(HesapHost, SifreDegisinceBagBirKezDuser) {
  kalici_belirle(kalici);
  {
    const auto host = host_baslat();
    ASSERT_TRUE(host);
    const auto r = bagla(kalici);
    ASSERT_TRUE(r) << r.error().mesaj;
  }
  const auto dosya = evi.veri() / "uzak-bag.json";
  const auto bildirim = evi.veri() / "uzak-bag-dustu.json";
  ASSERT_TRUE(fs::exists(dosya));
  const auto tamam = cift.istek("/api/vard/uzak-bagla");
  ASSERT_TRUE(tamam);
  const std::string host_acik = (*tamam)["govde"]["hostAcik"];

  {
    const auto host = host_baslat();
    ASSERT_TRUE(host);
    EXPECT_EQ(dusme_sayisi(1500ms), 0u);
    EXPECT_TRUE(fs::exists(dosya));
  }

  kalici_belirle(yeni_kalici);
  {
    const auto host = host_baslat();
    ASSERT_TRUE(host);
    const auto dustu = cift.istek("/api/vard/uzak-bag-dustu", 10s);
    ASSERT_TRUE(dustu) << "no drop report";
    EXPECT_EQ((*dustu)["durum"], 200);
    EXPECT_EQ((*dustu)["dustu"], true) << dustu->dump();
    EXPECT_EQ((*dustu)["basliklar"].value("X-Vard-Cihaz", ""), host_acik) << dustu->dump();
    EXPECT_EQ(dusme_sayisi(1500ms), 1u);
  }
  EXPECT_FALSE(fs::exists(dosya));
  EXPECT_FALSE(fs::exists(bildirim));
  {
    const auto host = host_baslat();
    ASSERT_TRUE(host);
    EXPECT_EQ(dusme_sayisi(1500ms), 1u);
  }
  // The old password no longer opens the host; the new one links it again.
  {
    const auto host = host_baslat();
    ASSERT_TRUE(host);
    const auto r = bagla(kalici);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mesaj, pelovard::hesap::uzak_baglama::kalici_hatali_metni);
    EXPECT_EQ(r.error().son, cekirdek::OturumSonu::SifreYanlis);
    const auto yeni = bagla(yeni_kalici);
    ASSERT_TRUE(yeni) << yeni.error().mesaj;
    EXPECT_TRUE(fs::exists(dosya));
  }
}

TEST_F(PaylasilanHost, IzlemePaylasimiGirdiUygulamaz) {
  paylas(true);
  const auto v = izle();
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->bekle([](const auto&) { return true; }, 20s)) << "no picture";
  const auto t = cift.istek("/api/vard/bilet");
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)["tur"], "kisisel2");
  const auto satir = host->satir();
  ASSERT_TRUE(satir);
  EXPECT_TRUE(satir->starts_with("Bağlandı: ")) << *satir;
  EXPECT_EQ(girdi_gonder(*v), std::vector<std::string>{});
}

// Full control for comparison: the same input reaches the host's applier.
TEST_F(PaylasilanHost, TamPaylasimGirdiyiUygular) {
  paylas(false);
  const auto v = izle();
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->bekle([](const auto&) { return true; }, 20s)) << "no picture";
  const auto satirlar = girdi_gonder(*v);
  EXPECT_EQ(std::count(satirlar.begin(), satirlar.end(), "[sınama] girdi: Karakter('x')"), 6) << satirlar.size();
}

}  // namespace
