// The settings page without a window: the working copy (dirty, clean, "Vazgeç"),
// saving and its failures, the relaunch, the sections while signed out, the company
// policy's locks, the cached file reads, the toggle's travel, start at login, the
// theme cards and the version texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/sayfalar/ayar_sayfasi.hpp"
#include "destek/basliksiz_arayuz.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/surec.hpp"

using namespace pelovard::arayuz;
namespace ayar = pelovard::arayuz::ayar_sayfasi;
using pelovard::host::ayarlar::Ayarlar;

namespace {

bool var(const KareSonucu& k, std::string_view metin) {
  return destek::bul(k, metin) != nullptr;
}
bool iceren(const KareSonucu& k, std::string_view parca) {
  for (const auto& y : k.yazilar)
    if (y.metin.find(parca) != std::string::npos) return true;
  return false;
}

pelovard::hesap::Hesap hesap(bool kullanici) {
  pelovard::hesap::Hesap h;
  h.belge.firma_id = "f1";
  h.belge.firma = "Örnek A.Ş.";
  if (kullanici) h.belge.kullanici = pelovard::hesap::Kullanici{"Ayşe Kaya", "ayse@ornek.com"};
  return h;
}

// The page in a private home, drawn alone in a window tall enough for every section.
struct Sayfa : destek::BasliksizArayuz {
  std::vector<Eylem> eylemler;
  int yeniden = 0;
  std::optional<std::string> yeniden_hatasi;
  int denetim = 0;
  KareSonucu son;

  Sayfa() : BasliksizArayuz(Tercih::Acik, {1200, 1400}) {
    kur(Dis{});
    a->gorunum = Gorunum::AyarSayfasi{};
    auto& y = ayar::yerel(*a);
    y.yeniden_ac = [this] {
      ++yeniden;
      return yeniden_hatasi;
    };
    y.guncellemeleri_denetle = [this](Arayuz&) { ++denetim; };
  }
  void ciz(Kit& k) {
    std::vector<Eylem> ey;
    ayar::ciz(*a, k, Renkler::yap(k.koyu()), ey);
    std::move(ey.begin(), ey.end(), std::back_inserter(eylemler));
  }
  KareSonucu kare() {
    return son = h.kare([this](Kit& k) { ciz(k); });
  }
  // Clicks the text drawn in the last frame; the frame after the release.
  KareSonucu tikla(std::string_view metin) {
    // Two frames first: the layout of the last edit, and the sizes baked since.
    kare();
    kare();
    const CizilenYazi* y = destek::bul(son, metin);
    EXPECT_NE(y, nullptr) << "çizilmedi: " << metin;
    if (!y) return son;
    return son = h.tikla(ImVec2{y->konum.x + 2, y->konum.y + 4}, [this](Kit& k) { ciz(k); });
  }
  void bolum(std::string_view baslik) {
    kare();
    tikla(baslik);
    kare();
  }
  // The toggle of the row titled `baslik`: the only widget at the card's right end on
  // that row, found by moving the pointer down the row.
  std::optional<ImVec2> anahtar_yeri(std::string_view baslik) {
    kare();
    const CizilenYazi* y = destek::bul(son, baslik);
    if (!y) return std::nullopt;
    const ImVec2 b = y->konum;
    const float x = b.x - 16 + 760 - 16 - 20;
    for (float dy = 0; dy < 48; dy += 2) {
      const ImVec2 p{x, b.y + dy};
      h.fare(p);
      kare();
      kare();
      if (ImGui::GetCurrentContext()->HoveredId != 0) return ImVec2{p.x, p.y + 4};
    }
    return std::nullopt;
  }
  void anahtara_tikla(std::string_view baslik) {
    const auto p = anahtar_yeri(baslik);
    ASSERT_TRUE(p) << "anahtar yok: " << baslik;
    son = h.tikla(*p, [this](Kit& k) { ciz(k); });
    h.fare({0, 0});
    kare();
  }
};

}  // namespace

