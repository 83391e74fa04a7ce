// The company book client against the account-service double. Books are built and
// read back by defter_cift.py (python3-argon2 and python3-nacl), so what the client
// seals must open in an independent implementation, and what the double holds must be
// opaque to it.
#include <gtest/gtest.h>

#include <algorithm>

#include "cekirdek/kimlik.hpp"
#include "defter/ad.hpp"
#include "defter/istemci.hpp"
#include "defter/yerel.hpp"
#include "destek/defter_cifti.hpp"
#include "hesap/giris.hpp"
#include "temel/kodlama_metin.hpp"

using namespace pelovard;
using defter::Istemci;
using Js = nlohmann::json;

namespace {

const cekirdek::kimlik::Kimlik& kimlik() {
  static const auto k = cekirdek::kimlik::Kimlik::baytlardan(std::array<std::uint8_t, 32>{4, 2});
  return k;
}

defter::kasa::Anahtar hex_anahtar(const Js& j) {
  return *kodlama::hex_coz_sabit<32>(j.get<std::string>());
}

defter::KayitIcerik icerik(std::string ad, std::string adres, defter::Tur tur = defter::Tur::Vard) {
  defter::KayitIcerik c;
  c.tur = tur;
  c.ad = std::move(ad);
  c.adres = std::move(adres);
  return c;
}

std::vector<std::string> adlar(const defter::Defter& d) {
  std::vector<std::string> v;
  for (const auto& g : d.gruplar) v.push_back(g.ad.value_or("<kilitli>"));
  v.push_back("|");
  for (const auto& k : d.kayitlar) v.push_back(k.icerik.ad);
  return v;
}

class DefterIstemci : public ::testing::Test {
 protected:
  // The double starts with the book the fixture made (or, with `bos`, one without vault).
  void basla(bool bos = false, const std::function<void(Js&)>& degistir = {}) {
    if (bos) {
      destek::defter_betik({"bos", dosya.string()});
    } else {
      fikstur = destek::defter_kur(dosya);
    }
    if (degistir) {
      auto d = destek::durum_oku(dosya);
      degistir(d);
      destek::yaz(dosya, d.dump());
    }
    cift.emplace(std::vector<std::string>{"--defter", dosya.string()});
    cift->ortama_koy(ortam);
    const auto g = hesap::giris("a@b.c", "pw", {kimlik().acik(), "masa-1", std::nullopt});
    ASSERT_TRUE(g) << g.error().mesaj;
    auto i = Istemci::yeni(kimlik().acik());
    ASSERT_TRUE(i);
    ist = std::move(*i);
    const auto y = ist.yukle();
    ASSERT_TRUE(y) << y.error().mesaj;
  }
  std::string kasa_sifresi() const { return fikstur["kasa_sifresi"]; }
  std::string sube() const { return "g-ozel:" + fikstur["sube_sifresi"].get<std::string>(); }
  std::size_t istek_sayisi(const std::string& yol) {
    cift->bosalt(std::chrono::milliseconds(200));
    return cift->sayi(yol);
  }
  std::vector<Js> istekler(const std::string& yol) {
    cift->bosalt(std::chrono::milliseconds(200));
    std::vector<Js> v;
    for (const auto& g : cift->gunluk) {
      if (g.value("olay", "") == "istek" && g.value("yol", "") == yol) v.push_back(g);
    }
    return v;
  }
  std::string anahtar_dosyasi() const { return destek::oku(ev.veri() / "defter-anahtarlari.bin"); }

