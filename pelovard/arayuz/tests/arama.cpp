#include "arayuz/gorunumler/arama.hpp"

#include <gtest/gtest.h>

namespace pelovard::arayuz::gorunumler {
namespace {

TEST(TurkceKatlama, BuyukIlerVeSigma) {
  EXPECT_EQ(kucuk("IŞIK"), "ışık");
  EXPECT_EQ(kucuk("İSTANBUL"), "istanbul");
  EXPECT_EQ(kucuk("Iİ"), "ıi");
  EXPECT_EQ(kucuk("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(kucuk("ΟΔΟΣ ΟΔΟΣ"), "οδος οδος");
  EXPECT_EQ(kucuk(std::string_view("a\xff\xc3", 3)), "a\xef\xbf\xbd\xef\xbf\xbd");
}

defter::Kayit kayit(std::string ad, std::string adres = "", std::vector<std::string> etiketler = {}) {
  defter::Kayit k;
  k.id = "k";
  k.icerik.ad = std::move(ad);
  k.icerik.adres = std::move(adres);
  k.icerik.etiketler = std::move(etiketler);
  return k;
}

TEST(DefterArama, Ornekler) {
  struct Durum {
    std::string_view arama;
    defter::Kayit kayit;
    std::string_view sube;
    bool beklenen;
  };
  const Durum durumlar[] = {
      {"", kayit("Kasa 1"), "Şubesiz", true},
      {" \t ", kayit("Kasa 1"), "Şubesiz", true},
      {"1", kayit("KDK-KASA-01"), "A", true},
      {"1", kayit("KDK-KASA-11"), "A", false},
      {"1", kayit("KDK-KASA-10"), "A", false},
      {"01", kayit("KDK-KASA-1"), "A", true},
      {"001", kayit("KDK-KASA-1"), "A", false},
      {"001", kayit("KDK-KASA-001"), "A", true},
      {"0", kayit("Kasa 00"), "A", true},
      {"0", kayit("Kasa 10"), "A", false},
      {"3", kayit("Depo 10 / 003"), "A", true},
      {"12", kayit("Sunucu", "192.168.1.12"), "A", false},
      {"192", kayit("Sunucu", "192.168.1.12"), "A", true},
      {"48215907", kayit("Kasa", "48 215 907"), "A", true},
      {"ankara KASA", kayit("Kasa 1"), "Ankara", true},
      {"kasa izmir", kayit("Kasa 1"), "Ankara", false},
      {"yedek", kayit("Kasa", "", {"Yedek"}), "A", true},
      {"IP", kayit("IP kamera"), "A", true},
      {"IP", kayit("ip kamera"), "A", false},
      {"şubesiz", kayit("Kasa"), "Şubesiz", true},
      {"5", kayit("Kasa"), "A", false},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(eslesir(d.arama, d.kayit, d.sube), d.beklenen) << d.arama << " / " << d.kayit.icerik.ad;
  }
}

}  // namespace
}  // namespace pelovard::arayuz::gorunumler