TEST(AyarSayfasi, TaslakKirlenirTemizlenirVazgecHepsiniGeriAlir) {
  Sayfa s;
  s.kare();
  s.kare();
  EXPECT_TRUE(var(s.son, "Güvenlik"));
  EXPECT_FALSE(iceren(s.son, "Kaydedilmemiş değişiklik var."));
  EXPECT_FALSE(s.a->ayar_taslagi);

  s.tikla("8");
  ASSERT_TRUE(s.a->ayar_taslagi);
  EXPECT_EQ(s.a->ayar_taslagi->sifre_uzunlugu, 8u);
  s.kare();
  EXPECT_TRUE(iceren(s.son, "Kaydedilmemiş değişiklik var."));
  EXPECT_EQ(destek::bul(s.son, "8")->aile, Aile::Kalin);  // the chosen option is bold

  // Back to the saved value: clean again, the banner goes.
  s.tikla("6 karakter");
  EXPECT_FALSE(s.a->ayar_taslagi);
  s.kare();
  EXPECT_FALSE(iceren(s.son, "Kaydedilmemiş değişiklik var."));

  // Edits in two sections survive switching; "Vazgeç" drops all of them.
  s.tikla("8");
  s.tikla("1 gün");
  s.bolum("Gelen bağlantılar");
  s.anahtara_tikla("Pano paylaşımı");
  ASSERT_TRUE(s.a->ayar_taslagi);
  Ayarlar beklenen;
  beklenen.sifre_uzunlugu = 8;
  beklenen.sifre_omru_dk = 1440;
  beklenen.pano = false;
  EXPECT_EQ(*s.a->ayar_taslagi, beklenen);
  s.tikla("Vazgeç");
  EXPECT_FALSE(s.a->ayar_taslagi);
  s.bolum("Güvenlik");
  EXPECT_EQ(destek::bul(s.son, "6 karakter")->aile, Aile::Kalin);
  EXPECT_EQ(destek::bul(s.son, "1 saat")->aile, Aile::Kalin);
  EXPECT_EQ(s.yeniden, 0);
  EXPECT_FALSE(std::filesystem::exists(s.veri() / "ayarlar.json"));
}

TEST(AyarSayfasi, SecenekTablosuKayitliDegeriSecer) {
  struct Durum {
    const char* dosya;
    std::vector<const char*> kalin;  // bold options among the two choices
  };
  const Durum durumlar[] = {
      {R"({"sifre_uzunlugu": 10, "sifre_omru_dk": 0})", {"10", "Hiç"}},
      {R"({"sifre_uzunlugu": 12, "sifre_omru_dk": 30})", {}},  // no option matches: none chosen
      {"bozuk", {"6 karakter", "1 saat"}},                     // unreadable: the defaults
  };
  for (const auto& d : durumlar) {
    Sayfa s;
    destek::yaz(s.veri() / "ayarlar.json", d.dosya);
    s.kare();
    std::vector<std::string> kalin;
    for (const char* m : {"6 karakter", "8", "10", "15 dk", "1 saat", "1 gün", "Hiç"})
      if (destek::bul(s.son, m) && destek::bul(s.son, m)->aile == Aile::Kalin) kalin.push_back(m);
    EXPECT_EQ(kalin, std::vector<std::string>(d.kalin.begin(), d.kalin.end())) << d.dosya;
    EXPECT_FALSE(s.a->ayar_taslagi) << d.dosya;
  }
}

TEST(AyarSayfasi, KaydetDosyayiYazarVeYenidenAcar) {
  Sayfa s;
  destek::yaz(s.veri() / "ayarlar.json", R"({"onay": true})");
  s.kare();
  s.tikla("10");
  s.kare();
  s.tikla("Değişiklikleri kaydet");
  EXPECT_EQ(s.yeniden, 1);
  Ayarlar beklenen;
  beklenen.onay = true;
  beklenen.sifre_uzunlugu = 10;
  EXPECT_EQ(destek::oku(s.veri() / "ayarlar.json"), pelovard::host::ayarlar::metne(beklenen));
  EXPECT_FALSE(s.a->bildirimler.hata);
  // What is saved is clean from the next frame on.
  s.kare();
  EXPECT_FALSE(s.a->ayar_taslagi);
  EXPECT_FALSE(iceren(s.son, "Kaydedilmemiş değişiklik var."));
}

