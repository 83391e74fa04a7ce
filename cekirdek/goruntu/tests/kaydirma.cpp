#include "cekirdek/kaydirma.hpp"
#include "../src/satir_ozeti.hpp"

#include <gtest/gtest.h>
#include "destek/resim.hpp"

using namespace cekirdek;
using namespace cekirdek::kaydirma;
using namespace cekirdek::detay;
using karo::Kopya;

namespace {

using destek::karistir;
using destek::Resim;

// Text-like rows: line gaps are blank, glyph rows differ everywhere.
Resim sayfa(std::uint32_t W, std::uint32_t H, std::uint32_t tohum) {
  Resim r(std::size_t{W} * H);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x)
      r[std::size_t{y} * W + x] = y % 20 >= 16 ? 0xFFFFFF : (karistir(x, y, tohum) % 5 == 0 ? 0x000000 : 0xFFFFFF);
  return r;
}

// Row y of the result is row satir(y) of `kaynak`, or fresh noise where it answers -1.
template <class F>
Resim satirlardan(const Resim& kaynak, std::uint32_t W, std::uint32_t H, F satir, std::uint32_t tohum = 99) {
  Resim r(std::size_t{W} * H);
  for (std::uint32_t y = 0; y < H; ++y) {
    const std::int64_t s = satir(y);
    for (std::uint32_t x = 0; x < W; ++x)
      r[std::size_t{y} * W + x] = s < 0 ? karistir(x, y, tohum) : kaynak[static_cast<std::size_t>(s) * W + x];
  }
  return r;
}

}  // namespace

TEST(Kaydirma, SatirOzetiVeTekPiksel) {
  // Pairs are joined as p0 + 2^32·p1; an odd last pixel goes alone.
  const std::uint32_t p[3] = {1, 2, 3};
  std::uint64_t u = 3 ^ OZET_S;
  u = std::rotl((u ^ (1 | (std::uint64_t{2} << 32))) * OZET_K, 29);
  u = std::rotl((u ^ 3) * OZET_K, 29);
  EXPECT_EQ(satir_ozeti(p, 3), u);
  EXPECT_EQ(satir_ozeti(p, 0), OZET_S);
}

TEST(Kaydirma, OtuzYediSatirlikKaydirmaTekDikdortgen) {
  const std::uint32_t W = 1920, H = 1080;
  const Resim eski = sayfa(W, H, 1);
  const Resim yeni = satirlardan(eski, W, H, [](std::uint32_t y) { return y + 37 < H ? std::int64_t{y} + 37 : -1; });
  const std::vector<Kopya> beklenen = {Kopya{0, 37, W, H - 37, 0, 0}};
  EXPECT_EQ(bul(eski, yeni, W, H), beklenen);
  // Scrolling down: the same area, shifted the other way.
  const Resim asagi = satirlardan(eski, W, H, [](std::uint32_t y) { return y >= 37 ? std::int64_t{y} - 37 : -1; });
  EXPECT_EQ(bul(eski, asagi, W, H), (std::vector<Kopya>{Kopya{0, 0, W, H - 37, 0, 37}}));
  EXPECT_TRUE(bul(eski, eski, W, H).empty());
}

TEST(Kaydirma, SeritlerBirlesirYaDaAyriKalir) {
  // Columns 0–127 scroll by 12, 128–191 by 20, the rest stays; 1000 wide, so the
  // last band is 40 columns.
  const std::uint32_t W = 1000, H = 300;
  const Resim eski = sayfa(W, H, 2);
  Resim yeni = eski;
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::uint32_t d = x < 128 ? 12 : x < 192 ? 20 : x >= 960 ? 12 : 0;
      yeni[y * W + x] = y + d < H ? eski[(y + d) * W + x] : karistir(x, y, 5);
    }
  const std::vector<Kopya> beklenen = {Kopya{0, 12, 128, H - 12, 0, 0}, Kopya{128, 20, 64, H - 20, 128, 0},
                                       Kopya{960, 12, 40, H - 12, 960, 0}};
  EXPECT_EQ(bul(eski, yeni, W, H), beklenen);
}

TEST(Kaydirma, AdayVeOySinirlari) {
  struct Durum {
    const char* ad;
    std::uint32_t H;        // band height; every row changes
    std::uint32_t eslesen;  // leading rows that moved up by 3
    bool sonuc;
  };
  for (const Durum d :
       {Durum{"40 aday 10 oy", 40, 10, true}, Durum{"40 aday 9 oy", 40, 9, false}, Durum{"20 aday 8 oy", 20, 8, true},
        Durum{"20 aday 7 oy", 20, 7, false}, Durum{"7 aday", 7, 4, false}}) {
    SCOPED_TRACE(d.ad);
    const std::uint32_t W = 64;
    const Resim eski = satirlardan(
        Resim{}, W, d.H, [](std::uint32_t) { return -1; }, 1);
    const Resim yeni = satirlardan(
        eski, W, d.H, [&](std::uint32_t y) { return y < d.eslesen ? std::int64_t{y} + 3 : -1; }, 2);
    auto s = serit_kaymasi(eski, yeni, W, d.H, 0, W);
    ASSERT_EQ(s.has_value(), d.sonuc);
    if (s) {
      EXPECT_EQ(*s, (SeritSonucu{3, 0, d.eslesen}));
    }
  }
}

TEST(Kaydirma, BilgiliSatiriAzOlanUzunKosuSayilmaz) {
  // A run of 50 rows that moved by 5, most of them blank (of distinct colours):
  // with 7 textured rows it does not qualify, with 8 it does. Eight lone moved rows
  // elsewhere supply the votes either way.
  for (std::uint32_t dolu : {7u, 8u}) {
    SCOPED_TRACE(dolu);
    const std::uint32_t W = 64, H = 200;
    Resim eski(std::size_t{W} * H);
    for (std::uint32_t y = 0; y < H; ++y) {
      const bool duz = y >= 55 && y < 105 && (y - 55) >= dolu;
      for (std::uint32_t x = 0; x < W; ++x) eski[y * W + x] = duz ? (y * 0x010203u) & 0xFFFFFF : karistir(x, y, 7);
    }
    const Resim yeni = satirlardan(eski, W, H, [](std::uint32_t y) -> std::int64_t {
      if (y >= 50 && y < 100) return y + 5;
      if (y >= 120 && y < 136 && y % 2 == 0) return y + 5;
      return y;
    });
    auto s = serit_kaymasi(eski, yeni, W, H, 0, W);
    if (dolu == 7) {
      EXPECT_FALSE(s.has_value());
    } else {
      ASSERT_TRUE(s.has_value());
      EXPECT_EQ(*s, (SeritSonucu{5, 50, 100}));
    }
  }
}

TEST(Kaydirma, AzDegisenSeritSonucVermez) {
  const std::uint32_t W = 128, H = 100;
  const Resim eski = sayfa(W, H, 3);
  // Seven rows changed, all to copies of rows 10 further down.
  const Resim yeni = satirlardan(
      eski, W, H, [](std::uint32_t y) { return y >= 20 && y < 27 ? std::int64_t{y} + 10 : std::int64_t{y}; });
  EXPECT_TRUE(bul(eski, yeni, W, H).empty());
}
