#include "cekirdek/sifre.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace cekirdek::sifre;
using namespace std::chrono_literals;
using cekirdek::Sure;
using cekirdek::Zaman;

TEST(GeciciSifre, UzunlukVeAlfabe) {
  const std::pair<std::size_t, std::size_t> tablo[] = {
      {0, 6},   {1, 6},    {6, 6},
      {7, 7},   {11, 11},  {12, 12},
      {13, 12}, {100, 12}, {std::numeric_limits<std::size_t>::max(), 12}};
  for (const auto& [istenen, boy] : tablo) EXPECT_EQ(gecici_sifre_uzunlukta(istenen).size(), boy) << istenen;

  // Enough characters that every one of the 31 shows up, and nothing else does.
  std::set<char> gorulen;
  for (int i = 0; i < 2000; ++i) {
    for (char c : gecici_sifre_uzunlukta(12)) gorulen.insert(c);
  }
  EXPECT_EQ(std::string(gorulen.begin(), gorulen.end()), "23456789abcdefghjkmnpqrstuvwxyz");
  EXPECT_NE(gecici_sifre_uzunlukta(12), gecici_sifre_uzunlukta(12));
}

TEST(GeciciSifre, CarpimVeRet) {
  // The character is the high half of draw × 31; a low half below 2^64 mod 31 = 16 is
  // refused and the next draw taken.
  auto kaynak = [](std::vector<std::uint64_t> degerler) {
    return [degerler, i = std::size_t{0}]() mutable { return degerler.at(i++); };
  };
  constexpr std::uint64_t en_buyuk = std::numeric_limits<std::uint64_t>::max();
  // The first draw past 2^64/31; its own low half is 15, so it is refused.
  const std::uint64_t birim = en_buyuk / 31 + 1;
  EXPECT_EQ(gecici_sifre_kaynaktan(
                6, kaynak({en_buyuk, birim, birim + 1, birim * 2 + 1, birim * 30 - 1, birim * 30 + 1, birim * 8 + 1})),
            "9bc99j");
  // 0 and 1 give low halves 0 and 31: the first is refused, the second kept ('a').
  EXPECT_EQ(gecici_sifre_kaynaktan(6, kaynak({0, en_buyuk, 1, 0, 0, 0, 1, 1, 1, 1})), "9aaaaa");
  // A draw refused repeatedly never shows up as a character.
  std::vector<std::uint64_t> cok_ret(50, 0);
  cok_ret.insert(cok_ret.end(), 6, birim * 7 + 1);
  EXPECT_EQ(gecici_sifre_kaynaktan(6, kaynak(cok_ret)), "hhhhhh");
}

TEST(DenemeSiniri, KilitZamanCizelgesi) {
  DenemeSiniri s;
  const auto t0 = Zaman{} + 1000h;
  EXPECT_EQ(s.izinli_mi(t0), std::nullopt);
  for (int i = 0; i < 4; ++i) s.hata(t0 + std::chrono::seconds(i));
  EXPECT_EQ(s.izinli_mi(t0 + 10s), std::nullopt);
  EXPECT_EQ(s.hata_sayisi(), 4u);

  const auto t = t0 + 20s;
  s.hata(t);  // the fifth
  EXPECT_EQ(s.izinli_mi(t), std::optional<Sure>(600s));
  EXPECT_EQ(s.izinli_mi(t + 599s), std::optional<Sure>(1s));
  EXPECT_EQ(s.izinli_mi(t + 599s + 999ms), std::optional<Sure>(1ms));
  EXPECT_EQ(s.hata_sayisi(), 5u);  // asking while locked changes nothing
  EXPECT_EQ(s.izinli_mi(t + 600s), std::nullopt);
  EXPECT_EQ(s.hata_sayisi(), 0u);
  EXPECT_EQ(s.kilit(), std::nullopt);

  // The count starts again: four more do not lock, the fifth does.
  const auto u = t + 700s;
  for (int i = 0; i < 4; ++i) s.hata(u + std::chrono::seconds(i));
  EXPECT_EQ(s.izinli_mi(u + 5s), std::nullopt);
  s.hata(u + 10s);
  EXPECT_EQ(s.izinli_mi(u + 10s), std::optional<Sure>(600s));
}

TEST(DenemeSiniri, KilitliykenHataKilidiUzatir) {
  DenemeSiniri s;
  const auto t = Zaman{} + 5h;
  for (int i = 0; i < 5; ++i) s.hata(t);
  // A sixth failure while locked (a caller that skipped izinli_mi) moves the end.
  s.hata(t + 100s);
  EXPECT_EQ(s.kilit(), std::optional(t + 700s));
  EXPECT_EQ(s.izinli_mi(t + 650s), std::optional<Sure>(50s));
  EXPECT_EQ(s.izinli_mi(t + 700s), std::nullopt);
}

TEST(DenemeSiniri, SifirlaBaslangicaDoner) {
  DenemeSiniri s;
  const auto t = Zaman{} + 5h;
  for (int i = 0; i < 6; ++i) s.hata(t);
  ASSERT_TRUE(s.izinli_mi(t));
  s.sifirla();
  EXPECT_EQ(s.izinli_mi(t), std::nullopt);
  EXPECT_EQ(s.hata_sayisi(), 0u);
  for (int i = 0; i < 4; ++i) s.hata(t);
  EXPECT_EQ(s.izinli_mi(t), std::nullopt);
}