TEST(AyarSayfasi, KaydedilemeyenAyarGosterilirBasariSayilmaz) {
  Sayfa s;
  // A folder where the file should be: the rename over it fails.
  destek::yaz(s.veri() / "ayarlar.json" / "engel", "x");
  s.kare();
  s.tikla("8");
  s.kare();
  s.tikla("Değişiklikleri kaydet");
  EXPECT_EQ(s.yeniden, 0);
  ASSERT_TRUE(s.a->bildirimler.hata);
  EXPECT_TRUE(s.a->bildirimler.hata->starts_with("Ayarlar kaydedilemedi: ")) << *s.a->bildirimler.hata;
  ASSERT_TRUE(s.a->ayar_taslagi);
  EXPECT_EQ(s.a->ayar_taslagi->sifre_uzunlugu, 8u);
  s.kare();
  EXPECT_TRUE(var(s.son, "Değişiklikleri kaydet"));
  EXPECT_TRUE(var(s.son, "Vazgeç"));

  // Saved, but the new run could not be started: said so.
  std::filesystem::remove_all(s.veri() / "ayarlar.json");
  s.a->bildirimler.hata.reset();
  s.yeniden_hatasi = "Permission denied";
  s.kare();
  s.tikla("Değişiklikleri kaydet");
  EXPECT_EQ(s.yeniden, 1);
  EXPECT_EQ(s.a->bildirimler.hata, "Pelo Vard yeniden açılamadı: Permission denied");
  EXPECT_TRUE(std::filesystem::is_regular_file(s.veri() / "ayarlar.json"));
}

TEST(AyarSayfasi, HizmetBeklenirkenDonerVeSureDolunacaYenidenAcar) {
  Sayfa s;
  s.kare();
  s.tikla("8");
  s.a->ayar_gonderildi = AnSaat::now() - std::chrono::milliseconds(1000);
  s.kare();
  EXPECT_EQ(s.yeniden, 0);
  EXPECT_TRUE(iceren(s.son, "Kaydedilmemiş değişiklik var."));
  EXPECT_FALSE(var(s.son, "Değişiklikleri kaydet"));  // only the spinner
  EXPECT_FALSE(var(s.son, "Vazgeç"));
  EXPECT_LE(s.son.yeniden_sonra, 0.2);
  s.a->ayar_gonderildi = AnSaat::now() - std::chrono::milliseconds(1600);
  s.kare();
  EXPECT_EQ(s.yeniden, 1);
}

TEST(AyarSayfasi, OturumKapaliykenHesapBolumuYokSecimSifiraDoner) {
  Sayfa s;
  s.a->hesap = hesap(true);
  s.kare();
  EXPECT_TRUE(var(s.son, "Hesap"));
  s.bolum("Hesap");
  EXPECT_EQ(ayar::BOLUMLER[5].baslik, "Hesap");
  const CizilenYazi* baslik = nullptr;
  for (const auto& y : s.son.yazilar)
    if (y.boyut == 22 && y.metin != "Ayarlar") baslik = &y;
  ASSERT_NE(baslik, nullptr);
  EXPECT_EQ(baslik->metin, "Hesap");
  EXPECT_TRUE(var(s.son, "Çıkış yap"));

  // Signing out while "Hesap" is shown: the next frame shows "Güvenlik", and stores it.
  s.a->hesap.reset();
  s.kare();
  std::vector<std::string> liste;
  for (const auto& y : s.son.yazilar)
    if (y.boyut == 13.5f && y.konum.x < 300) liste.push_back(y.metin);
  EXPECT_EQ(liste,
            (std::vector<std::string>{"Güvenlik", "Gelen bağlantılar", "Başlangıç", "Kimlik", "Görünüm", "Hakkında"}));
  EXPECT_TRUE(var(s.son, "Kalıcı şifre"));
  s.a->hesap = hesap(true);
  s.kare();
  EXPECT_TRUE(var(s.son, "Kalıcı şifre"));
  EXPECT_FALSE(var(s.son, "Çıkış yap"));
  // "Hakkında" keeps index 6 without the account.
  s.a->hesap.reset();
  s.bolum("Hakkında");
  EXPECT_TRUE(var(s.son, "Pelo Vard 0.1.0 · yapı 1794833280"));
}

