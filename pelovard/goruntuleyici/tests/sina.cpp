// The probe's own pieces: the PPM it writes, the --ekran value, its screen-list line
// and the checks of its command line, and the one-line form of peer names.
#include <gtest/gtest.h>

#include "goruntuleyici/sina.hpp"
#include "temel/satir.hpp"

namespace {

using namespace pelovard;
using namespace pelovard::goruntuleyici;
using cekirdek::oturum::GoruntuOlayi;

TEST(Sina, PpmBasligiVePikselleri) {
  GoruntuOlayi k;
  k.genislik = 2;
  k.yukseklik = 1;
  k.pikseller = {0x00FF0000, 0x000000FF};
  EXPECT_EQ(ppm_yaz(k), std::string("P6 2 1 255\n\xFF\x00\x00\x00\x00\xFF", 17));
  // The top byte is not a colour.
  k.genislik = 1;
  k.pikseller = {0xAB123456};
  EXPECT_EQ(ppm_yaz(k), std::string("P6 1 1 255\n\x12\x34\x56", 14));
}

TEST(Sina, EkranSecenegi) {
  const std::pair<std::string, std::optional<std::uint8_t>> durumlar[] = {
      {"1", 0},           {"0", 0},           {"2", 1},           {"+2", 1},          {"255", 254},
      {"256", std::nullopt}, {"-1", std::nullopt}, {"x", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"++2", std::nullopt}, {" 2", std::nullopt},
  };
  for (const auto& [deger, beklenen] : durumlar) {
    EXPECT_EQ(ekran_sirasi({"sina", "h", "--ekran", deger}), beklenen) << deger;
  }
  EXPECT_EQ(ekran_sirasi({"sina", "h", "--ekran"}), std::nullopt);
}

TEST(Sina, MonitorSatiri) {
  using E = cekirdek::yakalama::EkranBilgisi;
  cekirdek::mesaj::KontrolTurleri::Ekranlar e;
  e.ekranlar = {E{"Ekran 1", 0, 0, 1920, 1080, true}, E{"Ekran 2", 1920, 0, 1280, 1024, false}};
  e.secili = 1;
  EXPECT_EQ(monitor_satiri(e), "Monitörler: Ekran 1 1920x1080, Ekran 2 1280x1024 (görüntülenen 2)\n");
  e.ekranlar = {};
  e.secili = 0;
  EXPECT_EQ(monitor_satiri(e), "Monitörler:  (görüntülenen 1)\n");
  // A host's screen name cannot start a line of its own.
  e.ekranlar = {E{"A\nMonitörler: sahte", 0, 0, 1, 1, true}};
  EXPECT_EQ(monitor_satiri(e), "Monitörler: A Monitörler: sahte 1x1 (görüntülenen 1)\n");
}

TEST(Sina, KomutSatiriDenetimleri) {
  const std::pair<Argumanlar, std::string> durumlar[] = {
      {{"sina"}, "hedef gerekli"},
      {{"sina", "127.0.0.1:1"}, "--sifre gerekli"},
      {{"sina", "127.0.0.1:1", "--sifre"}, "--sifre gerekli"},
  };
  for (const auto& [args, metin] : durumlar) {
    const auto r = goruntuleyici::sina(args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mesaj, metin);
  }
}

TEST(Satir, DenetimKarakterleriVeAyiricilarBoslukOlur) {
  const std::pair<std::string, std::string> durumlar[] = {
      {"ofis", "ofis"},
      {"Çağrı Bey", "Çağrı Bey"},
      {"a\nb\rc\td", "a b c d"},
      {std::string("a\0b", 3), "a b"},
      {"a\x7f" "b", "a b"},
      {"a\xc2\x85" "b", "a b"},              // NEXT LINE
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9", "a b "},  // line and paragraph separators
      {"a\x1b[2Jb", "a [2Jb"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},  // not UTF-8
  };
  for (const auto& [girdi, beklenen] : durumlar) EXPECT_EQ(tek_satir(girdi), beklenen);
}

}  // namespace