  destek::GeciciVeri ev;
  std::filesystem::path dosya = ev.dizin() / "defter.json";
  Js fikstur;
  std::optional<destek::HesapCifti> cift;
  destek::Ortam ortam;
  Istemci ist;
};

TEST(DefterIstemciYeni, GirisVeJetonOlmadanYok) {
  destek::GeciciVeri ev;
  EXPECT_FALSE(Istemci::yeni(kimlik().acik()));
  // An account record without a device token is not signed in either.
  destek::yaz(ev.veri() / "hesap.json",
              R"({"jeton":null,"belge":"{\"firmaId\":\"f\",\"firma\":\"F\",\"kullanici\":null,\"cihaz\":\"c\"}","imza":"x"})");
  EXPECT_FALSE(Istemci::yeni(kimlik().acik()));
}

// Opening: locked until the vault password, private branch locked until its own.
TEST_F(DefterIstemci, AcilisVeKilitler) {
  ASSERT_NO_FATAL_FAILURE(basla());
  auto d = ist.ac();
  EXPECT_EQ(d.kasa, (defter::KasaDurumu{true, true, false}));
  // Shared entries are counted as locked; the private branch's entry is not counted.
  EXPECT_EQ(d.kilitli, 3u);
  EXPECT_EQ(adlar(d), (std::vector<std::string>{"<kilitli>", "<kilitli>", "|"}));
  EXPECT_EQ(ist.firma().error().mesaj, "Adres defterini açmak için kasa şifresini girin");

  // The password's spaces belong to it.
  EXPECT_EQ(ist.kasa_ac("kasa şifresi 1").error().mesaj, "Kasa şifresi yanlış");
  EXPECT_EQ(anahtar_dosyasi(), "");
  ASSERT_TRUE(ist.kasa_ac(kasa_sifresi()));
  d = ist.ac();
  EXPECT_EQ(d.kasa, (defter::KasaDurumu{true, true, true}));
  EXPECT_EQ(d.kilitli, 0u);
  // The unnamed private branch sorts first; names compare without case.
  EXPECT_EQ(adlar(d), (std::vector<std::string>{"<kilitli>", "merkez", "|", "Depo", "Kasa 1", "sunucu"}));
  ASSERT_EQ(d.etiketler.size(), 2u);
  EXPECT_EQ(d.etiketler[1], (defter::Etiket{"Kritik", defter::Renk::Kirmizi}));
  EXPECT_EQ(d.kayitlar[0].icerik.sifre, "gizli-ssh");
  EXPECT_EQ(d.grup_adi(d.kayitlar[0].grup_id), "merkez");
  EXPECT_EQ(ist.kayit_kaydet(std::nullopt, "g-ozel", icerik("x", "1")).error().mesaj,
            "Bu şube kilitli; şube şifresini girin");
  EXPECT_EQ(istek_sayisi("/api/vard/defter/kayit"), 0u);

  EXPECT_EQ(ist.grup_ac("g-ozel", kasa_sifresi()).error().mesaj, "Şube şifresi yanlış");
  EXPECT_EQ(ist.grup_ac("g-ortak", "x").error().mesaj, "Bu şube özel değil");
  EXPECT_EQ(ist.grup_ac("yok", "x").error().mesaj, "Şube bulunamadı");
  ASSERT_TRUE(ist.grup_ac("g-ozel", fikstur["sube_sifresi"].get<std::string>()));
  d = ist.ac();
  EXPECT_EQ(adlar(d), (std::vector<std::string>{"merkez", "Muhasebe", "|", "Bordro 0", "Depo", "Kasa 1", "sunucu"}));
  EXPECT_TRUE(d.gruplar[1].ozel);
  EXPECT_EQ(d.gruplar[1].anahtar_surumu, 5);

  // The store at another version than the service's: locked again, nothing opened.
  ist.ham->kasa->keyVersion = 4;
  d = ist.ac();
  EXPECT_FALSE(d.kasa.acik);
  EXPECT_EQ(ist.firma().error().mesaj, "Adres defterini açmak için kasa şifresini girin");
  ist.ham->kasa->keyVersion = 3;

  // Blobs that do not open under their key are counted; equal names keep the service's
  // order (stable); a branch id no branch has falls back to the company key.
  const auto firma = hex_anahtar(fikstur["firma"]);
  ist.ham->kayitlar[0].blob = ist.ham->kayitlar[1].blob.substr(4) + "AAAA";
  ist.ham->kayitlar.push_back({"ikiz-1", std::nullopt, defter::kasa::kilitle_json(firma, icerik("İkiz", "1"))});
  ist.ham->kayitlar.push_back({"ikiz-2", "bilinmeyen", defter::kasa::kilitle_json(firma, icerik("ikiz", "2"))});
  ist.ham->kayitlar.push_back({"ikiz-3", std::nullopt, defter::kasa::kilitle_json(firma, icerik("İkiz", "3"))});
  d = ist.ac();
  EXPECT_EQ(d.kilitli, 1u);
  std::vector<std::string> ikizler;
  for (const auto& k : d.kayitlar) {
    if (k.id.starts_with("ikiz")) ikizler.push_back(k.id);
  }
  // "İ" lower-cases to "i" and a combining dot, after plain "i".
  EXPECT_EQ(ikizler, (std::vector<std::string>{"ikiz-2", "ikiz-1", "ikiz-3"}));
}

TEST_F(DefterIstemci, KasasizDefter) {
  ASSERT_NO_FATAL_FAILURE(basla(true, [](Js& d) {
    d["gruplar"] = Js::array({{{"id", "g"}, {"blob", "AAAA"}, {"keyVersion", 1}, {"ozel", nullptr}}});
    d["kayitlar"] = Js::array({{{"id", "k"}, {"groupId", nullptr}, {"blob", "AAAA"}}});
  }));
  const auto d = ist.ac();
  EXPECT_EQ(d.kasa, (defter::KasaDurumu{false, true, false}));
  EXPECT_EQ(d.kilitli, 1u);
  EXPECT_FALSE(d.gruplar.at(0).ad);
  EXPECT_TRUE(d.etiketler.empty());
  EXPECT_EQ(ist.firma().error().mesaj, "Adres defteri kasası kurulmadı");
  EXPECT_EQ(ist.kasa_ac("herhangi bir şifre").error().mesaj, "Adres defteri kasası kurulmadı");
}

// Entries, branches and passwords saved into the book open in Python under the company key.
TEST_F(DefterIstemci, KayitVeSubeKaydi) {
  ASSERT_NO_FATAL_FAILURE(basla());
  ASSERT_TRUE(ist.kasa_ac(kasa_sifresi()));
  ASSERT_TRUE(ist.kayit_kaydet(std::nullopt, std::nullopt, icerik("Masa", "Masa.Ofis")));
  const auto kayit = istekler("/api/vard/defter/kayit").at(0)["govde"];
  EXPECT_TRUE(kayit["groupId"].is_null());
  EXPECT_FALSE(kayit.contains("id"));
  EXPECT_EQ(kayit["keyVersion"], 3);
  const auto sube_id = ist.grup_kaydet(std::nullopt, "  Yeni Şube \t");
  ASSERT_TRUE(sube_id) << sube_id.error().mesaj;
  ASSERT_TRUE(ist.yukle());

  // Which entry a saved connection password goes into.
  struct Durum {
    std::string hedef, ad;
    bool yeni;
    std::string ad_sonra;  // the entry's name afterwards
  };
  const Durum durumlar[] = {
      {"123456789", "", false, "Kasa 1"},             // the same number written in groups
      {"  MASA.ofis ", "", false, "Masa"},            // ASCII case ignored
      {"10.0.0.5", "Sunucu", true, "Sunucu"},         // only an RDP entry has it
      {"  depo.example ", "", true, "  depo.example "},  // SSH: a new entry named as typed
  };
  for (const auto& d : durumlar) {
    const auto r = ist.sifre_kaydet(d.hedef, d.ad, "şifre " + d.hedef);
    ASSERT_TRUE(r) << d.hedef << ": " << r.error().mesaj;
    EXPECT_EQ(*r, d.yeni) << d.hedef;
  }
  const auto acik = destek::defter_ac(dosya, kasa_sifresi(), {sube()});
  EXPECT_EQ(acik["gruplar"][*sube_id]["ad"], "Yeni Şube");
  std::map<std::string, Js> ada_gore;
  for (const auto& [id, k] : acik["kayitlar"].items()) ada_gore[k["ad"]] = k;
  EXPECT_EQ(ada_gore["Kasa 1"]["sifre"], "şifre 123456789");
  EXPECT_EQ(ada_gore["Kasa 1"]["etiketler"], Js::array({"Kritik", "a\"b"}));  // the rest kept
  EXPECT_EQ(ada_gore["Masa"]["sifre"], "şifre   MASA.ofis ");
  EXPECT_EQ(ada_gore["Sunucu"]["adres"], "10.0.0.5");
  EXPECT_EQ(ada_gore["  depo.example "]["adres"], "depo.example");
  EXPECT_EQ(ada_gore["Depo"]["sifre"], "gizli-ssh");
  EXPECT_TRUE(acik["acilmayan"].empty()) << acik.dump();
}

// Texts beyond the opened book's bounds (an 8 KiB note, a 1000-letter name)
// are cut when the book is opened; the stored entry keeps them, also when a password
// is saved into it.
TEST_F(DefterIstemci, UzunMetinlerAcilirkenSinirlanir) {
  ASSERT_NO_FATAL_FAILURE(basla());
  ASSERT_TRUE(ist.kasa_ac(kasa_sifresi()));
  std::string ad;
  for (int i = 0; i < 1000; ++i) ad += "ş";
  auto c = icerik(ad, "987654321");
  c.not_ = std::string(8 << 10, 'n');
  const auto kaydedildi = ist.kayit_kaydet(std::nullopt, std::nullopt, c);
  ASSERT_TRUE(kaydedildi) << kaydedildi.error().mesaj;
  ASSERT_TRUE(ist.yukle());
  const auto d = ist.ac();
  const auto it = std::find_if(d.kayitlar.begin(), d.kayitlar.end(),
                               [](const auto& k) { return k.icerik.adres == "987654321"; });
  ASSERT_NE(it, d.kayitlar.end());
  const auto& k = it->icerik;
  EXPECT_EQ(k.ad, ad.substr(0, 255 * 2) + "…");
  ASSERT_TRUE(k.not_);
  EXPECT_LE(k.not_->size(), defter::azami_not);
  EXPECT_TRUE(k.not_->ends_with("…"));

  ASSERT_TRUE(ist.sifre_kaydet("987654321", "", "yeni"));
  const auto acik = destek::defter_ac(dosya, kasa_sifresi(), {sube()});
  bool bulundu = false;
  for (const auto& [id, e] : acik["kayitlar"].items()) {
    if (e["adres"] != "987654321") continue;
    bulundu = true;
    EXPECT_EQ(e["sifre"], "yeni");
    EXPECT_EQ(e["ad"], ad);
    EXPECT_EQ(e["not"].get<std::string>().size(), 8u << 10);
  }
  EXPECT_TRUE(bulundu);
}

// Ids in a path stay one segment: none can reach another route.
TEST_F(DefterIstemci, YoldakiIdTekParca) {
  ASSERT_NO_FATAL_FAILURE(basla());
  for (const char* id : {"../grup/g-ortak", "..", "k-1?x=1", "k-1#"}) {
    const auto r = ist.kayit_sil(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().mesaj, "Kayıt bulunamadı") << id;
  }
  const auto d = destek::durum_oku(dosya);
  EXPECT_EQ(d["gruplar"].size(), 2u);
  EXPECT_EQ(d["kayitlar"].size(), 4u);
  ASSERT_TRUE(ist.kayit_sil("k-1"));
  EXPECT_EQ(destek::durum_oku(dosya)["kayitlar"].size(), 3u);
  EXPECT_EQ(istekler("/api/vard/defter/kayit/..%2Fgrup%2Fg-ortak").size(), 1u);
  EXPECT_EQ(ist.grup_sil("g-ortak/../g-ozel").error().mesaj, "Şube bulunamadı");
  EXPECT_EQ(destek::durum_oku(dosya)["gruplar"].size(), 2u);

  // An alias registered by this device resolves to it.
  const auto ad = ist.ad_ver("  Ofis ", 123456789);
  ASSERT_TRUE(ad) << ad.error().mesaj;
  EXPECT_EQ(*ad, "ofis@firma-1");
  EXPECT_EQ(istekler("/api/vard/ad").at(0)["govde"]["ad"], "Ofis");
  const auto coz = defter::ad_coz("OFIS@firma-1");
  ASSERT_TRUE(coz) << coz.error().mesaj;
  EXPECT_EQ(coz->first, 123456789u);
  EXPECT_EQ(coz->second, kimlik().acik());
}

TEST_F(DefterIstemci, TopluEkleme) {
  ASSERT_NO_FATAL_FAILURE(basla());
  ASSERT_TRUE(ist.kasa_ac(kasa_sifresi()));
  std::vector<defter::CsvSatiri> satirlar;
  for (int i = 0; i < 1201; ++i) satirlar.emplace_back("", icerik(fmt::format("pc {}", i), std::to_string(i)));
  const auto n = ist.toplu_ekle(satirlar);
  ASSERT_TRUE(n) << n.error().mesaj;
  EXPECT_EQ(*n, 1201u);
  std::vector<std::size_t> parcalar;
  for (const auto& g : istekler("/api/vard/defter/kayitlar")) parcalar.push_back(g["govde"]["kayitlar"].size());
  EXPECT_EQ(parcalar, (std::vector<std::size_t>{500, 500, 201}));
  EXPECT_EQ(ist.ac().kayitlar.size(), 3u + 1201u);  // the private branch stays locked
}

// Rows of a private branch are sealed under its key, not under the company key that
// every member holds; branch names that differ in case and spaces are one branch.
TEST_F(DefterIstemci, TopluEklemeSubeleri) {
  ASSERT_NO_FATAL_FAILURE(basla());
  ASSERT_TRUE(ist.kasa_ac(kasa_sifresi()));
  ASSERT_TRUE(ist.grup_ac("g-ozel", fikstur["sube_sifresi"].get<std::string>()));
  ASSERT_TRUE(ist.yukle());
  const std::vector<defter::CsvSatiri> satirlar = {
      {"Yeni Şube", icerik("y1", "1")},    {" yeni şube ", icerik("y2", "2")}, {"YENI ŞUBE", icerik("y3", "3")},
      {" muhasebe", icerik("gizli 1", "4")}, {"", icerik("dış", "5")},        {"MUHASEBE", icerik("gizli 2", "6")},
      {"Merkez", icerik("m1", "7")},
  };
  const auto n = ist.toplu_ekle(satirlar);
  ASSERT_TRUE(n) << n.error().mesaj;
  EXPECT_EQ(*n, 7u);
  EXPECT_EQ(istekler("/api/vard/defter/grup").size(), 1u);
  const auto toplu = istekler("/api/vard/defter/kayitlar");
  ASSERT_EQ(toplu.size(), 2u);
  EXPECT_EQ(toplu[0]["govde"]["keyVersion"], 3);
  EXPECT_EQ(toplu[0]["govde"]["kayitlar"].size(), 5u);
  EXPECT_EQ(toplu[1]["govde"]["keyVersion"], 5);
  EXPECT_EQ(toplu[1]["govde"]["kayitlar"].size(), 2u);

  // With the company password alone the private rows stay closed; with the branch's they open.
  const auto uye = destek::defter_ac(dosya, kasa_sifresi());
  const auto sahip = destek::defter_ac(dosya, kasa_sifresi(), {sube()});
  std::vector<std::string> uyenin, sahibin;
  for (const auto& [_, k] : uye["kayitlar"].items()) uyenin.push_back(k["ad"]);
  for (const auto& [_, k] : sahip["kayitlar"].items()) sahibin.push_back(k["ad"]);
  EXPECT_EQ(std::ranges::count(uyenin, std::string("gizli 1")) + std::ranges::count(uyenin, std::string("gizli 2")), 0);
  EXPECT_EQ(std::ranges::count(sahibin, std::string("gizli 1")) + std::ranges::count(sahibin, std::string("gizli 2")), 2);
  EXPECT_TRUE(sahip["acilmayan"].empty());
  const auto d = ist.ac();
  for (const auto& k : d.kayitlar) {
    if (k.icerik.ad.starts_with("gizli")) {
      EXPECT_EQ(k.grup_id, "g-ozel");
    }
    if (k.icerik.ad == "m1") {
      EXPECT_EQ(k.grup_id, "g-ortak");
    }
    if (k.icerik.ad == "dış") {
      EXPECT_FALSE(k.grup_id);
    }
  }

  // A chunk whose reply does not say how many were added counts as none.
  cift->ayarla({{"yol", "/api/vard/defter/kayitlar"}, {"durum", 200}, {"govde", "{}"}, {"kalan", 1}});
  const auto sifir = ist.toplu_ekle({{"", icerik("z", "9")}});
  ASSERT_TRUE(sifir) << sifir.error().mesaj;
  EXPECT_EQ(*sifir, 0u);
}

// What the double refuses, as a real service would.
TEST_F(DefterIstemci, CiftinReddettikleri) {
  ASSERT_NO_FATAL_FAILURE(basla());
  auto istek = [&](const char* yontem, const char* yol, Js govde) {
    const auto r = ist.json(yontem, yol, &govde);
    return r ? std::string("kabul") : r.error().mesaj;
  };
  Js satirlar = Js::array();
  for (int i = 0; i < 501; ++i) satirlar.push_back({{"groupId", nullptr}, {"blob", "AAAA"}});
  EXPECT_EQ(istek("POST", "defter/kayitlar", {{"keyVersion", 3}, {"kayitlar", satirlar}}),
            "Bir istekte en çok 500 kayıt gönderilebilir");
  satirlar.erase(satirlar.begin());
  EXPECT_EQ(istek("POST", "defter/kayitlar", {{"keyVersion", 3}, {"kayitlar", satirlar}}), "kabul");
  EXPECT_EQ(istek("POST", "defter/kayitlar",
                  {{"keyVersion", 3}, {"kayitlar", Js::array({{{"groupId", "g-ozel"}, {"blob", "AAAA"}}})}}),
            "Anahtar sürümü uymuyor (3, beklenen 5)");
  EXPECT_EQ(istek("POST", "defter/kayit", {{"groupId", nullptr}, {"blob", "AAAA"}, {"keyVersion", 2}}),
            "Anahtar sürümü uymuyor (2, beklenen 3)");
  const Js baslik = {{"salt", "AAAA"}, {"kdf", {{"m", 8}, {"t", 1}, {"p", 1}}}, {"wrappedKey", "AAAA"},
                       {"metaBlob", "AAAA"}};
  Js eski = baslik;
  eski.update({{"oncekiSurum", 2}, {"gruplar", Js::array()}, {"kayitlar", Js::array()}});
  EXPECT_EQ(istek("PUT", "defter/kasa", eski), "Kasa bu arada değişti; defteri yeniden yükleyin");
  Js eksik = baslik;
  eksik.update({{"oncekiSurum", 3}, {"gruplar", Js::array({{{"id", "g-ortak"}, {"blob", "B"}}})},
                {"kayitlar", Js::array({{{"id", "k-1"}, {"blob", "B"}}})}});
  EXPECT_EQ(istek("PUT", "defter/kasa", eksik), "Yeniden şifrelenmemiş ya da fazladan kayıt var");
  EXPECT_EQ(destek::durum_oku(dosya)["kasa"]["keyVersion"], 3);
}

TEST_F(DefterIstemci, IlkKasaKurulumu) {
  ASSERT_NO_FATAL_FAILURE(basla(true));
  EXPECT_EQ(ist.kasa_kur("123456789").error().mesaj, "Kasa şifresi en az 10 karakter olmalı");
  // Characters count, not bytes: nine two-byte letters are too few, ten are enough.
  EXPECT_EQ(ist.kasa_kur("çğışöüÇĞİ").error().mesaj, "Kasa şifresi en az 10 karakter olmalı");
  EXPECT_EQ(istek_sayisi("/api/vard/defter/kasa"), 0u);
  ASSERT_TRUE(ist.kasa_kur("çğışöüÇĞİŞ"));
  EXPECT_EQ(istek_sayisi("/api/vard/defter/kasa"), 1u);
  const auto d = ist.ac();
  EXPECT_EQ(d.kasa, (defter::KasaDurumu{true, true, true}));
  EXPECT_EQ(d.etiketler, defter::varsayilan_etiketler());
  const auto govde = istekler("/api/vard/defter/kasa").at(0)["govde"];
  std::vector<std::string> uyeler;
  for (const auto& [ad, _] : govde.items()) uyeler.push_back(ad);
  EXPECT_EQ(uyeler, (std::vector<std::string>{"kdf", "metaBlob", "salt", "wrappedKey"}));
  EXPECT_EQ(govde["kdf"], Js({{"m", 65536}, {"t", 3}, {"p", 1}}));
  const auto acik = destek::defter_ac(dosya, "çğışöüÇĞİŞ");
  EXPECT_EQ(acik["meta"]["etiketler"].size(), 4u);
  EXPECT_EQ(acik["meta"]["etiketler"][3], Js({{"ad", "Bakımda"}, {"renk", "Sari"}}));
}

// A password change re-seals every shared name, entry and the tags under a new key that
// opens in Python; the private branch keeps its own key.
TEST_F(DefterIstemci, KasaSifresiDegisir) {
  ASSERT_NO_FATAL_FAILURE(basla());
  EXPECT_EQ(ist.kasa_kur("yeni kasa şifresi").error().mesaj, "Kasa şifresini değiştirmek için önce kasayı açın");
  EXPECT_EQ(istek_sayisi("/api/vard/defter/kasa"), 0u);
  ASSERT_TRUE(ist.kasa_ac(kasa_sifresi()));
  const auto once = destek::durum_oku(dosya);
  ASSERT_TRUE(ist.kasa_kur("yeni kasa şifresi"));
  const auto govde = istekler("/api/vard/defter/kasa").at(0)["govde"];
  EXPECT_EQ(govde["oncekiSurum"], 3);
  EXPECT_EQ(govde["gruplar"].size(), 1u);
  EXPECT_EQ(govde["kayitlar"].size(), 3u);

  const auto sonra = destek::durum_oku(dosya);
  EXPECT_EQ(sonra["kasa"]["keyVersion"], 4);
  EXPECT_NE(sonra["kasa"]["metaBlob"], once["kasa"]["metaBlob"]);
  for (std::size_t i = 0; i < once["kayitlar"].size(); ++i) {
    const bool ozel = once["kayitlar"][i]["groupId"] == "g-ozel";
    EXPECT_EQ(sonra["kayitlar"][i]["blob"] == once["kayitlar"][i]["blob"], ozel) << i;
  }
  EXPECT_NE(sonra["gruplar"][0]["blob"], once["gruplar"][0]["blob"]);
  EXPECT_EQ(sonra["gruplar"][1], once["gruplar"][1]);

  const auto yeni = destek::defter_ac(dosya, "yeni kasa şifresi", {sube()});
  EXPECT_TRUE(yeni["acilmayan"].empty()) << yeni.dump();
  EXPECT_EQ(yeni["kayitlar"].size(), 4u);
  EXPECT_EQ(yeni["meta"]["etiketler"].size(), 2u);
  EXPECT_EQ(yeni["gruplar"]["g-ortak"]["ad"], "merkez");
  const auto eski = destek::defter_ac(dosya, kasa_sifresi());
  EXPECT_EQ(eski["acilmayan"].at(0), "kasa");
  const auto d = ist.ac();
  EXPECT_TRUE(d.kasa.acik);
  EXPECT_EQ(d.kilitli, 0u);
  EXPECT_EQ(d.kayitlar.size(), 3u);
}

// A change that fails half-way leaves the service and this computer at the old key.
TEST_F(DefterIstemci, YarimKalanDegisiklik) {
  ASSERT_NO_FATAL_FAILURE(basla());
  ASSERT_TRUE(ist.kasa_ac(kasa_sifresi()));
  const auto durum = destek::oku(dosya);
  const auto anahtarlar = anahtar_dosyasi();

  cift->ayarla({{"yol", "/api/vard/defter/kasa"}, {"durum", 500}, {"govde", R"({"message":"iç hata"})"}, {"kalan", 1}});
  EXPECT_EQ(ist.kasa_kur("yeni kasa şifresi").error().mesaj, "iç hata");
  cift->ayarla({{"yol", "/api/vard/defter/kasa"}, {"durum", 200}, {"govde", "{}"}, {"kalan", 1}});
  EXPECT_EQ(ist.kasa_kur("yeni kasa şifresi").error().mesaj, "beklenmeyen yanıt");
  // One entry that no longer opens stops the change before anything is sent.
  auto bozuk = ist;
  bozuk.ham->kayitlar[1].blob = bozuk.ham->kayitlar[3].blob;  // sealed under the private key
  EXPECT_EQ(bozuk.kasa_kur("yeni kasa şifresi").error().mesaj, defter::kasa::acilamadi_metni);
  EXPECT_EQ(istek_sayisi("/api/vard/defter/kasa"), 2u);

  EXPECT_EQ(destek::oku(dosya), durum);
  EXPECT_EQ(anahtar_dosyasi(), anahtarlar);
  const auto acik = destek::defter_ac(dosya, kasa_sifresi(), {sube()});
  EXPECT_TRUE(acik["acilmayan"].empty()) << acik.dump();
  const auto d = ist.ac();
  EXPECT_TRUE(d.kasa.acik);
  EXPECT_EQ(d.kayitlar.size(), 3u);
}

TEST_F(DefterIstemci, OzelSubeler) {
  ASSERT_NO_FATAL_FAILURE(basla());
  ASSERT_TRUE(ist.kasa_ac(kasa_sifresi()));
  EXPECT_EQ(ist.grup_kasa_degistir("g-ozel", "başka bir şifre", {}).error().mesaj,
            "Bu şube kilitli; şube şifresini girin");

  const auto id = ist.ozel_grup_ekle("  Gizli  ", "gizli şube şifresi", {"kullanici-2"});
  ASSERT_TRUE(id) << id.error().mesaj;
  const auto ekle = istekler("/api/vard/defter/grup").at(0)["govde"];
  EXPECT_EQ(ekle["keyVersion"], 1);
  EXPECT_EQ(ekle["ozel"]["kisiler"], Js::array({"kullanici-2"}));
  ASSERT_TRUE(ist.yukle());
  auto d = ist.ac();
  const auto gizli = std::ranges::find_if(d.gruplar, [&](const defter::Grup& g) { return g.id == *id; });
  ASSERT_NE(gizli, d.gruplar.end());
  EXPECT_EQ(gizli->ad, "Gizli");
  EXPECT_TRUE(gizli->ozel);
  EXPECT_EQ(destek::defter_ac(dosya, kasa_sifresi(), {*id + ":gizli şube şifresi"})["gruplar"][*id]["ad"], "Gizli");

  // A shared branch made private: its name and entries go under the new branch key,
  // at the company key's version plus one.
  ASSERT_TRUE(ist.grup_kasa_degistir("g-ortak", "ortak şube şifresi", {"kullanici-1"}));
  const auto degis = istekler("/api/vard/defter/grup/g-ortak/kasa").at(0)["govde"];
  EXPECT_EQ(degis["oncekiSurum"], 3);
  EXPECT_EQ(degis["kayitlar"].size(), 2u);
  const auto uye = destek::defter_ac(dosya, kasa_sifresi());
  for (const char* x : {"g-ortak", "k-2", "k-3"}) {
    EXPECT_NE(std::ranges::find(uye["acilmayan"], x), uye["acilmayan"].end()) << x;
  }
  const auto sahip = destek::defter_ac(dosya, kasa_sifresi(), {"g-ortak:ortak şube şifresi"});
  EXPECT_EQ(sahip["gruplar"]["g-ortak"]["ad"], "merkez");
  EXPECT_EQ(sahip["kayitlar"]["k-3"]["ad"], "Depo");
  ASSERT_TRUE(ist.yukle());
  d = ist.ac();
  EXPECT_EQ(d.grup_adi("g-ortak"), "merkez");
  EXPECT_EQ(std::ranges::find_if(d.gruplar, [](const auto& g) { return g.id == "g-ortak"; })->anahtar_surumu, 4);

  // A reply without a version: the stored key gets the old version plus one.
  cift->ayarla({{"yol", "/api/vard/defter/grup/g-ortak/kasa"}, {"durum", 200}, {"govde", "{}"}, {"kalan", 1}});
  ASSERT_TRUE(ist.grup_kasa_degistir("g-ortak", "üçüncü şube şifresi", {}));
  EXPECT_EQ(defter::anahtarlar_oku("firma-1").gruplar.at("g-ortak").first, 5);
}

TEST_F(DefterIstemci, MdmVeKisiler) {
  ASSERT_NO_FATAL_FAILURE(basla(false, [](Js& d) {
    d["mdm"] = Js::array({
        {{"numara", 123456789}, {"ad", "zaten var"}, {"lokasyon", "A"}},  // "123 456 789" in the book
        {{"numara", 555666777}, {"ad", "Yeni"}},
        {{"numara", 1}, {"ad", 5}, {"lokasyon", ""}},
        {{"numara", -1}},
        {{"numara", "2"}},
        {{"numara", 4294967296}},
        {{"numara", 3}, {"lokasyon", 7}},
        "ne ki",
    });
  }));
  ASSERT_TRUE(ist.kasa_ac(kasa_sifresi()));
  const auto m = ist.mdm_bilgisayarlari();
  ASSERT_TRUE(m) << m.error().mesaj;
  EXPECT_EQ(m->second, 8u);
  ASSERT_EQ(m->first.size(), 3u);
  EXPECT_EQ(m->first[0].first, "Pelo MDM");
  EXPECT_EQ(m->first[0].second, icerik("Yeni", "555666777"));
  EXPECT_EQ(m->first[1].first, "");
  EXPECT_EQ(m->first[1].second, icerik("", "1"));
  EXPECT_EQ(m->first[2].first, "Pelo MDM");

  const auto k = ist.kisiler();
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, (std::vector<defter::Kisi>{{"kullanici-1", "Deneme Kullanıcı 1", true}, {"kullanici-2", "Öbür", false}}));
  cift->ayarla({{"yol", "/api/vard/defter/kisiler"}, {"durum", 200}, {"govde", R"({"id":"x"})"}, {"kalan", 1}});
  EXPECT_EQ(ist.kisiler()->size(), 0u);
  cift->ayarla({{"yol", "/api/vard/defter/kayit/x"}, {"durum", 200}, {"govde", ""}, {"kalan", 1}});
  EXPECT_NE(ist.kayit_sil("x").error().mesaj.find("at line"), std::string::npos);
}