TEST(AyarSayfasi, FirmaPolitikasiKilitler) {
  struct Durum {
    const char* mdm;
    const char* satir;        // the locked row, or none
    const char* aciklama;     // its description while locked
    bool tiklaninca_degisir;  // whether a click still edits the working copy
  };
  const Durum durumlar[] = {
      {R"({"firmaId": "f", "onay": true})", "Bağlanırken onay iste", "Firmanızın Pelo MDM politikası açık tutuyor.",
       false},
      {R"({"firmaId": "f", "pano": false})", "Pano paylaşımı", "Firmanızın Pelo MDM politikası kapalı tutuyor.", false},
      {R"({"firmaId": "f", "dosya": false})", "Dosya aktarımı ve dosya yöneticisi",
       "Firmanızın Pelo MDM politikası kapalı tutuyor.", false},
      {R"({"firmaId": "f", "onay": false, "pano": true, "dosya": true})", nullptr, nullptr, true},
      {R"({"firmaId": "", "onay": true})", nullptr, nullptr, true},  // no company: no policy
  };
  for (const auto& d : durumlar) {
    Sayfa s;
    const auto ortak = s.ev.dizin() / "ortak";
    destek::yaz(ortak / "mdm.json", d.mdm);
    ::setenv("PELOVARD_ORTAK", ortak.c_str(), 1);
    const char* satir = d.satir ? d.satir : "Bağlanırken onay iste";
    const bool ikinci = std::string_view(satir) != "Bağlanırken onay iste";
    if (ikinci) s.bolum("Gelen bağlantılar");
    s.kare();
    const CizilenYazi* baslik = destek::bul(s.son, satir);
    ASSERT_NE(baslik, nullptr) << d.mdm;
    const CizilenYazi* rozet = destek::bul(s.son, "Firmanız yönetiyor");
    if (d.satir) {
      ASSERT_NE(rozet, nullptr) << d.mdm;
      EXPECT_GT(rozet->konum.x, baslik->konum.x);  // after the title, on its line
      EXPECT_NEAR(rozet->konum.y, baslik->konum.y, 4);
      EXPECT_TRUE(var(s.son, d.aciklama)) << d.mdm;
    } else {
      EXPECT_EQ(rozet, nullptr) << d.mdm;
    }
    s.anahtara_tikla(satir);
    EXPECT_EQ(s.a->ayar_taslagi.has_value(), d.tiklaninca_degisir) << d.mdm;
    ::unsetenv("PELOVARD_ORTAK");
  }
}

TEST(AyarSayfasi, KilitliAlanKaydedinceTaslaktakiDegeriniKorur) {
  Sayfa s;
  const auto ortak = s.ev.dizin() / "ortak";
  destek::yaz(ortak / "mdm.json", R"({"firmaId": "f", "onay": true, "pano": false})");
  ::setenv("PELOVARD_ORTAK", ortak.c_str(), 1);
  s.kare();
  s.tikla("8");
  s.kare();
  s.tikla("Değişiklikleri kaydet");
  ::unsetenv("PELOVARD_ORTAK");
  Ayarlar beklenen;
  beklenen.sifre_uzunlugu = 8;  // onay stays off and pano on: the policy is applied by the host
  EXPECT_EQ(destek::oku(s.veri() / "ayarlar.json"), pelovard::host::ayarlar::metne(beklenen));
}

