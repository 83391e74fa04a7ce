/*
 * Checks tile coding from single tiles to whole updates: how a tile's coding is chosen, how the
 * writer gathers tiles into compressed data and JPEG strips, how the update looks as bytes, and
 * how a canvas applies it. The helpers build pictures from a function of x and y, write them as
 * updates, and cut tiles back out for comparison. Command-line tools act as independent judges of
 * the compressed data and the strips. Later tests feed damaged or inconsistent updates and check
 * which pixels may have changed, then measure heap growth over many updates.
 */
#include "cekirdek/karo.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "destek/resim.hpp"
#include "destek/surec.hpp"

using namespace cekirdek;
using namespace cekirdek::karo;

namespace {

using destek::gurultu;
using destek::Resim;
using destek::ucgen;

// Pixels are stored row by row. The mask clears the top byte whatever f returns, which lets
// callers compare a picture directly with canvas pixels, whose top byte is also clear.
Resim resim_yap(std::uint32_t w, std::uint32_t h, const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& f) {
  Resim r(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) r[std::size_t{y} * w + x] = f(x, y) & 0x00FFFFFFu;
  return r;
}

// A smooth picture with a little grain: JPEG's territory.
std::uint32_t foto(std::uint32_t x, std::uint32_t y) {
  // The grain of 0 to 7 is added to the argument of ucgen, not to the finished channel, so each
  // channel gets its noise through the same function as its slope.
  const std::uint32_t g = gurultu(x, y) & 7;
  return ucgen(x * 3 + g) | ucgen(y * 2 + x + g) << 8 | ucgen(x + y + g) << 16;
}

// Dark strokes with a few anti-aliasing greys on white: palette territory.
std::uint32_t yazi(std::uint32_t x, std::uint32_t y) {
  // Rows 14 to 19 of each 20 and every ninth 7-pixel column stay white, like gaps between lines
  // and letters. The rest takes one of six table entries, two of them white, so a tile has at most
  // five colours and always fits a palette.
  if (y % 20 >= 14 || (x / 7) % 9 == 8) return 0xFFFFFF;
  const std::uint32_t v = gurultu(x / 2, y / 2, 7) % 6;
  const std::uint32_t gri[] = {0xFFFFFF, 0xFFFFFF, 0x202020, 0x808080, 0xC0C0C0, 0x000000};
  return gri[v];
}

// The borders at x = 128 and y = 64 fall on tile edges, but y = 100 does not: tiles right of x =
// 128 in the second row hold both photo and noise. One picture thus exercises several codings,
// including tiles of mixed content.
std::uint32_t karisik(std::uint32_t x, std::uint32_t y) {
  if (x < 128 && y < 64) return 0x336699;  // solid
  if (x < 128) return yazi(x, y);
  if (y < 100) return foto(x, y);
  return gurultu(x, y);  // noise: lossless or JPEG by size
}

// Adds the tiles in row order and leaves the choice of coding to the writer. The loops run while
// the tile's first pixel is inside the picture, so partial edge tiles are included: a width of 333
// gives columns 0 to 5. Finishing consumes the writer, hence the move.
KaroGuncelleme yaz(const Resim& r, std::uint32_t w, std::uint32_t h, std::vector<Kopya> kopyalar = {}) {
  auto y = GuncellemeYazici::yeni(w, h, std::move(kopyalar));
  for (std::uint32_t ty = 0; ty * KARO < h; ++ty)
    for (std::uint32_t tx = 0; tx * KARO < w; ++tx)
      y.karo_ekle(r, static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty));
  return std::move(y).bitir();
}

// Returns the tile without padding and reports its real size through tw and th. The tile must
// start inside the picture, since w - tx * KARO is unsigned and would wrap otherwise. With w =
// 333, column 5 starts at 320 and is 13 wide.
Resim karo_al(const Resim& r, std::uint32_t w, std::uint32_t h, std::uint32_t tx, std::uint32_t ty, std::uint32_t& tw,
              std::uint32_t& th) {
  tw = std::min(KARO, w - tx * KARO);
  th = std::min(KARO, h - ty * KARO);
  Resim k(std::size_t{tw} * th);
  for (std::uint32_t y = 0; y < th; ++y)
    for (std::uint32_t x = 0; x < tw; ++x) k[y * tw + x] = r[(ty * KARO + y) * w + tx * KARO + x];
  return k;
}

