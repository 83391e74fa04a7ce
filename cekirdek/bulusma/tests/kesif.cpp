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

// The answers one source may have: a burst, then one per interval; sources apart
// from each other; a bounded memory of sources, where only those at full budget are
// forgotten to make room.
TEST(KesifSiniri, KaynakBasinaYiginVeAralik) {
  using namespace std::chrono_literals;
  KaynakSiniri k(YanitSiniri{3, 100ms, 2});
  const auto a = boost::asio::ip::make_address("10.0.0.1");
  const auto b = boost::asio::ip::make_address("10.0.0.2");
  const auto c = boost::asio::ip::make_address("fe80::3");
  struct Adim {
    boost::asio::ip::address kaynak;
    std::chrono::milliseconds an;
    bool izin;
  };
  const Adim adimlar[] = {
      {a, 0ms, true},    {a, 0ms, true},   {a, 0ms, true},    {a, 0ms, false},    // the burst, then nothing
      {b, 0ms, true},                                                             // another source has its own
      {c, 0ms, false},                                                            // no room to remember a third
      {a, 99ms, false},  {a, 100ms, true}, {a, 100ms, false},                     // one per interval
      {a, 250ms, true},  {b, 250ms, true},                                        //
      {c, 340ms, false},                                                          // a and b still spending
      {c, 500ms, true},  {c, 500ms, true}, {c, 500ms, true},  {c, 500ms, false},  // both whole again: forgotten
      {a, 600ms, true},  {a, 600ms, true}, {a, 600ms, true},  {a, 600ms, false},  // a quiet source: a whole burst
  };
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  int i = 0;
  for (const auto& d : adimlar) {
    EXPECT_EQ(k.izin(d.kaynak, t0 + d.an), d.izin) << "step " << i << ": " << d.kaynak << " at " << d.an.count();
    ++i;
  }
}

TEST(KesifTakmaAdi, KirpilirVeKucukHarfeCevrilir) {
  EXPECT_EQ(takma_ad_bicimi(" Ofis "), "ofis");
  EXPECT_EQ(takma_ad_bicimi("\t\u00A0ÇAĞLAR\u3000\n"), "çağlar");
  EXPECT_EQ(takma_ad_bicimi("İz"), "i\u0307z");  // the root locale keeps the dot
  EXPECT_EQ(takma_ad_bicimi("a b"), "a b");
  EXPECT_EQ(takma_ad_bicimi("   "), "");
}

}  // namespace