TEST(AyarSayfasi, DosyaOkumalariOnbellektenGelir) {
  Sayfa s;
  auto& y = ayar::yerel(*s.a);
  int ayar_okuma = 0, mdm_okuma = 0, sifre_okuma = 0, ad_okuma = 0;
  const auto sifre_dosyasi = s.veri() / "kayitli-sifreler.bin";
  y.ayar_oku = [&] {
    ++ayar_okuma;
    return pelovard::host::ayarlar::oku();
  };
  y.mdm_oku = [&] {
    ++mdm_okuma;
    return pelovard::host::mdm_ayari();
  };
  // The real count decrypts the file with the data key; here its presence stands for two.
  y.kayitli_sifre_sayisi = [&]() -> std::size_t {
    ++sifre_okuma;
    return std::filesystem::exists(sifre_dosyasi) ? 2 : 0;
  };
  y.gorunen_ad = [&] {
    ++ad_okuma;
    return pelovard::hesap::gorunen_ad();
  };
  const auto ortak = s.ev.dizin() / "ortak";
  destek::yaz(ortak / "mdm.json", R"({"firmaId": "f"})");
  ::setenv("PELOVARD_ORTAK", ortak.c_str(), 1);
  destek::yaz(sifre_dosyasi, "x");
  for (int i = 0; i < 10; ++i) s.kare();
  EXPECT_EQ(ayar_okuma, 1);
  EXPECT_EQ(mdm_okuma, 1);
  EXPECT_EQ(sifre_okuma, 1);
  EXPECT_TRUE(iceren(s.son, "Bağlanırken kaydettiğiniz 2 kalıcı şifre bu bilgisayarda"));

  // A changed file is read again, once.
  destek::yaz(s.veri() / "ayarlar.json", R"({"sifre_uzunlugu": 10})");
  destek::yaz(ortak / "mdm.json", R"({"firmaId": "f", "onay": true})");
  for (int i = 0; i < 5; ++i) s.kare();
  EXPECT_EQ(ayar_okuma, 2);
  EXPECT_EQ(mdm_okuma, 2);
  EXPECT_EQ(destek::bul(s.son, "10")->aile, Aile::Kalin);
  EXPECT_TRUE(var(s.son, "Firmanız yönetiyor"));
  ::unsetenv("PELOVARD_ORTAK");

  // "Sil" removes the saved passwords; the row goes on the next frame.
  s.tikla("Sil");
  s.kare();
  EXPECT_FALSE(std::filesystem::exists(sifre_dosyasi));
  EXPECT_FALSE(iceren(s.son, "kalıcı şifre bu bilgisayarda"));

  s.bolum("Kimlik");
  for (int i = 0; i < 10; ++i) s.kare();
  EXPECT_EQ(ad_okuma, 1);
  destek::yaz(s.veri() / "gorunen-ad.txt", "  Ofis Bilgisayarı \n");
  s.kare();
  s.kare();
  EXPECT_EQ(ad_okuma, 2);
  EXPECT_TRUE(var(s.son, "Ofis Bilgisayarı"));

  // "Değiştir" opens the dialog with the file's trimmed text.
  s.eylemler.clear();
  s.tikla("Değiştir");
  ASSERT_EQ(s.eylemler.size(), 1u);
  const auto* ac = std::get_if<Eylem::PencereAc>(&s.eylemler[0]);
  ASSERT_NE(ac, nullptr);
  const auto* gorunen = std::get_if<pencereler::Pencere::GorunenAd>(&ac->pencere);
  ASSERT_NE(gorunen, nullptr);
  EXPECT_EQ(gorunen->ad, "Ofis Bilgisayarı");
}

TEST(AyarSayfasi, KimlikVeHesapSatirlari) {
  Sayfa s;
  s.bolum("Kimlik");
  EXPECT_FALSE(var(s.son, "Takma ad"));  // not signed in
  s.a->hesap = hesap(false);
  s.kare();
  EXPECT_FALSE(var(s.son, "Takma ad"));  // signed in, no user in the document
  s.a->hesap = hesap(true);
  s.a->numara = 123456789;
  s.kare();
  EXPECT_TRUE(var(s.son, "Takma ad"));
  EXPECT_TRUE(var(s.son, "—"));
  EXPECT_TRUE(var(s.son, "Ekle"));
  EXPECT_TRUE(var(s.son, "123 456 789"));
  EXPECT_EQ(destek::bul(s.son, "123 456 789")->aile, Aile::Mono);

  // A locked book: "Çıkış yap" alone.
  pelovard::defter::Defter d;
  d.etiketler = {{"Ofis", pelovard::defter::Renk::Mavi}, {"Ev", pelovard::defter::Renk::Yesil}};
  s.a->defter = d;
  s.bolum("Hesap");
  EXPECT_FALSE(var(s.son, "Etiketler"));
  EXPECT_FALSE(var(s.son, "İçe aktar"));
  EXPECT_TRUE(var(s.son, "Çıkış yap"));

  s.a->defter->kasa = {true, false, true};  // set up, open, not managed by this user
  s.kare();
  EXPECT_TRUE(var(s.son, "Adres defterindeki 2 etiketin adı ve rengi."));
  EXPECT_TRUE(var(s.son, "Pelo MDM'den"));
  EXPECT_FALSE(var(s.son, "Kasa şifresi"));
  EXPECT_LT(destek::bul(s.son, "CSV")->konum.x, destek::bul(s.son, "Pelo MDM'den")->konum.x);
  s.a->defter->kasa.yonetebilir = true;
  s.kare();
  EXPECT_TRUE(var(s.son, "Kasa şifresi"));

  s.eylemler.clear();
  s.tikla("Düzenle");
  s.tikla("Pelo MDM'den");
  // The red "Çıkış yap" is the button; the row's title is the same text in `yazi`.
  const CizilenYazi* dugme = nullptr;
  for (const auto& y : s.son.yazilar)
    if (y.metin == "Çıkış yap" && y.renk == Renkler::yap(false).kirmizi.imgui()) dugme = &y;
  ASSERT_NE(dugme, nullptr);
  s.son = s.h.tikla({dugme->konum.x + 2, dugme->konum.y + 4}, [&s](Kit& k) { s.ciz(k); });
  ASSERT_EQ(s.eylemler.size(), 3u);
  const auto* etiketler =
      std::get_if<pencereler::Pencere::Etiketler>(&std::get<Eylem::PencereAc>(s.eylemler[0]).pencere);
  ASSERT_NE(etiketler, nullptr);
  EXPECT_EQ(etiketler->etiketler, d.etiketler);
  EXPECT_TRUE(std::holds_alternative<Eylem::MdmYukle>(s.eylemler[1]));
  EXPECT_TRUE(std::holds_alternative<Eylem::CikisYap>(s.eylemler[2]));
}