// The largest difference among the three colour channels, ignoring the top byte. For 0x102030 and
// 0x112530 the differences are 1, 5 and 0, so the result is 5.
int kanal_farki(std::uint32_t a, std::uint32_t b) {
  int m = 0;
  for (int s = 0; s < 24; s += 8) m = std::max(m, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return m;
}

// A tile JPEG-coded alone in its own padded block, decoded and cropped back.
Resim jpeg_tek_blok(const Resim& k, std::uint32_t tw, std::uint32_t th, int kalite) {
  // Clamping the source coordinates repeats the last column and row into the padding. The block
  // then has the same content as the writer's slot for an edge tile, so the two decoded results
  // can be compared.
  Resim blok(KARO * KARO);
  for (std::uint32_t y = 0; y < KARO; ++y)
    for (std::uint32_t x = 0; x < KARO; ++x) blok[y * KARO + x] = k[std::min(y, th - 1) * tw + std::min(x, tw - 1)];
  auto c = jpeg_coz(jpeg_kodla(blok, KARO, KARO, kalite));
  EXPECT_TRUE(c);
  Resim o(std::size_t{tw} * th);
  for (std::uint32_t y = 0; y < th; ++y)
    for (std::uint32_t x = 0; x < tw; ++x) o[y * tw + x] = c->pikseller[y * KARO + x];
  return o;
}

void dosya_yaz(const std::string& yol, std::span<const std::uint8_t> v) {
  std::ofstream f(yol, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
}

std::string dosya_oku(const std::string& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Ties the temporary directory to the test's scope: a failed ASSERT returns early, and the
// destructor still removes the files. A copy would remove the same directory, so keep one object
// per directory.
struct GeciciDizin {
  std::string yol = destek::gecici_dizin();
  ~GeciciDizin() { std::filesystem::remove_all(yol); }
};

// Sends the update through its wire form and applies it to a fresh canvas.
Tuval tuvale(const KaroGuncelleme& g) {
  auto c = ikili::coz<KaroGuncelleme>(ikili::kodla(g));
  EXPECT_TRUE(c.has_value());
  // An empty canvas has no size of its own, so applying the update must also take over the
  // update's dimensions.
  Tuval t;
  auto s = t.uygula(*c);
  EXPECT_TRUE(s.has_value()) << s.error().mesaj;
  return t;
}

}  // namespace

// ---------------------------------------------------------------- per-tile coding

TEST(Kodla, TurlerRenkSayisinaGore) {
  // The coding follows the colour count: one colour gives a solid tile, 2 to 256 a palette, more
  // than that planes or JPEG. The palette uses the smallest of 1, 2, 4 or 8 bits that can number
  // its colours, so the rows sit on both sides of each step: 2 and 3, 4 and 5, 16 and 17, 256 and
  // 257.
  struct Durum {
    std::uint32_t w, h, renk;
    int tur;  // variant index of the result
    std::uint8_t bit;
  };
  const Durum durumlar[] = {
      {64, 64, 1, 0, 0},  {1, 1, 1, 0, 0},     {10, 7, 1, 0, 0},    {64, 64, 2, 1, 1},
      {64, 64, 3, 1, 2},  {64, 64, 4, 1, 2},   {64, 64, 5, 1, 4},   {64, 64, 16, 1, 4},
      {64, 64, 17, 1, 8}, {64, 64, 256, 1, 8}, {17, 17, 257, 2, 0},  // 257 colours in a tile with little detail stays
                                                                     // lossless
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(testing::Message() << d.w << "x" << d.h << " " << d.renk << " renk");
    // Colours repeat in bands so the tile compresses well whatever their count.
    Resim r =
        resim_yap(d.w, d.h, [&](std::uint32_t x, std::uint32_t y) { return ((y * d.w + x) % d.renk) * 0x010101u; });
    // Each case has at least as many pixels as colours, so every colour really occurs: 17×17 is
    // 289 for 257 colours. Colour number 256 overflows into the top byte as 0x01010100 and is
    // masked to 0x010100, which is still different from the 256 greys before it.
    KaroKodu k = kodla(r, d.w, d.h);
    ASSERT_EQ(k.index(), static_cast<std::size_t>(d.tur));
    if (const auto* p = std::get_if<KaroKodu::Palet>(&k)) {
      EXPECT_EQ(p->bit, d.bit);
      EXPECT_EQ(p->renk_sayisi, d.renk);
      // Three bytes per palette entry, then the packed indices rounded up to a whole byte. For
      // 64×64 with 3 colours that is 9 + 4096·2/8 = 1033 bytes.
      EXPECT_EQ(p->veri.size(), 3 * d.renk + (d.w * d.h * d.bit + 7) / 8);
    }
  }
}

TEST(Kodla, PaletVerisiIlkGorunusSirasiylaVeEnAnlamliBitten) {
  // 3×3, colours C, A, B in order of first appearance, 2 bits each.
  const Resim r = {0xC0C0C0, 0xC0C0C0, 0x0000AA, 0x0000BB, 0x0000AA, 0xC0C0C0, 0x0000BB, 0x0000BB, 0x0000BB};
  auto k = kodla(r, 3, 3);
  auto* p = std::get_if<KaroKodu::Palet>(&k);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->bit, 2);
  // Indices 0 0 1 2 | 1 0 2 2 | 2 (padded).
  const Baytlar beklenen = {0xC0, 0xC0, 0xC0, 0xAA, 0, 0, 0xBB, 0, 0, 0b00000110, 0b01001010, 0b10000000};
  // The palette entries are stored low byte first, so 0x0000AA becomes AA 00 00. Indices run on
  // across row ends: the fourth index in the first packed byte belongs to the second row. Only the
  // end of the tile is padded, with zero bits on the low side.
  EXPECT_EQ(p->veri, beklenen);

  // A 64×64 tile of 37 colours needs 3·37 + 4096 bytes.
  Resim r37 = resim_yap(64, 64, [](std::uint32_t x, std::uint32_t y) { return (y * 64 + x) % 37; });
  auto k37 = kodla(r37, 64, 64);
  ASSERT_TRUE(std::holds_alternative<KaroKodu::Palet>(k37));
  EXPECT_EQ(std::get<KaroKodu::Palet>(k37).veri.size(), 4207u);
}

TEST(Kodla, KayipsizDuzlemlerSoldanVeUsttenTahmin) {
  // 300 distinct colours: no palette.
  Resim r = resim_yap(20, 15, [](std::uint32_t x, std::uint32_t y) { return (y * 20 + x) * 0x010203u; });
  auto k = kodla(r, 20, 15);
  auto* p = std::get_if<KaroKodu::Kayipsiz>(&k);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->veri.size(), 3u * 300);
  const std::size_t n = 300;
  // Plane d holds byte d of every pixel, lowest byte first, and the planes follow each other at
  // intervals of n. In plane 0, pixel 20 is 60 and the pixel above it is 0, so 60 is stored; pixel
  // 21 is 63 and its left neighbour 60, so 3 is stored. Differences wrap modulo 256.
  auto bayt = [&](std::size_t i, int d) { return static_cast<std::uint8_t>(r[i] >> (8 * d)); };
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(p->veri[d * n + 0], bayt(0, d));                                             // first pixel: itself
    EXPECT_EQ(p->veri[d * n + 20], static_cast<std::uint8_t>(bayt(20, d) - bayt(0, d)));   // row start: above
    EXPECT_EQ(p->veri[d * n + 21], static_cast<std::uint8_t>(bayt(21, d) - bayt(20, d)));  // else: left
  }
}

TEST(Kodla, JpegKarariDisSikistiriciIleOlculenBoyutla) {
  GeciciDizin dizin;
  // From grainy smooth pictures to pure noise; the decision must follow the rule
  // with the size measured by the zstd tool at level 1.
  const std::function<std::uint32_t(std::uint32_t, std::uint32_t)> karolar[] = {
      [](std::uint32_t x, std::uint32_t y) { return ucgen(x * 3) | ucgen(y * 2 + x) << 8 | ucgen(x + y) << 16; },
      foto,
      [](std::uint32_t x, std::uint32_t y) { return foto(x, y) + (gurultu(x, y, 3) & 0x0F0F0F); },
      [](std::uint32_t x, std::uint32_t y) { return gurultu(x / 2, y / 2, 5); },  // sharp 2×2 blocks
      [](std::uint32_t x, std::uint32_t y) { return gurultu(x, y, 5); },
  };
  // Both counters must end above zero. Otherwise the tile list would test only one side of the
  // decision and the loop could pass without showing where it changes.
  int jpeg = 0, kayipsiz = 0;
  for (const auto& f : karolar) {
    Resim r = resim_yap(64, 64, f);
    auto k = kodla(r, 64, 64);
    ASSERT_FALSE(std::holds_alternative<KaroKodu::Palet>(k));
    // The planes are what a lossless result would carry; rebuild them from the tile.
    Baytlar duz(3 * 4096);
    for (int d = 0; d < 3; ++d)
      for (std::size_t i = 0; i < 4096; ++i) {
        // The first pixel has no neighbour, a row start uses the pixel above, and the others use
        // the left one. Taking the left one at a row start would reach back to the end of the
        // previous row.
        const std::uint32_t tahmin = i == 0 ? 0 : i % 64 == 0 ? r[i - 64] : r[i - 1];
        // Higher bits remain after the shift, but the cast keeps only the low eight, which are the
        // channel's difference modulo 256 whatever the other channels hold.
        duz[d * 4096 + i] = static_cast<std::uint8_t>((r[i] >> (8 * d)) - (tahmin >> (8 * d)));
      }
    dosya_yaz(dizin.yol + "/d", duz);
    // Without --no-check the tool would append a checksum, and those extra bytes could tip a tile
    // near the limit to the other side. -f lets each round overwrite the previous tile's output.
    auto z = destek::calistir({"zstd", "-1", "-q", "-f", "--no-check", dizin.yol + "/d", "-o", dizin.yol + "/d.zst"});
    ASSERT_EQ(z.durum, 0) << z.hata;
    const std::size_t s = std::filesystem::file_size(dizin.yol + "/d.zst");
    const std::size_t j = jpeg_kodla(r, 64, 64, 70).size();
    // Both conditions are strict. Planes at or below the threshold stay lossless however small the
    // JPEG is, and so does a tile whose planes take exactly twice the JPEG's size.
    if (s > JPEG_DENEME_ESIGI && s > 2 * j) {
      ASSERT_TRUE(std::holds_alternative<KaroKodu::Jpeg>(k)) << s << " " << j;
      EXPECT_EQ(std::get<KaroKodu::Jpeg>(k).boyut, j);
      ++jpeg;
    } else {
      ASSERT_TRUE(std::holds_alternative<KaroKodu::Kayipsiz>(k)) << s << " " << j;
      EXPECT_EQ(std::get<KaroKodu::Kayipsiz>(k).veri, duz);
      ++kayipsiz;
    }
  }
  EXPECT_GT(jpeg, 0);
  EXPECT_GT(kayipsiz, 0);
}

