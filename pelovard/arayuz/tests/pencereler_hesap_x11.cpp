// The sign-in dialog in a real window under a private Xvfb, driven with xdotool against
// the account double: "Yenileyin" hands the browser the encoded reset address (a
// recording xdg-open on PATH), and a two-step set-up goes end to end: the QR code read
// from the window's picture by zbarimg is the enrolment address, the code oathtool makes
// signs in and "hesap.json" is written (PELOVARD_TEST_RESIMLERI=DIR keeps the picture
// in DIR/pencereler_hesap).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "arayuz/durum/arayuz.hpp"
#include "cekirdek/kimlik.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/pencere_sahnesi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

using namespace pelovard::arayuz;
using namespace pelovard::arayuz::pencereler;
using namespace std::chrono_literals;

namespace {

std::string oku(const std::filesystem::path& yol) {
  std::ifstream f(yol);
  return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

TEST(GirisX11, SifreYenilemeVeIkiAsamaliKurulum) {
  for (const char* p : {"Xvfb", "xdotool", "zbarimg", "oathtool"}) {
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  }
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());
  destek::GeciciVeri ev;
  destek::HesapCifti cift({"--kullanici", "a@b.c:pw:kurulum"});
  destek::Ortam ortam;
  cift.ortama_koy(ortam);
  // A recording xdg-open first on PATH: it writes its arguments, one per line.
  const auto bin = ev.dizin() / "bin";
  std::filesystem::create_directories(bin);
  const auto kayit = ev.dizin() / "xdg-open.txt";
  {
    std::ofstream f(bin / "xdg-open");
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << kayit.string() << ".tmp'\nmv '"
      << kayit.string() << ".tmp' '" << kayit.string() << "'\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  ortam.koy("PATH", bin.string() + ":" + std::getenv("PATH"));
  ortam.koy("DISPLAY", x.ad());

  destek::PencereSahnesi sahne;
  ASSERT_TRUE(sahne.ac([&](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<Arayuz>> {
    destek::PencereSahnesi::acik_tema(kit);
    auto a = std::make_unique<Arayuz>(kit, ev.veri());
    a->acik = cekirdek::kimlik::Kimlik::yeni().acik();
    Pencere::Giris g;
    g.eposta = "a+b@c.com";
    g.sifre = "pw";
    a->pencere = g;
    return a;
  }));
  // The sign-in dialog's fields, read on the GUI thread.
  const auto giris = [&] {
    return sahne.gui([](Arayuz& a) -> std::optional<Pencere::Giris> {
      const auto* g = a.pencere ? std::get_if<Pencere::Giris>(&*a.pencere) : nullptr;
      if (!g) return std::nullopt;
      return *g;
    });
  };
  const auto tikla = [&](const std::string& metin, float dy = 0) {
    sahne.kareler_bekle(3);
    const auto p = sahne.yer(metin);
    ASSERT_TRUE(p) << "çizilmedi: " << metin;
    sahne.tikla_noktaya({p->x + 4, p->y + 6 + dy});
  };
  const auto yaz = [&](const std::string& metin) {
    // What the field holds is selected and typed over: a select-all held down survives a
    // slow frame, where single quick presses of Delete could be lost.
    sahne.tus("ctrl+a");
    sahne.yaz(metin);
  };
  destek::calistir({"xdotool", "windowfocus", "--sync", sahne.kimlik()});

  tikla("Yenileyin");
  ASSERT_TRUE(sahne.bekle([&](Arayuz&) { return std::filesystem::exists(kayit); }, 30s)) << "xdg-open çağrılmadı";
  EXPECT_EQ(oku(kayit), cift.dinliyor()["adres"].get<std::string>() + "/sifremi-unuttum?eposta=a%2Bb@c.com\n");
  tikla("E-posta", 26);
  yaz("a@b.c");
  tikla("Giriş yap");  // the button: drawn after the title
  std::optional<std::pair<std::string, std::string>> kurulum;
  ASSERT_TRUE(sahne.bekle(
      [&](Arayuz& a) {
        const auto* g = a.pencere ? std::get_if<Pencere::Giris>(&*a.pencere) : nullptr;
        if (g && g->kurulum) kurulum = g->kurulum;
        return kurulum.has_value();
      },
      30s))
      << "kurulum ekranı gelmedi: " << [&] {
           const auto g = giris();
           return g ? g->hata.value_or("-") + " [" + g->eposta + "]" : std::string("giriş penceresi yok");
         }();
  // The code is drawn once its dialog has settled.
  sahne.kareler_bekle(6);
  const auto resim = ev.dizin() / "kurulum.png";
  ASSERT_TRUE(sahne.resim_yaz(resim));
  if (const auto k = destek::test_resimleri("pencereler_hesap")) {
    std::error_code ec;
    std::filesystem::copy_file(resim, *k / "giris-kurulum.png", std::filesystem::copy_options::overwrite_existing, ec);
  }
  const auto qr = destek::calistir({"zbarimg", "--raw", "-q", resim.string()});
  EXPECT_EQ(qr.cikti, kurulum->second + "\n");
  const auto kod = destek::calistir({"oathtool", "--totp", "-b", kurulum->first});
  tikla("Doğrulayıcıdaki kod", 26);
  yaz(kod.cikti.substr(0, 6));
  tikla("Kur ve giriş yap");
  EXPECT_TRUE(sahne.bekle([&](Arayuz&) { return std::filesystem::exists(ev.veri() / "hesap.json"); }, 30s))
      << "hesap.json yok: " << [&] {
           const auto g = giris();
           return g ? g->hata.value_or("-") : std::string("-");
         }();
  EXPECT_TRUE(
      sahne.bekle([](Arayuz& a) { return !a.pencere || !std::holds_alternative<Pencere::Giris>(*a.pencere); }, 30s))
      << "pencere kapanmadı";
  const auto s = sahne.kapat();
  ASSERT_TRUE(s) << s.error().mesaj;
}