TEST(AyarSayfasi, OturumAcilincaBaslatAnindaDegisir) {
  Sayfa s;
  const auto baslatici = s.ev.dizin() / ".config" / "autostart" / "io.pelovard.PeloVard.desktop";
  s.bolum("Başlangıç");
  EXPECT_TRUE(var(s.son, "Oturum açınca Pelo Vard küçültülmüş başlar ve bağlantı kabul eder."));
  s.anahtara_tikla("Oturum açılınca başlat");
  EXPECT_TRUE(std::filesystem::exists(baslatici));
  EXPECT_FALSE(s.a->ayar_taslagi);  // not part of the working copy
  s.anahtara_tikla("Oturum açılınca başlat");
  EXPECT_FALSE(std::filesystem::exists(baslatici));

  // An entry that cannot be removed (a folder with something in it) is still there:
  // the toggle stays on and the failure is shown, not taken for success.
  destek::yaz(baslatici / "engel", "x");
  s.anahtara_tikla("Oturum açılınca başlat");
  ASSERT_TRUE(s.a->bildirimler.hata);
  EXPECT_TRUE(s.a->bildirimler.hata->starts_with("Başlangıç ayarlanamadı: ")) << *s.a->bildirimler.hata;
  s.a->bildirimler.hata.reset();

  // A file where the autostart folder should be: the failure is shown.
  std::filesystem::remove_all(s.ev.dizin() / ".config" / "autostart");
  destek::yaz(s.ev.dizin() / ".config" / "autostart", "engel");
  s.anahtara_tikla("Oturum açılınca başlat");
  ASSERT_TRUE(s.a->bildirimler.hata);
  EXPECT_TRUE(s.a->bildirimler.hata->starts_with("Başlangıç ayarlanamadı: ")) << *s.a->bildirimler.hata;
}

TEST(AyarSayfasi, TemaKartiTercihiHemenYazar) {
  Sayfa s;
  s.bolum("Görünüm");
  EXPECT_TRUE(var(s.son, "Sistem: Windows ya da macOS açık/koyu ayarını izler. Seçim bu bilgisayarda saklanır."));
  s.tikla("Koyu");
  EXPECT_EQ(s.h.kit().tercih, Tercih::Koyu);
  EXPECT_EQ(destek::oku(s.veri() / "tema.txt"), "koyu");
  EXPECT_FALSE(s.a->ayar_taslagi);
  s.kare();
  EXPECT_EQ(destek::bul(s.son, "Koyu")->renk, Renkler::yap(true).yazi.imgui());  // the dark palette from the next frame
}

TEST(AyarSayfasi, YapiTarihiDateIleAyni) {
  const std::int64_t damgalar[] = {1794833280, 0,          86399, 951782400, 951868799,   1709164800,
                                   4107542399, 4107542400, -1,    -86400,    253402300799};
  for (const auto d : damgalar) {
    const auto r = destek::calistir({"date", "-u", "-d", "@" + std::to_string(d), "+%d.%m.%Y"});
    ASSERT_EQ(r.durum, 0);
    EXPECT_EQ(ayar::tarih_metni(d) + "\n", r.cikti) << d;
  }
  EXPECT_EQ(ayar::tarih_metni(1794833280), "16.11.2026");
}