// ---------------------------------------------------------------- wire form

TEST(KaroGuncelleme, TelBicimi) {
  KaroGuncelleme g{300,
                   2,
                   {Kopya{1, 2, 3, 4, 5, 6}},
                   {Karo{0, 0, KaroTuru::Duz{0x123456}}, Karo{1, 0, KaroTuru::Palet{200, 8}},
                    Karo{2, 0, KaroTuru::Kayipsiz{}}, Karo{3, 0, KaroTuru::Jpeg{1, 300}}},
                   {9, 8},
                   {{7}, {}}};
  const Baytlar beklenen = {0xAC, 0x02, 0x02, 0x01, 1,    2,    3,    4, 5, 6,  // size, one copy
                            0x04, 0,    0,    0,    0xD6, 0xE8, 0x48,           // Duz
                            1,    0,    1,    0xC8, 0x01, 8,                    // Palet: varint count, raw bit byte
                            2,    0,    2,                                      // Kayipsiz
                            3,    0,    3,    1,    0xAC, 0x02,                 // Jpeg
                            2,    9,    8,    2,    1,    7,    0};
  // The bytes are fixed here because a round trip alone would pass if coder and decoder shared the
  // same mistake. Numbers are varints, low seven bits first: 300 is 2·128 + 44, giving 0xAC 0x02.
  // The colour 0x123456 splits into 0x56, 0x68 and 0x48, and the first two carry the continuation
  // bit: D6 E8 48. Lists and byte strings start with their length, and each tile writes its
  // position, then its kind's index, then that kind's fields.
  EXPECT_EQ(ikili::kodla(g), beklenen);
  auto c = ikili::coz<KaroGuncelleme>(beklenen);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, g);
}

// ---------------------------------------------------------------- round trips

TEST(GidisDonus, KayipsizTurlerTamJpegToleransla) {
  struct Durum {
    const char* ad;
    std::uint32_t w, h;
    std::function<std::uint32_t(std::uint32_t, std::uint32_t)> f;
  };
  // The sizes leave partial tiles at the edges: 333 ends in a column 13 wide, 130 rows end in a
  // tile 2 high, and the last case is a tile of one pixel. They go through the same coding,
  // padding and cropping as full tiles.
  const Durum durumlar[] = {
      {"düz", 200, 130, [](std::uint32_t, std::uint32_t) { return 0x102030u; }},
      {"yazı", 333, 200, yazi},
      {"foto", 256, 192, foto},
      {"gürültü", 130, 70, [](std::uint32_t x, std::uint32_t y) { return gurultu(x, y); }},
      {"karışık", 333, 200, karisik},
      {"tek piksel", 1, 1, [](std::uint32_t, std::uint32_t) { return 0xABCDEFu; }},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const Resim r = resim_yap(d.w, d.h, d.f);
    const KaroGuncelleme g = yaz(r, d.w, d.h);
    Tuval t = tuvale(g);
    ASSERT_EQ(t.genislik, d.w);
    ASSERT_EQ(t.yukseklik, d.h);
    for (const Karo& k : g.karolar) {
      std::uint32_t tw, th;
      const Resim kaynak = karo_al(r, d.w, d.h, k.x, k.y, tw, th);
      const Resim cikan = karo_al(t.pikseller, d.w, d.h, k.x, k.y, tw, th);
      // JPEG tiles are compared with the same tile coded alone at quality 70, not with the source,
      // so the loss of JPEG itself is left out and only the effect of sharing a strip remains.
      if (std::holds_alternative<KaroTuru::Jpeg>(k.tur)) {
        // Within a strip a block decodes as it would alone, up to chroma
        // upsampling across block edges.
        const Resim tek = jpeg_tek_blok(kaynak, tw, th, 70);
        // Sums the worst channel of each pixel. The integer division below drops the fraction, so
        // a full tile passes up to a sum of 12287, an average just under 3.
        long toplam = 0;
        for (std::size_t i = 0; i < kaynak.size(); ++i) toplam += kanal_farki(tek[i], cikan[i]);
        EXPECT_LE(toplam / static_cast<long>(kaynak.size()), 2) << "karo " << k.x << "," << k.y;
      } else {
        EXPECT_EQ(kaynak, cikan) << "karo " << k.x << "," << k.y << " tür " << k.tur.index();
      }
    }
    // Every pixel written carries a clear top byte.
    for (auto p : t.pikseller) ASSERT_EQ(p >> 24, 0u);
  }
}

TEST(GidisDonus, KopyalarKarolardanOnce) {
  const std::uint32_t w = 200, h = 150;
  Resim r = resim_yap(w, h, yazi);
  Tuval t = tuvale(yaz(r, w, h));
  // Scroll by 37 rows: the copy moves the page, one solid tile row is written on top.
  auto y = GuncellemeYazici::yeni(w, h, {Kopya{0, 37, w, h - 37, 0, 0}});
  // The tile covers columns 64 to 127 and rows 0 to 63, inside the copy's target of 200×113. If
  // the copy ran after the tiles it would overwrite the red square with the text from 37 rows
  // below. The check stops at row 113, because the rows beneath are not part of the copy's target.
  y.ekle(1, 0, KaroKodu::Duz{0xFF0000});
  ASSERT_TRUE(t.uygula(std::move(y).bitir()));
  for (std::uint32_t yy = 0; yy < h - 37; ++yy)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t beklenen = (x >= 64 && x < 128 && yy < 64) ? 0xFF0000 : r[(yy + 37) * w + x];
      ASSERT_EQ(t.pikseller[yy * w + x], beklenen) << x << "," << yy;
    }
}