// Whatever the client does, the service holds nothing it could read.
TEST_F(DefterIstemci, CiftIcerikGormez) {
  ASSERT_NO_FATAL_FAILURE(basla());
  ASSERT_TRUE(ist.kasa_ac(kasa_sifresi()));
  ASSERT_TRUE(ist.grup_ac("g-ozel", fikstur["sube_sifresi"].get<std::string>()));
  ASSERT_TRUE(ist.kayit_kaydet(std::nullopt, "g-ozel", [] {
    auto c = icerik("Maaş Sunucusu", "maas.ic");
    c.sifre = "bordro-sifresi";
    return c;
  }()));
  ASSERT_TRUE(ist.toplu_ekle({{"Gizli Şube Adı", icerik("Toplu Kayıt", "toplu.ic")}}));
  ASSERT_TRUE(ist.kasa_kur("yeni kasa şifresi"));
  cift->bosalt();
  std::string gorulen = destek::oku(dosya);
  for (const auto& g : cift->gunluk) gorulen += g.dump(-1, ' ', false, Js::error_handler_t::replace);
  for (const std::string& gizli : std::vector<std::string>{"Maaş Sunucusu", "maas.ic", "bordro-sifresi", "Toplu Kayıt", "toplu.ic",
                                  "Gizli Şube Adı", "Muhasebe", "merkez", "Kasa 1", "gizli-ssh", "yeni kasa şifresi",
                                  "kasa şifresi 1", fikstur["firma"].get<std::string>()}) {
    EXPECT_EQ(gorulen.find(gizli), std::string::npos) << gizli;
    EXPECT_EQ(gorulen.find(Js(gizli).dump(-1, ' ', true)), std::string::npos) << gizli;
  }
  // Every blob is a sealed text: nonce, at least one byte, tag.
  const auto d = destek::durum_oku(dosya);
  for (const auto& k : d["kayitlar"]) {
    const auto b = kodlama::base64_coz(k["blob"].get<std::string>());
    ASSERT_TRUE(b);
    EXPECT_GT(b->size(), 40u);
  }
}

}  // namespace