TEST(AyarSayfasi, SurumSatiriVeElleDenetim) {
  Sayfa s;
  s.bolum("Hakkında");
  EXPECT_TRUE(var(s.son, "16.11.2026 tarihli sürüm. Güncel. Yeni sürüm çıkınca burada ve üstte bildirilir."));
  s.tikla("Güncellemeleri denetle");
  EXPECT_EQ(s.denetim, 1);

  struct Durum {
    Guncelleme guncelleme;
    ElleDenetim denetim;
    const char* durum;
    bool mesgul;
  };
  pelovard::guncelleme::Surum surum;
  surum.yapi = 1794833280 + 86400 * 3;
  const Durum durumlar[] = {
      {Guncelleme::Yok{}, ElleDenetim::Denetleniyor{}, "Yeni sürüm soruluyor…", true},
      {Guncelleme::Yok{}, ElleDenetim::Guncel{}, "Güncel: daha yeni sürüm yok.", false},
      {Guncelleme::Yok{}, ElleDenetim::Hata{"zaman aşımı"}, "Denetlenemedi: zaman aşımı", false},
      {Guncelleme::Var{surum}, ElleDenetim::Guncel{},
       "Yeni sürüm hazır (19.11.2026): üstteki şeritten indirip kurabilirsiniz.", false},
      {Guncelleme::Kuruluyor{}, ElleDenetim::Yok{}, "Güncelleme indiriliyor…", true},
  };
  for (const auto& d : durumlar) {
    s.a->guncelleme = d.guncelleme;
    s.a->elle_denetim = d.denetim;
    s.kare();
    EXPECT_TRUE(var(s.son, std::string("16.11.2026 tarihli sürüm. ") + d.durum)) << d.durum;
    EXPECT_EQ(var(s.son, "Güncellemeleri denetle"), !d.mesgul) << d.durum;
  }
}

TEST(Anahtar, YolculukOnIkiSaniyeninYuzdeOnIkisi) {
  struct Adim {
    float t;
    bool hedef;
    float sn;
    float sonra;
  };
  const Adim adimlar[] = {{0, true, 0.06f, 0.5f},   {0.5f, true, 0.06f, 1}, {1, true, 0.5f, 1},
                          {1, false, 0.03f, 0.75f}, {0.1f, false, 1, 0},    {0.3f, true, 0, 0.3f}};
  for (const auto& a : adimlar) EXPECT_NEAR(ayar::anahtar_adimi(a.t, a.hedef, a.sn), a.sonra, 1e-5f);

  // Drawn: the first sight is at rest, a change travels 0.12 s and asks for frames
  // until it arrives; a disabled toggle does not change.
  Basliksiz h;
  bool deger = false;
  bool etkin = true;
  std::optional<float> konum;
  bool tik = false;
  auto ciz = [&](Kit& k) {
    ImGui::SetCursorScreenPos({100, 100});
    tik = ayar::anahtar(Renkler::yap(k.koyu()), "deneme", deger, etkin) || tik;
    konum = ayar::anahtar_konumu("deneme");
  };
  // The harness's new window settles first (its default focus takes a frame).
  h.kare([](Kit&) {});
  auto kare = h.kare(ciz);
  EXPECT_EQ(konum, 0.0f);
  EXPECT_TRUE(std::isinf(kare.yeniden_sonra));
  // Each frame lasts 1/60 s beyond what the clock is moved.
  deger = true;
  h.bekle(0.06 - 1.0 / 60);
  kare = h.kare(ciz);
  ASSERT_TRUE(konum);
  EXPECT_NEAR(*konum, 0.5f, 1e-4f);
  EXPECT_EQ(kare.yeniden_sonra, 0);
  h.bekle(0.06 - 1.0 / 60);
  kare = h.kare(ciz);
  EXPECT_NEAR(*konum, 1.0f, 1e-4f);
  EXPECT_TRUE(std::isinf(kare.yeniden_sonra));

  h.tikla({120, 111}, ciz);
  EXPECT_TRUE(tik);
  EXPECT_FALSE(deger);
  tik = false;
  etkin = false;
  h.tikla({120, 111}, ciz);
  EXPECT_FALSE(tik);
  EXPECT_FALSE(deger);
}