TEST(GidisDonus, SeritlerUcYuzKaroVeIyilestirme) {
  const std::uint32_t w = 1920, h = 1080;
  Resim r = resim_yap(w, h, foto);
  auto y = GuncellemeYazici::yeni(w, h, {});
  std::size_t sira = 0;
  for (std::uint32_t ty = 0; ty < 17; ++ty)
    for (std::uint32_t tx = 0; tx < 30; ++tx, ++sira) {
      if (sira >= 310) continue;
      std::uint32_t tw, th;
      Resim k = karo_al(r, w, h, tx, ty, tw, th);
      // The first 300 tiles are ordinary and the last 10 are refinements, which go to a strip of
      // their own because they use a different quality. The final argument is the caller's size
      // estimate for the tile, which the writer adds up.
      y.jpeg(static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty), k, tw, th, sira >= 300, 100);
    }
  EXPECT_EQ(y.jpeg_tahmini(), 31000u);
  KaroGuncelleme g = std::move(y).bitir();
  // No palette or lossless tile was added, and in that case the compressed data is completely
  // empty, without even a frame header.
  EXPECT_TRUE(g.veri.empty());
  ASSERT_EQ(g.jpegler.size(), 3u);
  // A strip holds at most 256 slots of 64 pixels, 16384 in all. The 300 ordinary tiles fill one
  // strip and leave 44 for the next, 44·64 = 2816; the 10 refined ones need 640.
  const std::uint32_t genislikler[] = {16384, 2816, 640};
  for (std::size_t i = 0; i < 3; ++i) {
    auto c = jpeg_coz(g.jpegler[i]);
    ASSERT_TRUE(c) << c.error().mesaj;
    EXPECT_EQ(c->genislik, genislikler[i]);
    EXPECT_EQ(c->yukseklik, 64u);
  }
  // Slots count from zero again in each strip: tile 255 is slot 255 of strip 0, tile 256 is slot 0
  // of strip 1, and tile 300 is slot 0 of strip 2.
  for (std::size_t i = 0; i < 310; ++i) {
    const auto& j = std::get<KaroTuru::Jpeg>(g.karolar[i].tur);
    const std::size_t serit = i < 256 ? 0 : i < 300 ? 1 : 2;
    const std::size_t yuva = i < 256 ? i : i < 300 ? i - 256 : i - 300;
    EXPECT_EQ(j.serit_no, serit);
    EXPECT_EQ(j.yuva, yuva);
  }
  Tuval t = tuvale(g);
  sira = 0;
  for (std::uint32_t ty = 0; ty < 17; ++ty)
    for (std::uint32_t tx = 0; tx < 30 && sira < 310; ++tx, ++sira) {
      std::uint32_t tw, th;
      const Resim kaynak = karo_al(r, w, h, tx, ty, tw, th);
      // The reference has to use the quality of the tile's strip, 90 for the refined tiles from
      // number 300 on and 70 before that.
      const Resim tek = jpeg_tek_blok(kaynak, tw, th, sira >= 300 ? 90 : 70);
      const Resim cikan = karo_al(t.pikseller, w, h, tx, ty, tw, th);
      long toplam = 0;
      for (std::size_t i = 0; i < tek.size(); ++i) toplam += kanal_farki(tek[i], cikan[i]);
      EXPECT_LE(toplam / static_cast<long>(tek.size()), 2) << tx << "," << ty;
    }
}

TEST(GidisDonus, KenarKarosuBlogunuSonSutunVeSatirlaDoldurur) {
  // A 10×7 tile, red in its first five columns and blue after.
  Resim k = resim_yap(10, 7, [](std::uint32_t x, std::uint32_t) { return x < 5 ? 0xFF0000u : 0x0000FFu; });
  // With 650×455 pixels, tile (10, 7) starts at (640, 448) and has exactly 10×7 pixels left, the
  // size of k.
  auto y = GuncellemeYazici::yeni(650, 455, {});
  // The tile is sent as a refinement, which keeps chroma at full resolution. With halved chroma,
  // columns 4 and 5 would share a sample and mix red with blue, and the check of column 4 would
  // not hold.
  y.jpeg(10, 7, k, 10, 7, true, 0);
  KaroGuncelleme g = std::move(y).bitir();
  ASSERT_EQ(g.jpegler.size(), 1u);
  auto c = jpeg_coz(g.jpegler[0]);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->genislik, 64u);
  ASSERT_EQ(c->yukseklik, 64u);
  // Rows 0 and 6 and columns 0, 4 and 9 lie in the tile itself; the others lie in the padding.
  // Padding must repeat the edge, since a sudden change to another colour there would spread into
  // the visible pixels of the same JPEG block.
  for (std::uint32_t r : {0u, 6u, 30u, 63u})
    for (std::uint32_t s : {0u, 4u, 9u, 40u, 63u}) {
      const std::uint32_t beklenen = s < 5 ? 0xFF0000u : 0x0000FFu;
      EXPECT_LE(kanal_farki(c->pikseller[r * 64 + s], beklenen), 24) << r << "," << s;
    }
  Tuval t = tuvale(g);
  for (std::uint32_t r = 0; r < 7; ++r)
    for (std::uint32_t s = 0; s < 10; ++s)
      EXPECT_LE(kanal_farki(t.pikseller[(448 + r) * 650 + 640 + s], k[r * 10 + s]), 24);
}

// ---------------------------------------------------------------- outside checks

TEST(DisDenetim, ZstdVeriyiKarolarinSirasiylaVerir) {
  GeciciDizin dizin;
  const std::uint32_t w = 333, h = 200;
  Resim r = resim_yap(w, h, karisik);
  // The expected blob: the data of every palette and lossless tile in order.
  Baytlar beklenen;
  auto y = GuncellemeYazici::yeni(w, h, {});
  std::size_t onceki = 0;
  for (std::uint32_t ty = 0; ty * KARO < h; ++ty)
    for (std::uint32_t tx = 0; tx * KARO < w; ++tx) {
      std::uint32_t tw, th;
      Resim k = karo_al(r, w, h, tx, ty, tw, th);
      // The expected data comes from separate calls to kodla, while the writer makes its own
      // choice inside karo_ekle. The final comparison therefore also shows that both reach the
      // same coding. Solid and JPEG tiles add nothing to this data.
      KaroKodu kod = kodla(k, tw, th);
      if (auto* p = std::get_if<KaroKodu::Palet>(&kod)) beklenen.insert(beklenen.end(), p->veri.begin(), p->veri.end());
      if (auto* p = std::get_if<KaroKodu::Kayipsiz>(&kod))
        beklenen.insert(beklenen.end(), p->veri.begin(), p->veri.end());
      y.karo_ekle(r, static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty));
      EXPECT_GE(y.sikistirilmis(), onceki);  // flushed per tile: the size so far only grows
      onceki = y.sikistirilmis();
    }
  KaroGuncelleme g = std::move(y).bitir();
  ASSERT_FALSE(beklenen.empty());
  dosya_yaz(dizin.yol + "/v.zst", g.veri);
  // The command-line tool refuses a truncated frame, so success here shows that finishing the
  // writer also closes the frame, not just that the bytes so far are readable.
  auto z = destek::calistir({"zstd", "-d", "-q", "-f", dizin.yol + "/v.zst", "-o", dizin.yol + "/v"});
  ASSERT_EQ(z.durum, 0) << z.hata;
  const std::string acik = dosya_oku(dizin.yol + "/v");
  EXPECT_EQ(Baytlar(acik.begin(), acik.end()), beklenen);
}

