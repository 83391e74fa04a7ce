/*
 * Pins a synthetic screen source, the downscaler and the byte encoding of a screen description to
 * exact expected values. The source tests draw pictures with yakala and look for a white square
 * whose place depends on the picture counter, so the order and number of captures on one source
 * matter. The scaling test feeds one such picture to kucult and compares the result with the plain
 * scaler.
 */
#include "cekirdek/yakalama.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "cekirdek/olcekleme.hpp"

using namespace cekirdek;
using namespace cekirdek::yakalama;

namespace {

// Reads four bytes as one word, so on a little-endian machine B, G, R, A appear as 0xAARRGGBB. The
// caller keeps x and y in range.
std::uint32_t piksel(const Ekran& e, std::uint32_t x, std::uint32_t y) {
  std::uint32_t p;
  std::memcpy(&p, e.veri.data() + (std::size_t{y} * e.genislik + x) * 4, 4);
  return p;
}

// Where the white square is: the bounding box of all-255 pixels.
struct Kutu {
  // Half-open box: x1 and y1 lie one past the last white pixel. With no white pixel the starting
  // values remain and x0 exceeds x1.
  std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
};
Kutu beyaz_kutu(const Ekran& e) {
  Kutu k;
  for (std::uint32_t y = 0; y < e.yukseklik; ++y)
    for (std::uint32_t x = 0; x < e.genislik; ++x)
      if (piksel(e, x, y) == 0xFFFFFFFFu) {
        k.x0 = std::min(k.x0, x);
        k.y0 = std::min(k.y0, y);
        k.x1 = std::max(k.x1, x + 1);
        k.y1 = std::max(k.y1, y + 1);
      }
  return k;
}

}  // namespace

TEST(SentetikKaynak, EkranListesiVeSecim) {
  SentetikKaynak tek(1, 0, 1280, 720);
  // A source with one screen lists nothing, yet index 0 can still be selected.
  EXPECT_TRUE(tek.ekranlar().empty());
  EXPECT_TRUE(tek.sec(0));
  auto s = tek.sec(1);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().mesaj, "böyle bir ekran yok");
  EXPECT_EQ(tek.secili(), 0u);

  SentetikKaynak uc(3, 0, 1280, 720);
  const std::vector<EkranBilgisi> beklenen = {{"Ekran 1", 0, 0, 1280, 720, true},
                                              {"Ekran 2", 1280, 0, 1280, 720, false},
                                              {"Ekran 3", 2560, 0, 1280, 720, false}};
  EXPECT_EQ(uc.ekranlar(), beklenen);
  EXPECT_TRUE(uc.sec(2));
  EXPECT_EQ(uc.secili(), 2u);
  EXPECT_FALSE(uc.sec(3));
  // A refused selection leaves the earlier one in place.
  EXPECT_EQ(uc.secili(), 2u);
}

TEST(SentetikKaynak, BilinenKarelerdekiResim) {
  SentetikKaynak k(2, 0, 1280, 720);
  auto r0 = k.yakala(std::chrono::milliseconds(0));
  ASSERT_TRUE(r0 && *r0);
  const Ekran& e0 = **r0;
  ASSERT_EQ(e0.genislik, 1280u);
  ASSERT_EQ(e0.yukseklik, 720u);
  ASSERT_EQ(e0.veri.size(), 1280u * 720 * 4);
  auto kutu = beyaz_kutu(e0);
  EXPECT_EQ(kutu.x0, 0u);
  EXPECT_EQ(kutu.y0, 0u);
  // The square has a side of 120. The background cannot widen the box, as its blue stops at 254.
  EXPECT_EQ(kutu.x1, 120u);
  EXPECT_EQ(kutu.y1, 120u);
  // Blue grows left to right, green top to bottom, red tells the screen: B, G, R, A bytes.
  EXPECT_EQ(piksel(e0, 1279, 719), 0xFF5AFEFEu);  // 1279·255/1280 = 254, 719·255/720 = 254, red 90
  EXPECT_EQ(piksel(e0, 640, 360), 0xFF5A7F7Fu);
  EXPECT_EQ(piksel(e0, 200, 0), 0xFF5A0027u);  // 200·255/1280 = 39

  auto r1 = k.yakala(std::chrono::milliseconds(0));
  kutu = beyaz_kutu(**r1);
  EXPECT_EQ(kutu.x0, 7u);
  EXPECT_EQ(kutu.y0, 3u);
  EXPECT_EQ(kutu.x1, 127u);
  EXPECT_EQ(kutu.y1, 123u);
  EXPECT_EQ(k.sayac(), 2u);

  // The square wraps: picture n at (7n mod 1160, 3n mod 600).
  SentetikKaynak ileri(1, 0, 1280, 720, 1000);
  kutu = beyaz_kutu(**ileri.yakala(std::chrono::milliseconds(0)));
  // 7000 mod 1160 is 40 and 3000 mod 600 is 0. The moduli are 1280 − 120 and 720 − 120, which keep
  // the square wholly inside the picture.
  EXPECT_EQ(kutu.x0, 7000u % 1160);
  EXPECT_EQ(kutu.y0, 3000u % 600);
  // The counter wraps at 2^32, and the positions use 64-bit products.
  SentetikKaynak son(1, 0, 1280, 720, UINT32_MAX);
  kutu = beyaz_kutu(**son.yakala(std::chrono::milliseconds(0)));
  // The product 30,064,771,065 leaves 105; cut to 32 bits first it would leave 9, so this catches
  // a narrow multiplication.
  EXPECT_EQ(kutu.x0, 7ull * UINT32_MAX % 1160);
  EXPECT_EQ(kutu.y0, 3ull * UINT32_MAX % 600);
  EXPECT_EQ(son.sayac(), 0u);

  // Another screen changes only the red tint.
  ASSERT_TRUE(k.sec(1));
  auto r2 = k.yakala(std::chrono::milliseconds(0));
  EXPECT_EQ(piksel(**r2, 640, 360), 0xFF967F7Fu);  // 1·60 + 90 = 150
}

