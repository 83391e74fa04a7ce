// Discovery texts: building and reading answers, the alias form.
#include "cekirdek/kesif.hpp"

#include <gtest/gtest.h>

namespace {

using namespace cekirdek::kesif;

TEST(KesifYaniti, AdSuzulurVeKesilir) {
  EXPECT_EQ(yanit(123456789, 7070, "a;b"), "PVRD!123456789;7070;ab");
  EXPECT_EQ(yanit(0, 0, ""), "PVRD!0;0;");

  std::string uzun;
  for (int i = 0; i < 70; ++i) uzun += "ğ";  // two bytes each: the cut counts characters
  std::string ilk64;
  for (int i = 0; i < 64; ++i) ilk64 += "ğ";
  EXPECT_EQ(yanit(1, 2, uzun), "PVRD!1;2;" + ilk64);
  EXPECT_EQ(yanit(1, 2, ";;" + std::string(64, 'x') + "yz"), "PVRD!1;2;" + std::string(64, 'x'));
}

TEST(KesifYaniti, Cozum) {
  struct Durum {
    const char* metin;
    std::optional<Yanit> beklenen;
  };
  const Durum durumlar[] = {
      {"PVRD!123456789;7070", Yanit{123456789, 7070, ""}},
      {"PVRD!+42;+1;x;y", Yanit{42, 1, "x;y"}},
      {"PVRD!4294967295;65535;ad", Yanit{4294967295u, 65535, "ad"}},
      {"PVRD!007;08;", Yanit{7, 8, ""}},
      {"PVRD!123456789", std::nullopt},
      {"PVRD!4294967296;1;x", std::nullopt},
      {"PVRD!1;65536;x", std::nullopt},
      {"PVRD?1;2;x", std::nullopt},
      {"PVRD!", std::nullopt},
      {"PVRD", std::nullopt},
      {"PVRD!;1;x", std::nullopt},
      {"PVRD!1;;x", std::nullopt},
      {"PVRD!+;1;x", std::nullopt},
      {"PVRD!-1;1;x", std::nullopt},
      {"PVRD! 1;1;x", std::nullopt},
      {"PVRD!1;1 ;x", std::nullopt},
      {"PVRD!++1;1;x", std::nullopt},
  };
  for (const auto& d : durumlar) EXPECT_EQ(yanit_coz(d.metin), d.beklenen) << d.metin;
}

TEST(KesifTakmaAdi, KirpilirVeKucukHarfeCevrilir) {
  EXPECT_EQ(takma_ad_bicimi(" Ofis "), "ofis");
  EXPECT_EQ(takma_ad_bicimi("\t\u00A0ÇAĞLAR\u3000\n"), "çağlar");
  EXPECT_EQ(takma_ad_bicimi("İz"), "i\u0307z");  // the root locale keeps the dot
  EXPECT_EQ(takma_ad_bicimi("a b"), "a b");
  EXPECT_EQ(takma_ad_bicimi("   "), "");
}

}  // namespace