TEST(DisDenetim, DjpegSeritBoyutuOrneklemeVeKalite) {
  GeciciDizin dizin;
  const std::uint32_t w = 1920, h = 128;
  Resim r = resim_yap(w, h, foto);
  auto y = GuncellemeYazici::yeni(w, h, {});
  // Ordinary and refined tiles arrive interleaved, yet they must be gathered into two strips by
  // quality: 30 tiles give a width of 1920, and the 3 refined ones give 192.
  for (std::uint16_t tx = 0; tx < 30; ++tx) {
    std::uint32_t tw, th;
    Resim k = karo_al(r, w, h, tx, 0, tw, th);
    y.jpeg(tx, 0, k, tw, th, false, 0);
    Resim k2 = karo_al(r, w, h, tx, 1, tw, th);
    if (tx < 3) y.jpeg(tx, 1, k2, tw, th, true, 0);
  }
  KaroGuncelleme g = std::move(y).bitir();
  ASSERT_EQ(g.jpegler.size(), 2u);
  struct Beklenen {
    int genislik, kalite;
    const char* ornekleme;
  };
  // 2hx2v means the first component is sampled at twice the chroma rate in both directions; 1hx1v
  // keeps chroma at full resolution. Ordinary strips use the first at quality 70, refined ones the
  // second at 90.
  const Beklenen beklenen[] = {{1920, 70, "2hx2v"}, {192, 90, "1hx1v"}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string yol = dizin.yol + "/s" + std::to_string(i) + ".jpg";
    dosya_yaz(yol, g.jpegler[i]);
    auto d = destek::calistir({"djpeg", "-verbose", "-ppm", "-outfile", yol + ".ppm", yol});
    ASSERT_EQ(d.durum, 0) << d.hata;
    // djpeg writes its -verbose trace to standard error, so the geometry is looked up in hata and
    // not in the normal output.
    EXPECT_NE(d.hata.find(fmt::format("width={}, height=64, components=3", beklenen[i].genislik)), std::string::npos)
        << d.hata;
    EXPECT_NE(d.hata.find(fmt::format("Component 1: {}", beklenen[i].ornekleme)), std::string::npos);
    // djpeg's pixels and ours agree.
    const std::string ppm = dosya_oku(yol + ".ppm");
    const std::string baslik = fmt::format("P6\n{} 64\n255\n", beklenen[i].genislik);
    // The header is checked first because the pixel loop indexes from its end. After it, a PPM
    // holds three bytes per pixel in red, green, blue order, which are put together as 0xRRGGBB to
    // match the decoded pixels.
    ASSERT_EQ(ppm.substr(0, baslik.size()), baslik);
    auto c = jpeg_coz(g.jpegler[i]);
    ASSERT_TRUE(c);
    int en_fark = 0;
    for (std::size_t p = 0; p < c->pikseller.size(); ++p) {
      const auto* b = reinterpret_cast<const std::uint8_t*>(ppm.data() + baslik.size() + 3 * p);
      en_fark = std::max(en_fark, kanal_farki(c->pikseller[p], (std::uint32_t{b[0]} << 16) | (b[1] << 8) | b[2]));
    }
    EXPECT_LE(en_fark, 1);
    // The quantisation tables are those of the stated quality.
    auto k = destek::calistir(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nref = sys.argv[1] + '.ref.jpg'\n"
         "Image.new('RGB', im.size).save(ref, quality=int(sys.argv[2]))\n"
         "print(im.quantization == Image.open(ref).quantization)",
         yol, std::to_string(beklenen[i].kalite)});
    ASSERT_EQ(k.durum, 0) << k.hata;
    EXPECT_EQ(k.cikti, "True\n");
  }
}

TEST(JpegCoz, SeritGeometrisiSinirlari) {
  struct Durum {
    std::uint32_t w, h;
    bool kabul;
  };
  // 16384 is 256 slots of 64, the widest strip the writer makes; 16448 is one slot more, and 65
  // rows is one row too many. The 8×8 case shows that these are upper limits only: the decoder
  // asks for no multiple of 64.
  for (const Durum d : {Durum{16384, 64, true}, Durum{16448, 64, false}, Durum{64, 65, false}, Durum{8, 8, true}}) {
    SCOPED_TRACE(testing::Message() << d.w << "x" << d.h);
    Resim r(std::size_t{d.w} * d.h, 0x405060);
    Baytlar j = jpeg_kodla(r, d.w, d.h, 70);
    ASSERT_FALSE(j.empty());
    auto c = jpeg_coz(j);
    ASSERT_EQ(c.has_value(), d.kabul);
    if (c) {
      EXPECT_EQ(c->pikseller.size(), std::size_t{d.w} * d.h);
    } else {
      EXPECT_EQ(c.error().mesaj, fmt::format("JPEG çok büyük ({}×{})", d.w, d.h));
    }
  }
  auto bozuk = jpeg_coz(Baytlar{1, 2, 3});
  ASSERT_FALSE(bozuk);
  EXPECT_FALSE(bozuk.error().mesaj.empty());
}

TEST(JpegCoz, BozukSeritlerdenSonraSaglamSeritCozulur) {
  // A damaged strip from a peer may fail, but must not spoil the decoder for the
  // strips that follow on the same thread.
  const Resim r = resim_yap(256, 64, karisik);
  const Baytlar saglam = jpeg_kodla(r, 256, 64, 70);
  const auto beklenen = jpeg_coz(saglam);
  ASSERT_TRUE(beklenen);
  // The fixed seed gives the same damage on each run, so the attempt number in a failure message
  // is enough to reproduce it.
  std::mt19937 rastgele(777);
  int red = 0;
  for (int i = 0; i < 400; ++i) {
    Baytlar b = saglam;
    // Damage in the headers, where the tables are.
    const std::size_t bas = std::min<std::size_t>(b.size(), 700);
    // Flips three bits within the first 700 bytes, or fewer if the strip is shorter. Some copies
    // still decode, with wrong pixels perhaps; those are skipped, because this test is about the
    // state left behind by a failure.
    for (int k = 0; k < 3; ++k) b[rastgele() % bas] ^= static_cast<std::uint8_t>(1u << (rastgele() % 8));
    if (jpeg_coz(b)) continue;
    ++red;
    // The intact strip must decode to exactly the same pixels after each failure. Tables or
    // settings left over from the damaged strip would show up here as an error or as changed
    // colours.
    const auto c = jpeg_coz(saglam);
    ASSERT_TRUE(c) << "deneme " << i << ": " << c.error().mesaj;
    ASSERT_EQ(c->pikseller, beklenen->pikseller);
  }
  // If no damaged copy had failed, the loop would have checked nothing.
  EXPECT_GT(red, 0);
}

// ---------------------------------------------------------------- canvas

TEST(Tuval, BoyutlaEnYakinKomsu) {
  Tuval t;
  t.boyutla(4, 2);
  EXPECT_EQ(t.pikseller, Resim(8, 0));
  t.pikseller = {1, 2, 3, 4, 5, 6, 7, 8};
  // Doubling both sides turns each old pixel into a 2×2 block, so pixel 1 fills columns 0 and 1 of
  // rows 0 and 1.
  t.boyutla(8, 4);
  const Resim beklenen = {1, 1, 2, 2, 3, 3, 4, 4, 1, 1, 2, 2, 3, 3, 4, 4,
                          5, 5, 6, 6, 7, 7, 8, 8, 5, 5, 6, 6, 7, 7, 8, 8};
  EXPECT_EQ(t.pikseller, beklenen);
  t.boyutla(0, 0);
  EXPECT_TRUE(t.pikseller.empty());
  // The canvas has no old pixels at this point, so there is nothing to sample and the new area has
  // to come out black.
  t.boyutla(3, 1);
  EXPECT_EQ(t.pikseller, Resim(3, 0));
}