TEST(SentetikKaynak, BeklemeZamanAsimiIleSinirli) {
  SentetikKaynak k(1, 0, 64, 64);
  const auto bas = std::chrono::steady_clock::now();
  auto r = k.yakala(std::chrono::seconds(1));
  ASSERT_TRUE(r && *r);
  // Only the lower bound is certain on a loaded machine.
  EXPECT_GE(std::chrono::steady_clock::now() - bas, std::chrono::milliseconds(5));
}

TEST(Kucult, HedefBoyutlari) {
  SentetikKaynak k(1, 0, 1280, 720);
  const Ekran e = **k.yakala(std::chrono::milliseconds(0));
  struct Durum {
    float oran;
    std::uint32_t w, h;
  };
  // Sizes round down to even numbers: 0.999 gives 1278.72 and 719.28, hence 1278 and 718. Tiny,
  // negative and NaN ratios end at 16.
  for (const Durum d :
       {Durum{0.5f, 640, 360}, Durum{0.01f, 16, 16}, Durum{0.999f, 1278, 718}, Durum{1.0f, 1280, 720},
        Durum{-1.0f, 16, 16}, Durum{std::numeric_limits<float>::quiet_NaN(), 16, 16}, Durum{1.5f, 1920, 1080}}) {
    SCOPED_TRACE(d.oran);
    const Ekran s = kucult(e, d.oran);
    EXPECT_EQ(s.genislik, d.w);
    EXPECT_EQ(s.yukseklik, d.h);
    ASSERT_EQ(s.veri.size(), std::size_t{d.w} * d.h * 4);
  }
  EXPECT_EQ(kucult(e, 1.0f).veri, e.veri);

  // The scaler's result with alpha set to 255.
  const Ekran yarim = kucult(e, 0.5f);
  std::vector<std::uint32_t> kaynak(e.veri.size() / 4);
  std::memcpy(kaynak.data(), e.veri.data(), e.veri.size());
  const auto beklenen = olcekleme::olcekle(kaynak, 1280, 720, 640, 360);
  // A step of 997 is no multiple of the width 640, so the samples move across the columns.
  for (std::size_t i = 0; i < beklenen.size(); i += 997) {
    std::uint32_t p;
    std::memcpy(&p, yarim.veri.data() + i * 4, 4);
    ASSERT_EQ(p, beklenen[i] | 0xFF000000u) << i;
  }
}

TEST(EkranBilgisi, TelBicimi) {
  const EkranBilgisi e{"Ekran 1", -1, 0, 300, 200, true};
  // Length 7 and the name, then −1 zigzagged to 1, then 0. The sizes are plain varints: 300 is
  // 0xAC 0x02 and 200 is 0xC8 0x01. The flag comes last.
  const Baytlar beklenen = {0x07, 'E', 'k', 'r', 'a', 'n', ' ', '1', 0x01, 0x00, 0xAC, 0x02, 0xC8, 0x01, 0x01};
  EXPECT_EQ(ikili::kodla(e), beklenen);
  EXPECT_EQ(ikili::coz<EkranBilgisi>(beklenen), e);
}
