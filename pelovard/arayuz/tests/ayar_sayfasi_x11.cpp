// The settings page in a real window under a private Xvfb, driven with xdotool as a
// person would: choosing a password length and saving writes "ayarlar.json" and asks
// for the relaunch; the start-at-login toggle writes a valid autostart entry and
// removes it; every section is drawn in both themes (PELOVARD_TEST_RESIMLERI=DIR
// keeps the pictures in DIR/ayar_sayfasi).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/sayfalar/ayar_sayfasi.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/pencere_sahnesi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

using namespace pelovard::arayuz;
namespace ayar = pelovard::arayuz::ayar_sayfasi;

namespace {

std::string dosya(const std::filesystem::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(AyarSayfasiX11, KaydetYenidenAcarBaslangicDosyasiGelipGider) {
  for (const char* p : {"Xvfb", "xdotool", "desktop-file-validate"})
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());
  destek::GeciciEv ev;
  destek::Ortam ortam;
  ortam.koy("DISPLAY", x.ad());
  const auto resim_klasoru = destek::test_resimleri("ayar_sayfasi");
  const auto baslatici = ev.dizin() / ".config" / "autostart" / "io.pelovard.PeloVard.desktop";

  std::atomic<int> yeniden{0};
  destek::PencereSahnesi sahne;
  ASSERT_TRUE(sahne.ac([&](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<Arayuz>> {
    tema::ana_pencere_baslangici(kit, ev.veri());
    auto a = std::make_unique<Arayuz>(kit, ev.veri(), Dis{});
    a->gorunum = Gorunum::AyarSayfasi{};
    ayar::yerel(*a).yeniden_ac = [&yeniden]() -> std::optional<std::string> {
      ++yeniden;
      return std::nullopt;
    };
    ayar::yerel(*a).guncellemeleri_denetle = [](Arayuz&) {};
    return a;
  }));
  // A click on the page's own drawing of a text (the first one: the top bar comes later).
  const auto tikla = [&](std::string_view metin, ImVec2 kayma) {
    sahne.kareler_bekle(3);
    const auto p = sahne.ilk_yer(metin, std::chrono::seconds(20));
    if (!p) return false;
    sahne.tikla_noktaya({p->x + kayma.x, p->y + kayma.y});
    return true;
  };
  const auto bekle = [&](const std::function<bool()>& kosul) {
    return sahne.bekle([&](Arayuz&) { return kosul(); }, std::chrono::seconds(20));
  };

  // A password length of 10, then "Değişiklikleri kaydet".
  ASSERT_TRUE(tikla("10", {3, 6})) << "seçenek çizilmedi";
  const bool kaydet = tikla("Değişiklikleri kaydet", {4, 6});
  EXPECT_TRUE(kaydet);
  if (kaydet) {
    EXPECT_TRUE(bekle([&] { return yeniden.load() == 1; }));
    pelovard::host::ayarlar::Ayarlar beklenen;
    beklenen.sifre_uzunlugu = 10;
    EXPECT_EQ(dosya(ev.veri() / "ayarlar.json"), pelovard::host::ayarlar::metne(beklenen));
  }

  // Start at login: the toggle of the one row of "Başlangıç", at the card's right
  // end, centred on the row's two lines of text.
  // The page's subtitle, at the page's left edge ("Ayarlar" is a tab of the top bar too).
  const auto sol_ust = sahne.ilk_yer("Bu bilgisayardaki Pelo Vard", std::chrono::seconds(20));
  ASSERT_TRUE(sol_ust && tikla("Başlangıç", {3, 6})) << "bölüm listesi çizilmedi";
  const auto baslik = sahne.ilk_yer("Oturum açılınca başlat", std::chrono::seconds(20));
  const auto aciklama =
      sahne.ilk_yer("Oturum açınca Pelo Vard küçültülmüş başlar ve bağlantı kabul eder.", std::chrono::seconds(20));
  EXPECT_TRUE(baslik && aciklama);
  if (baslik && aciklama) {
    const ImVec2 anahtar{sol_ust->x + 280 + 760 - 16 - 20, (baslik->y + aciklama->y + 15) / 2};
    sahne.kareler_bekle(3);
    sahne.tikla_noktaya(anahtar);
    EXPECT_TRUE(bekle([&] { return std::filesystem::exists(baslatici); }));
    const auto gecerli = destek::calistir({"desktop-file-validate", baslatici.string()});
    EXPECT_EQ(gecerli.durum, 0) << gecerli.cikti << gecerli.hata;
    EXPECT_NE(dosya(baslatici).find("--arka"), std::string::npos);
    sahne.kareler_bekle(3);
    sahne.tikla_noktaya(anahtar);
    EXPECT_TRUE(bekle([&] { return !std::filesystem::exists(baslatici); }));
  }

  // Every section in both themes, signed in with an open book, with unsaved edits
  // and a company policy that holds approval on.
  const auto ortak = ev.dizin() / "ortak";
  std::filesystem::create_directories(ortak);
  std::ofstream(ortak / "mdm.json") << R"({"firmaId": "f", "onay": true})";
  sahne.gui([&](Arayuz& a) {
    ::setenv("PELOVARD_ORTAK", ortak.c_str(), 1);
    pelovard::host::ayarlar::Ayarlar taslak;
    taslak.sifre_uzunlugu = 8;
    a.ayar_taslagi = taslak;
    pelovard::hesap::Hesap h;
    h.belge.firma = "Örnek A.Ş.";
    h.belge.kullanici = pelovard::hesap::Kullanici{"Ayşe Kaya", "ayse@ornek.com"};
    a.hesap = h;
    a.numara = 123456789;
    pelovard::defter::Defter d;
    d.kasa = {true, true, true};
    d.etiketler = {{"Ofis", pelovard::defter::Renk::Mavi}};
    a.defter = d;
  });
  for (const Tercih tercih : {Tercih::Acik, Tercih::Koyu}) {
    sahne.gui([tercih](Arayuz&, Kit& k) { k.tercih = tercih; });
    for (std::size_t i = 0; i < ayar::BOLUMLER.size(); ++i) {
      if (!tikla(ayar::BOLUMLER[i].baslik, {3, 6})) {
        ADD_FAILURE() << ayar::BOLUMLER[i].baslik;
        continue;
      }
      // The pointer away from the page, and the hover it left gone.
      destek::calistir({"xdotool", "mousemove", "--window", sahne.kimlik(), "1150", "740"});
      sahne.kareler_bekle(4);
      const auto resim = sahne.resim();
      EXPECT_TRUE(resim);
      if (!resim) continue;
      // The divider beside the section list, in the theme's divider colour.
      const Renkler r = Renkler::yap(tercih == Tercih::Koyu);
      const auto ayrac_x = static_cast<std::uint32_t>(sol_ust->x + 256);
      const std::uint8_t* px = &resim->rgba[(static_cast<std::size_t>(600) * resim->en + ayrac_x) * 4];
      EXPECT_EQ((Renk{px[0], px[1], px[2], 255}), r.ayrac_rengi) << i;
      if (resim_klasoru) {
        (void)png_yaz(*resim_klasoru / ((tercih == Tercih::Koyu ? "koyu-" : "acik-") + std::to_string(i) + ".png"),
                      *resim);
      }
    }
  }
  sahne.gui([](Arayuz&) { ::unsetenv("PELOVARD_ORTAK"); });
  const auto s = sahne.kapat();
  ASSERT_TRUE(s.has_value()) << s.error().mesaj;
}