TEST(Tuval, KopyaOrtusenAlanlardaAraTamponlaAyni) {
  const std::uint32_t w = 120, h = 80;
  // Each value names its own position, because x stays below 1000. A pixel taken from the wrong
  // place therefore cannot pass by chance.
  const Resim r = resim_yap(w, h, [](std::uint32_t x, std::uint32_t y) { return y * 1000 + x; });
  // The cases shift up, down, right, left, and left over the full height. Overlap makes the order
  // matter: moving right by 2 with a plain left-to-right loop would write column 7 first and then
  // read it again as the source of column 9.
  for (const Kopya k : {Kopya{0, 10, 100, 50, 0, 0}, Kopya{0, 0, 100, 50, 0, 10}, Kopya{5, 3, 50, 40, 7, 3},
                        Kopya{7, 3, 50, 40, 5, 3}, Kopya{20, 0, 100, 80, 0, 0}}) {
    SCOPED_TRACE(ikili::metin(k));
    Tuval t;
    t.boyutla(w, h);
    t.pikseller = r;
    ASSERT_TRUE(t.kopyala(k));
    Resim beklenen = r;
    for (std::uint32_t y = 0; y < k.yukseklik; ++y)
      for (std::uint32_t x = 0; x < k.genislik; ++x)
        beklenen[(k.hedef_y + y) * w + k.hedef_x + x] = r[(k.kaynak_y + y) * w + k.kaynak_x + x];
    EXPECT_EQ(t.pikseller, beklenen);
  }
  Tuval t;
  t.boyutla(w, h);
  // Touching the border is allowed: 110 + 10 is exactly 120 and 70 + 10 exactly 80. An empty copy
  // may even start at the far corner, as it touches no pixel.
  EXPECT_TRUE(t.kopyala(Kopya{0, 0, 10, 10, 110, 70}));
  EXPECT_TRUE(t.kopyala(Kopya{0, 0, 0, 0, 120, 80}));
  // Each case leaves the canvas through a different field, the first three by a single pixel. A
  // start of 0xFFFFFFFF plus a height of 2 would wrap to 1 in 32 bits and look valid, so the
  // bounds check must not add in that width.
  for (const Kopya k : {Kopya{0, 0, 10, 10, 111, 70}, Kopya{0, 0, 10, 10, 110, 71}, Kopya{111, 0, 10, 1, 0, 0},
                        Kopya{0, 0xFFFFFFFFu, 1, 2, 0, 0}, Kopya{0, 0, 0xFFFFFFFFu, 1, 0, 0}}) {
    auto s = t.kopyala(k);
    ASSERT_FALSE(s) << ikili::metin(k);
    EXPECT_EQ(s.error().mesaj, "kopya ekran dışında");
  }
}

namespace {

// The writer compresses whatever length it is given, so callers can get a valid frame that holds
// too few bytes or a wrong index.
Baytlar zstd_cerceve(const Baytlar& acik) {
  // One palette tile's worth of data through a writer, so no zstd call is needed here.
  auto y = GuncellemeYazici::yeni(64, 64, {});
  y.ekle(0, 0, KaroKodu::Kayipsiz{acik});
  return std::move(y).bitir().veri;
}

}  // namespace