// The real relaunch the window makes once it has closed, from a child of this test
// program: the program file runs again with "--yeniden" and inherits none of the
// descriptors the old process held open.
// The new run is this same test program; it answers at start-up, before any test.
namespace {
const bool yeniden_denetimi = [] {
  const char* sonuc = std::getenv("PV_YENIDEN_SONUC");
  const char* fd = std::getenv("PV_YENIDEN_FD");
  if (!sonuc || !fd) return false;
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string satir((std::istreambuf_iterator<char>(f)), {});
  const bool bayrak = satir.find(std::string("\0--yeniden\0", 11)) != std::string::npos;
  // The number may have been taken again since; the socket itself must be gone.
  std::error_code ec;
  const auto hedef = std::filesystem::read_symlink(std::string("/proc/self/fd/") + fd, ec);
  const bool kapali = ec || hedef.string() != std::getenv("PV_YENIDEN_SOKET");
  std::ofstream(sonuc) << (bayrak ? "bayrak " : "bayraksiz ") << (kapali ? "kapali" : "acik");
  std::_Exit(0);
}();
}  // namespace

TEST(AyarSayfasi, YenidenAcmaAyniProgramiBayraklaVeTemizCalistirir) {
  (void)yeniden_denetimi;
  destek::GeciciEv ev;
  const auto sonuc = ev.dizin() / "sonuc";
  const pid_t cocuk = ::fork();
  ASSERT_GE(cocuk, 0);
  if (cocuk == 0) {
    const int soket = ::socket(AF_INET, SOCK_DGRAM, 0);  // without close-on-exec
    ::setenv("PV_YENIDEN_SONUC", sonuc.c_str(), 1);
    ::setenv("PV_YENIDEN_FD", std::to_string(soket).c_str(), 1);
    std::error_code ec;
    const auto ad = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(soket), ec);
    ::setenv("PV_YENIDEN_SOKET", ad.c_str(), 1);
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::_Exit(yeniden_baslat(program, {"--yeniden"}) ? 0 : 3);
  }
  int durum = 0;
  ASSERT_EQ(::waitpid(cocuk, &durum, 0), cocuk);
  EXPECT_TRUE(WIFEXITED(durum) && WEXITSTATUS(durum) == 0) << durum;
  // The new run is neither waited for nor kept: its answer comes when it comes.
  for (int i = 0; i < 600 && destek::oku(sonuc).find(' ') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(destek::oku(sonuc), "bayrak kapali");
}

// The elevation row says what happens on this system, in its own words.
TEST(AyarSayfasi, YetkiSatiriBuSisteminSozuyle) {
  Sayfa s;
  s.bolum("Gelen bağlantılar");
  EXPECT_TRUE(var(s.son, "Bağlanan kişi yönetici izni isteyebilsin"));
  EXPECT_TRUE(iceren(s.son, "yetkisini yükseltemez")) << "the row's description";
  EXPECT_FALSE(iceren(s.son, "UAC"));
}

// The banner of unsaved edits comes with the first change: the next click, aimed at
// where a row was before, still lands on that row.
TEST(AyarSayfasi, SeritCikincaSatirlarYerindeKalir) {
  Sayfa s;
  s.kare();
  s.kare();
  const CizilenYazi* sekiz = destek::bul(s.son, "8");
  const CizilenYazi* gun = destek::bul(s.son, "1 gün");
  ASSERT_TRUE(sekiz && gun);
  const ImVec2 ilk{sekiz->konum.x + 2, sekiz->konum.y + 4}, ikinci{gun->konum.x + 2, gun->konum.y + 4};
  s.h.tikla(ilk, [&](Kit& k) { s.ciz(k); });
  s.kare();
  EXPECT_TRUE(iceren(s.son, "Kaydedilmemiş değişiklik var."));
  s.h.tikla(ikinci, [&](Kit& k) { s.ciz(k); });
  ASSERT_TRUE(s.a->ayar_taslagi);
  EXPECT_EQ(s.a->ayar_taslagi->sifre_uzunlugu, 8u);
  EXPECT_EQ(s.a->ayar_taslagi->sifre_omru_dk, 1440u);
}
