// A company's build as a customer starts it: a copy of the program named after the
// support code, its profile served by the account double, the window on a private X
// server. Without a profile the same copy opens the main window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "destek/arka_surec.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"
#include "gorsel/png.hpp"

namespace {

namespace fs = std::filesystem;

// The program copied under `ad` into a private folder (only the file's own name counts).
struct Kopya {
  explicit Kopya(const std::string& ad) : dizin(destek::gecici_dizin()), yol(dizin / ad) {
    fs::copy_file(PV_PELOVARD, yol);
    fs::permissions(yol, fs::perms::owner_all);
  }
  ~Kopya() {
    std::error_code ec;
    fs::remove_all(dizin, ec);
  }
  fs::path dizin, yol;
};

std::vector<std::uint8_t> oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The pixel at (x, y) as 0xRRGGBB.
std::uint32_t piksel(const pelovard::gorsel::Resim& r, std::uint32_t x, std::uint32_t y) {
  const auto* p = &r.rgba[(std::size_t{y} * r.en + x) * 4];
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

}  // namespace

TEST(HizliPencere, DestekKopyasiAcilir) {
  destek::Xvfb x;
  ASSERT_TRUE(x.hazir());
  destek::GeciciVeri veri;
  destek::Ortam ortam;
  destek::HesapCifti cift;
  cift.ortama_koy(ortam);
  const fs::path goruntu = veri.dizin() / "destek.png";
  ortam.koy("DISPLAY", x.ad())
      .koy("PELOVARD_YEREL_YOK", "1")
      .koy("PELOVARD_SUNUCU", "127.0.0.1:9")  // nobody there: the window says so
      .koy("PELOVARD_SENTETIK", "1")
      .koy("PELOVARD_GORUNTU", goruntu.string());
  cift.hizli({{"kod", "ACME2345"},
              {"profil", {{"ad", "ACME"}, {"metin", "ACME destek ekibi bağlanmak üzere"}, {"yalnizFirma", false}}}});

  Kopya k("Pelo Vard Destek-acme2345");
  const auto s = destek::calistir({"timeout", "120", k.yol.string()});
  EXPECT_EQ(s.durum, 0) << s.hata;
  EXPECT_TRUE(cift.istek("/api/vard/hizli/ACME2345"));
  const auto r = pelovard::gorsel::png_coz(oku(goruntu));
  ASSERT_TRUE(r) << "no picture at " << goruntu;
  EXPECT_EQ(r->en, 420u);
  EXPECT_EQ(r->boy, 560u);
  EXPECT_EQ(piksel(*r, 5, 5), 0x0E1636u);     // the company's ground, not the theme's
  EXPECT_EQ(piksel(*r, 210, 60), 0xFFFFFFu);  // the logo box
  if (const char* kayit = std::getenv("PV_GORUNTU_KAYDI"))
    fs::copy_file(goruntu, kayit, fs::copy_options::overwrite_existing);
}

// The window's title names the company; its inner size is 420 × 560.
TEST(HizliPencere, BaslikVeBoyut) {
  if (!destek::program_var("xdotool")) GTEST_SKIP() << "xdotool yok";
  destek::Xvfb x;
  ASSERT_TRUE(x.hazir());
  destek::GeciciVeri veri;
  destek::Ortam ortam;
  destek::HesapCifti cift;
  cift.ortama_koy(ortam);
  ortam.koy("DISPLAY", x.ad())
      .koy("PELOVARD_YEREL_YOK", "1")
      .koy("PELOVARD_SUNUCU", "127.0.0.1:9")
      .koy("PELOVARD_SENTETIK", "1")
      .koy("PELOVARD_GORUNTU", std::nullopt);
  cift.hizli({{"kod", "ACME2345"}, {"profil", {{"ad", "ACME"}}}});
  Kopya k("Pelo Vard Destek-ACME2345");
  destek::ArkaSurec p({k.yol.string()});

  std::string pencere;
  for (int i = 0; i < 200 && pencere.empty(); ++i) {
    const auto a = destek::calistir({"xdotool", "search", "--name", "^ACME · Uzaktan destek$"});
    if (a.durum == 0) pencere = a.cikti.substr(0, a.cikti.find('\n'));
    if (pencere.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(pencere.empty()) << "no window titled \"ACME · Uzaktan destek\"";
  const auto g = destek::calistir({"xdotool", "getwindowgeometry", pencere});
  EXPECT_NE(g.cikti.find("Geometry: 420x560"), std::string::npos) << g.cikti;
  EXPECT_FALSE(p.bitis(std::chrono::milliseconds(0))) << "the window closed by itself";
}

// Without a display: a code whose profile is served reaches the quick-support window,
// which says that it could not open; no profile (unknown code, an error status, a reply
// that is not one) means exactly one request and then the main window, silently.
TEST(HizliPencere, EkransizVeProfilsiz) {
  destek::GeciciVeri veri;
  destek::Ortam ortam;
  destek::HesapCifti cift;
  cift.ortama_koy(ortam);
  ortam.koy("DISPLAY", std::nullopt).koy("WAYLAND_DISPLAY", std::nullopt).koy("PELOVARD_YEREL_YOK", "1");
  ortam.koy("PELOVARD_SUNUCU", "127.0.0.1:9");
  cift.hizli({{"kod", "ACME2345"}, {"profil", {{"ad", "ACME"}}}});
  cift.hizli({{"kod", "JSNYKKKK"}, {"ham", "<html>"}});
  cift.ayarla({{"yol", "/api/vard/hizli/HATA5678"}, {"durum", 500}, {"govde", "{}"}});
  struct Durum {
    std::string kod;
    std::string hata_basi;
  };
  const Durum durumlar[] = {
      {"ACME2345", "Destek uygulaması açılamadı: "},
      {"AB3DEF7H", "Pelo Vard açılamadı: "},  // unknown code: 404
      {"HATA5678", "Pelo Vard açılamadı: "},
      {"JSNYKKKK", "Pelo Vard açılamadı: "},
  };
  for (const auto& d : durumlar) {
    Kopya k("Firma-Destek-" + d.kod);
    const auto s = destek::calistir({"timeout", "60", k.yol.string()});
    EXPECT_EQ(s.durum, 1) << d.kod;
    EXPECT_TRUE(s.hata.starts_with(d.hata_basi)) << d.kod << ": " << s.hata;
    // Then the entry point's own line; nothing is said about a missing profile.
    EXPECT_NE(s.hata.find("\nHata: "), std::string::npos) << s.hata;
    if (!d.hata_basi.starts_with("Destek")) {
      EXPECT_EQ(s.hata.find("Destek"), std::string::npos) << s.hata;
    }
    cift.bosalt();
    EXPECT_EQ(cift.sayi("/api/vard/hizli/" + d.kod), 1u) << d.kod;
  }
}