TEST(Tuval, RetlerHicbirKaroPikseliYazilmadan) {
  const std::uint32_t w = 200, h = 100;  // 4×2 tiles
  const Resim r = resim_yap(w, h, karisik);
  const Resim kucuk_jpeg(64 * 64, 0x204060);
  const Baytlar serit64 = jpeg_kodla(kucuk_jpeg, 64, 64, 70);
  const Baytlar serit128 = jpeg_kodla(Resim(128 * 64, 0x204060), 128, 64, 70);
  const Baytlar serit_uzun = jpeg_kodla(Resim(64 * 65, 0x204060), 64, 65, 70);
  const Baytlar serit_dev = jpeg_kodla(Resim(16384 * 64, 0x204060), 16384, 64, 70);
  // Magenta marks a write: with this tile placed before the faulty one, pixel 0 tells whether
  // anything was written before the error was found.
  auto duz = [](std::uint16_t x, std::uint16_t y) { return Karo{x, y, KaroTuru::Duz{0xFF00FF}}; };
  auto jp = [](std::uint16_t s, std::uint16_t yuva, std::uint16_t x = 0) {
    return Karo{x, 0, KaroTuru::Jpeg{s, yuva}};
  };

  struct Durum {
    const char* ad;
    std::function<void(KaroGuncelleme&)> boz;
    // Left empty where the test asks only that some error text exists, not for its exact wording.
    std::string metin;
    bool onceki_karolar_yazilir = false;  // errors of the application pass
  };
  // Each entry spoils an otherwise valid update in one respect. A 200×100 canvas has 8 tiles and
  // an update may carry twice that, so 17 tiles are one too many.
  const Durum durumlar[] = {
      {"genişlik fazla", [&](auto& g) { g.genislik = 7681; }, "geçersiz ekran boyutu 7681×100"},
      {"yükseklik sıfır", [&](auto& g) { g.yukseklik = 0; }, "geçersiz ekran boyutu 200×0"},
      {"kopya dışarıda",
       [&](auto& g) {
         // The source ends at 150 + 51 = 201, one column beyond the width.
         g.kopyalar = {Kopya{150, 0, 51, 10, 0, 0}};
       },
       "kopya ekran dışında"},
      {"çok fazla karo", [&](auto& g) { g.karolar.assign(17, duz(0, 0)); }, "çok fazla karo"},
      {"karo sütunu dışarıda",
       [&](auto& g) {
         // A width of 200 gives columns 0 to 3, so column 4 is the first one outside. The valid
         // tile before it must stay unwritten too, since positions are checked before any tile is
         // drawn.
         g.karolar = {duz(0, 0), duz(4, 0)};
       },
       "karo ekran dışında"},
      {"karo satırı dışarıda", [&](auto& g) { g.karolar = {duz(0, 2)}; }, "karo ekran dışında"},
      {"5 renk 2 bit",
       [&](auto& g) {
         // Two bits can number only four colours.
         g.karolar = {Karo{0, 0, KaroTuru::Palet{5, 2}}};
       },
       "geçersiz palet"},
      {"1 renk",
       [&](auto& g) {
         // A palette needs at least two colours; a single colour is sent as a solid tile.
         g.karolar = {Karo{0, 0, KaroTuru::Palet{1, 1}}};
       },
       "geçersiz palet"},
      {"257 renk",
       [&](auto& g) {
         g.karolar = {Karo{0, 0, KaroTuru::Palet{257, 8}}};
       },
       "geçersiz palet"},
      {"3 bit",
       [&](auto& g) {
         g.karolar = {Karo{0, 0, KaroTuru::Palet{4, 3}}};
       },
       "geçersiz palet"},
      {"veri eksik",
       [&](auto& g) {
         g.karolar = {duz(0, 0), Karo{1, 0, KaroTuru::Kayipsiz{}}};
         // A full tile needs 3·4096 = 12288 bytes, and this frame holds one less. The total is
         // compared before drawing, so tile 0 stays untouched.
         g.veri = zstd_cerceve(Baytlar(3 * 4096 - 1, 7));
       },
       "kayıpsız veri eksik"},
      {"veri bozuk",
       [&](auto& g) {
         g.karolar = {duz(0, 0), Karo{1, 0, KaroTuru::Kayipsiz{}}};
         g.veri = {1, 2, 3, 4, 5, 6, 7, 8, 9};
       },
       ""},
      {"palet dışı indeks",
       [&](auto& g) {
         // 3 colours in 2 bits; the last pixel names index 3.
         Baytlar v(9 + 1024, 0);
         // The last byte packs the indices 0, 0, 0, 3, while a palette of three colours ends at 2.
         // The length is right, 9 + 1024 bytes, so only the look at each index during drawing
         // finds the error, after tile 0 is already in place.
         v.back() = 0x03;
         g.karolar = {duz(0, 0), Karo{1, 0, KaroTuru::Palet{3, 2}}};
         g.veri = zstd_cerceve(v);
       },
       "palet dışı indeks", true},
      {"şerit yok",
       [&](auto& g) {
         g.karolar = {duz(0, 0), jp(0, 0, 1), jp(3, 0, 2)};
         g.jpegler = {serit64};
       },
       "JPEG şeridi yok", true},
      {"hücre şeridin dışında",
       [&](auto& g) {
         // Slot 1 would start at column 64, exactly where this one-slot strip ends.
         g.karolar = {duz(0, 0), jp(0, 1, 1)};
         g.jpegler = {serit64};
       },
       "JPEG hücresi şeridin dışında", true},
      {"şerit bozuk",
       [&](auto& g) {
         // These are just the JPEG start and end markers with no picture between them. Strips are
         // decoded before any tile is drawn, so the canvas stays as it was.
         g.karolar = {jp(0, 0)};
         g.jpegler = {Baytlar{0xFF, 0xD8, 0xFF, 0xD9}};
       },
       ""},
      {"şerit 65 satır",
       [&](auto& g) {
         g.karolar = {jp(0, 0)};
         g.jpegler = {serit_uzun};
       },
       "JPEG çok büyük (64×65)"},
      // A peer may not make the viewer decode more than its JPEG tiles need.
      {"karodan çok şerit",
       [&](auto& g) {
         g.karolar = {jp(0, 0)};
         g.jpegler = {serit64, serit64};
       },
       "fazla JPEG şeridi"},
      {"şerit kullanılan yuvalardan geniş",
       [&](auto& g) {
         g.karolar = {jp(0, 0)};
         g.jpegler = {serit128};
       },
       "JPEG şeridi gereğinden büyük"},
      {"tek karoya en geniş şerit",
       [&](auto& g) {
         // Slot 255 does lie inside a strip 16384 wide, as 255·64 + 64 = 16384. The strip is still
         // refused because its width is measured against the number of tiles using it, not against
         // the highest slot named.
         g.karolar = {jp(0, 255)};
         g.jpegler = {serit_dev};
       },
       "JPEG şeridi gereğinden büyük"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    // The starting update is valid and has the canvas's size, so applying it needs no resize, and
    // a pixel that changes can come only from the copies or tiles.
    KaroGuncelleme g{w, h, {}, {duz(0, 0)}, {}, {}};
    d.boz(g);
    Tuval t;
    t.boyutla(w, h);
    t.pikseller = r;
    auto s = t.uygula(g);
    ASSERT_FALSE(s);
    if (d.metin.empty()) {
      EXPECT_FALSE(s.error().mesaj.empty());
    } else {
      EXPECT_EQ(s.error().mesaj, d.metin);
    }
    // Checking-pass errors leave every tile pixel alone; application-pass errors
    // have written the tiles before the failing one (tile 0 is solid magenta).
    if (d.onceki_karolar_yazilir) {
      EXPECT_EQ(t.pikseller[0], 0xFF00FFu);
    } else {
      EXPECT_EQ(t.pikseller, r);
    }
  }
}

TEST(Tuval, KarolariUygulaBoyutTutmazsaRet) {
  Tuval t;
  t.boyutla(1920, 1080);
  // Unlike uygula, karolari_uygula does not resize the canvas, so a height that differs by one row
  // is refused.
  KaroGuncelleme g{1920, 1081, {}, {}, {}, {}};
  auto s = t.karolari_uygula(g);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().mesaj, "güncelleme tuvalle aynı boyutta değil");
  // 30×17 tiles: up to 1020 per update.
  g.yukseklik = 1080;
  // The limit counts entries, not distinct positions, so the same tile may be repeated. Tile (29,
  // 16) covers columns 1856 to 1919 and rows 1024 to 1079, which is why the last pixel of the
  // canvas becomes 1.
  g.karolar.assign(1020, Karo{29, 16, KaroTuru::Duz{1}});
  EXPECT_TRUE(t.karolari_uygula(g));
  EXPECT_EQ(t.pikseller.back(), 1u);
  g.karolar.push_back(g.karolar.back());
  EXPECT_EQ(t.karolari_uygula(g).error().mesaj, "çok fazla karo");
  // The largest size is accepted; the edge tile of a 1000-wide picture is 40 wide.
  Tuval b;
  EXPECT_TRUE(b.uygula(KaroGuncelleme{7680, 4320, {}, {}, {}, {}}));
  const Baytlar s104 = jpeg_kodla(Resim(104 * 64, 5), 104, 64, 70);
  const Baytlar s103 = jpeg_kodla(Resim(103 * 64, 5), 103, 64, 70);
  // Tile 15 starts at 960 and is 40 wide. In slot 1 it needs strip columns 64 to 103, so 104 is
  // the smallest width that holds it. The edge tile needs no padding up to the full 64.
  KaroGuncelleme kenar{1000, 64, {}, {Karo{15, 0, KaroTuru::Jpeg{0, 1}}, Karo{0, 0, KaroTuru::Jpeg{0, 0}}}, {}, {s104}};
  EXPECT_TRUE(b.uygula(kenar));
  // One column less cuts off the last visible column of that tile.
  kenar.jpegler = {s103};
  EXPECT_EQ(b.uygula(kenar).error().mesaj, "JPEG hücresi şeridin dışında");
}

TEST(Tuval, OkumaYazmadanAyriVeDegisenlerBildirilir) {
  // 200×100: tiles (0,0) 64×64 and (3,1) 8×36 at the edges.
  const Resim r = resim_yap(200, 100, karisik);
  Tuval t;
  std::vector<Dikdortgen> degisen;
  ASSERT_TRUE(t.uygula(yaz(r, 200, 100), &degisen));
  EXPECT_EQ(degisen, (std::vector<Dikdortgen>{{0, 0, 200, 100}}));  // a new size: everything

  // The canvas already has this size, so changes are now listed one by one: first the copy's
  // target together with its source position, then a rectangle for each tile in update order,
  // cropped at the canvas edge.
  const KaroGuncelleme g = yaz(resim_yap(200, 100, foto), 200, 100, {Kopya{0, 0, 10, 20, 100, 50}});
  std::vector<Dikdortgen> beklenen{{100, 50, 10, 20, std::pair{0u, 0u}}};
  for (const Karo& k : g.karolar) {
    const std::uint32_t x = k.x * 64u, y = k.y * 64u;
    beklenen.push_back({x, y, std::min(64u, 200 - x), std::min(64u, 100 - y)});
  }
  ASSERT_TRUE(t.uygula(g, &degisen));
  EXPECT_EQ(degisen, beklenen);
  EXPECT_NE(std::find(degisen.begin(), degisen.end(), Dikdortgen{192, 64, 8, 36}), degisen.end());

  // Reading writes no pixel; writing what was read gives the tiles' rectangles.
  const Resim once = t.pikseller;
  const KaroGuncelleme h = yaz(resim_yap(200, 100, yazi), 200, 100);
  // Reading decodes the update's data and strips into buffers held by the canvas, and writing
  // draws from those buffers. The two calls must therefore be given the same update, in this
  // order.
  ASSERT_TRUE(t.karolari_oku(h));
  EXPECT_EQ(t.pikseller, once);
  auto yazilan = t.karolari_yaz(h);
  ASSERT_TRUE(yazilan);
  EXPECT_EQ(yazilan->size(), h.karolar.size());
  EXPECT_EQ(t.pikseller, resim_yap(200, 100, yazi));

  // Writing an update that was not read stays within the canvas and the data read.
  KaroGuncelleme disari{200, 100, {}, {Karo{4, 0, KaroTuru::Duz{1}}}, {}, {}};
  EXPECT_EQ(t.karolari_yaz(disari).error().mesaj, "karo ekran dışında");
  // Reading an empty update leaves no decoded data behind. The lossless tile below must then fail
  // for lack of data and not pick up bytes from the earlier read.
  ASSERT_TRUE(t.karolari_oku(KaroGuncelleme{200, 100, {}, {}, {}, {}}));
  KaroGuncelleme verisiz{200, 100, {}, {Karo{0, 0, KaroTuru::Kayipsiz{}}}, {}, {}};
  EXPECT_EQ(t.karolari_yaz(verisiz).error().mesaj, "kayıpsız veri eksik");
  KaroGuncelleme buyuk_palet{200, 100, {}, {Karo{0, 0, KaroTuru::Palet{300, 8}}}, {}, {}};
  EXPECT_EQ(t.karolari_yaz(buyuk_palet).error().mesaj, "geçersiz palet");
  // The tile names strip 40 while nothing was decoded for it, so writing has to refuse the number
  // before using it as an index.
  KaroGuncelleme seritsiz{200, 100, {}, {Karo{0, 0, KaroTuru::Jpeg{40, 0}}}, {}, {Baytlar{1}}};
  EXPECT_FALSE(t.karolari_yaz(seritsiz));
}

TEST(Tuval, BozulmusGuncellemelerGuvenle) {
  // Damaged copies of a real update (bytes flipped, bytes cut) must decode to an
  // error or to some picture, never read or write out of bounds.
  const std::uint32_t w = 333, h = 200;
  const Resim r = resim_yap(w, h, karisik);
  // The update includes a copy as well as tiles, so the damage can also hit the copy's
  // coordinates, the lengths and the tile kinds.
  const Baytlar saglam = ikili::kodla(yaz(r, w, h, {Kopya{0, 10, 100, 50, 0, 0}}));
  std::mt19937 rastgele(12345);
  int kabul = 0;
  for (int i = 0; i < 3000; ++i) {
    Baytlar b = saglam;
    const int kac = 1 + static_cast<int>(rastgele() % 4);
    // One to four single-bit flips keep most of the structure intact, which lets many copies get
    // past the decoder and reach the canvas's own checks.
    for (int k = 0; k < kac; ++k) b[rastgele() % b.size()] ^= static_cast<std::uint8_t>(1u << (rastgele() % 8));
    // Every fifth copy is also cut to a random shorter length, possibly to nothing.
    if (i % 5 == 0) b.resize(rastgele() % b.size());
    auto g = ikili::coz<KaroGuncelleme>(b);
    if (!g) continue;
    Tuval t;
    if (t.uygula(*g)) {
      ++kabul;
      // Damage can change the stated size too, so the picture is measured against the canvas's own
      // dimensions and not against w and h.
      ASSERT_EQ(t.pikseller.size(), std::size_t{t.genislik} * t.yukseklik);
    }
  }
  EXPECT_GT(kabul, 0);  // some damage lands in pixel data and still decodes
}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count; its allocator does not feed mallinfo2.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes the program holds on the heap now.
std::size_t ayrilan_bellek() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  // glibc may serve large blocks by direct mapping and count them only in hblkhd. Strip buffers
  // can be megabytes in size, so leaving that field out could hide the growth this test looks for.
  return m.uordblks + m.hblkhd;
#endif
}

}  // namespace

TEST(Tuval, SeritTamponlariGuncellemelerBoyuncaBirikmez) {
  // Each update puts the widest strip into a new slot. Whether the older slots
  // are named again with small strips or left unused, the canvas must not keep
  // one large buffer per slot.
  const std::uint32_t w = 1920, h = 1080;
  const Baytlar kucuk = jpeg_kodla(Resim(64 * 64, 0x102030), 64, 64, 70);
  const Baytlar dev = jpeg_kodla(Resim(16384 * 64, 0x102030), 16384, 64, 70);
  constexpr std::size_t guncellemeler = 40;
  constexpr std::size_t dev_serit = std::size_t{16384} * 64 * 4;
  for (const bool eskiler_kullanilir : {true, false}) {
    SCOPED_TRACE(eskiler_kullanilir ? "eski yuvalar küçük şeritle" : "eski yuvalar kullanılmadan");
    Tuval t;
    t.boyutla(w, h);
    // Taken after the canvas has its pixels, so that only buffers kept between updates count as
    // growth.
    const std::size_t bas = ayrilan_bellek();
    for (std::size_t k = 1; k <= guncellemeler; ++k) {
      // Update k carries k small strips as numbers 0 to k−1, and the wide one follows as number k.
      // The wide strip thus moves one slot further with each update.
      KaroGuncelleme g{w, h, {}, {}, {}, std::vector<Baytlar>(k, kucuk)};
      g.jpegler.push_back(dev);
      // Strip 0 is always in use; strips 1 .. k−1 only when the old slots are named.
      g.karolar.push_back(Karo{0, 0, KaroTuru::Jpeg{0, 0}});
      for (std::uint16_t s = 1; s < k; ++s) {
        g.karolar.push_back(Karo{0, 0, KaroTuru::Jpeg{eskiler_kullanilir ? s : std::uint16_t{0}, 0}});
      }
      // The wide strip is accepted only if its tiles justify its width, so all 256 slots are
      // named. Tile positions repeat within the second row, which is allowed, and the total of k +
      // 256 tiles stays far below the limit of 1020.
      for (std::uint16_t j = 0; j < 256; ++j) {
        g.karolar.push_back(
            Karo{static_cast<std::uint16_t>(j % 30), 1, KaroTuru::Jpeg{static_cast<std::uint16_t>(k), j}});
      }
      const auto s = t.karolari_uygula(g);
      ASSERT_TRUE(s) << s.error().mesaj;
    }
    // The largest update of a 30×17-tile canvas needs 2·510 blocks of 16 KiB;
    // one large buffer per slot would be 40 of 4 MiB.
    const std::size_t son = ayrilan_bellek();
    // The inner minimum keeps the unsigned difference at 0 if the heap has shrunk. The bound is
    // four wide strips of 4 MiB plus about 16 MiB of tile blocks, roughly 32 MiB, far below the
    // 160 MiB that one wide buffer per slot would hold.
    EXPECT_LT(son - std::min(son, bas), 4 * dev_serit + 2 * std::size_t{510} * 64 * 64 * 4);
  }
}
