#include "cekirdek/olcekleme.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "destek/surec.hpp"

using namespace cekirdek::olcekleme;

namespace {

using Resim = std::vector<std::uint32_t>;

struct Giris {
  std::uint32_t baslangic;
  std::vector<std::uint32_t> agirliklar;
};

std::vector<Giris> girisler(const Eksen& e) {
  std::vector<Giris> g;
  for (std::uint32_t q = 0; q < e.baslangic.size(); ++q) {
    auto a = e.agirlik(q);
    g.push_back({e.baslangic[q], {a.begin(), a.end()}});
  }
  return g;
}

// A picture with both smooth areas and hard edges.
Resim ornek(std::uint32_t w, std::uint32_t h, std::uint32_t tohum) {
  std::mt19937 r(tohum);
  Resim p(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t b = (x * 255) / w, g = (y * 255) / h;
      p[y * w + x] = ((x / 5 + y / 3) % 4 == 0) ? (r() & 0xFFFFFF) : (b | g << 8 | ((b + g) / 2) << 16);
    }
  return p;
}

int en_buyuk_fark(const Resim& a, const Resim& b) {
  int m = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int s = 0; s < 24; s += 8) m = std::max(m, std::abs(int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF)));
  return m;
}

struct GeciciDizin {
  std::string yol = destek::gecici_dizin();
  ~GeciciDizin() { std::filesystem::remove_all(yol); }
};

// Runs a Python program on the picture as raw RGB and reads raw RGB of dw×dh back.
Resim python_ile(const std::string& program, const Resim& p, std::uint32_t w, std::uint32_t h, std::uint32_t dw,
                 std::uint32_t dh) {
  GeciciDizin d;
  {
    std::ofstream f(d.yol + "/g", std::ios::binary);
    for (auto px : p) {
      const char rgb[3] = {char(px >> 16), char(px >> 8), char(px)};
      f.write(rgb, 3);
    }
  }
  auto s = destek::calistir({"/usr/bin/python3", "-c", program, d.yol + "/g", d.yol + "/c", std::to_string(w),
                             std::to_string(h), std::to_string(dw), std::to_string(dh)});
  EXPECT_EQ(s.durum, 0) << s.hata;
  std::ifstream f(d.yol + "/c", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string c = ss.str();
  Resim o(std::size_t{dw} * dh);
  if (c.size() != o.size() * 3) {
    ADD_FAILURE() << "python çıktısı " << c.size() << " bayt";
    return o;
  }
  for (std::size_t i = 0; i < o.size(); ++i) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(c.data() + 3 * i);
    o[i] = std::uint32_t{b[0]} << 16 | std::uint32_t{b[1]} << 8 | b[2];
  }
  return o;
}

constexpr const char* pillow_kutu = R"(
import sys
from PIL import Image
w, h, dw, dh = map(int, sys.argv[3:7])
im = Image.frombytes('RGB', (w, h), open(sys.argv[1], 'rb').read())
open(sys.argv[2], 'wb').write(im.resize((dw, dh), Image.Resampling.BOX).tobytes())
)";

// Exact area coverage (reduction) or linear interpolation at the same positions
// (enlargement), in double precision without fixed point.
constexpr const char* kesin_alan = R"(
import sys, math
w, h, dw, dh = map(int, sys.argv[3:7])
src = open(sys.argv[1], 'rb').read()
def eksen(n, m):
    r = n / m
    out = []
    for q in range(m):
        if r <= 1:
            p = min(max(r * (q + 0.5) - 0.5, 0.0), n - 1)
            i0 = int(math.floor(p)); i1 = min(i0 + 1, n - 1); f = p - i0
            out.append([(i0, 1 - f), (i1, f)] if i1 != i0 else [(i0, 1.0)])
        else:
            a, b = q * r, min((q + 1) * r, n)
            ks = [(i, max(min(b, i + 1) - max(a, i), 0.0)) for i in range(int(math.floor(a)), int(math.ceil(b)))]
            t = sum(k for _, k in ks)
            out.append([(i, k / t) for i, k in ks])
    return out
ex, ey = eksen(w, dw), eksen(h, dh)
ara = [[0.0] * (dw * 3) for _ in range(h)]
for y in range(h):
    row = src[y * w * 3:(y + 1) * w * 3]
    for j, ws in enumerate(ex):
        for c in range(3):
            ara[y][j * 3 + c] = sum(row[i * 3 + c] * k for i, k in ws)
out = bytearray()
for i, ws in enumerate(ey):
    for j in range(dw * 3):
        out.append(min(255, int(math.floor(sum(ara[y][j] * k for y, k in ws) + 0.5))))
open(sys.argv[2], 'wb').write(bytes(out))
)";

}  // namespace

TEST(Eksen, AgirliklarKenarDurumlari) {
  using G = std::vector<Giris>;
  auto esit = [](const G& a, const G& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].baslangic != b[i].baslangic || a[i].agirliklar != b[i].agirliklar) return false;
    return true;
  };
  EXPECT_TRUE(esit(girisler(Eksen::yeni(4, 2)), G{{0, {8192, 8192}}, {2, {8192, 8192}}}));
  EXPECT_TRUE(esit(girisler(Eksen::yeni(3, 2)), G{{0, {10923, 5461}}, {1, {5461, 10923}}}));
  EXPECT_TRUE(esit(girisler(Eksen::yeni(2, 4)), G{{0, {16384}}, {0, {12288, 4096}}, {0, {4096, 12288}}, {1, {16384}}}));
  EXPECT_TRUE(esit(girisler(Eksen::yeni(3, 3)), G{{0, {16384}}, {1, {16384}}, {2, {16384}}}));
  // Every destination's weights sum to exactly 1.0, whatever the ratio.
  for (auto [n, m] : {std::pair{1920u, 1280u}, {1080u, 720u}, {7u, 3u}, {1000u, 999u}, {5u, 17u}, {4320u, 16u}}) {
    const Eksen e = Eksen::yeni(n, m);
    for (std::uint32_t q = 0; q < m; ++q) {
      std::uint32_t t = 0;
      for (auto a : e.agirlik(q)) t += a;
      ASSERT_EQ(t, BIR) << n << "→" << m << " q " << q;
      ASSERT_LE(e.baslangic[q] + e.agirlik(q).size(), n);
    }
  }
}

TEST(Olcekle, KucukDurumlar) {
  // Halving: the mean of each 2×2 block, rounded after each pass.
  const Resim p = {0x000000, 0x000003, 0x0A0A0A, 0x0A0A0A, 0x000001, 0x000000, 0x0A0A0A, 0x0A0A0A,
                   0xFF0000, 0xFF0000, 0x00FF00, 0x00FE00, 0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00};
  EXPECT_EQ(olcekle(p, 4, 4, 2, 2), (Resim{0x000002, 0x0A0A0A, 0xFF0000, 0x00FF00}));
  // Only the width changes: rows are kept apart.
  EXPECT_EQ(olcekle(p, 4, 4, 2, 4),
            (Resim{0x000002, 0x0A0A0A, 0x000001, 0x0A0A0A, 0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00}));
  // Doubling two columns: copy, 3:1, 1:3, copy.
  EXPECT_EQ(olcekle(Resim{0x000000, 0x000080}, 2, 1, 4, 1), (Resim{0x000000, 0x000020, 0x000060, 0x000080}));
  // The same size copies the first sw·sh pixels; the top byte of results is clear.
  EXPECT_EQ(olcekle(Resim{1, 2, 3, 4, 5}, 2, 2, 2, 2), (Resim{1, 2, 3, 4}));
  EXPECT_EQ(olcekle(Resim(4, 0xFF123456), 2, 2, 1, 1), Resim{0x123456});
  // Zero sizes and short sources give zeros of the requested size.
  EXPECT_EQ(olcekle(Resim(4, 7), 2, 2, 3, 0), Resim{});
  EXPECT_EQ(olcekle(Resim(4, 7), 0, 2, 3, 2), Resim(6, 0));
  EXPECT_EQ(olcekle(Resim(3, 7), 2, 2, 3, 2), Resim(6, 0));
}

TEST(Olcekle, TamKatlaKucultmePillowKutuyla) {
  const std::uint32_t w = 240, h = 180;
  const Resim p = ornek(w, h, 1);
  for (auto [dw, dh] : {std::pair{120u, 90u}, {80u, 60u}, {60u, 45u}, {120u, 36u}, {48u, 180u}}) {
    SCOPED_TRACE(testing::Message() << dw << "x" << dh);
    EXPECT_LE(en_buyuk_fark(olcekle(p, w, h, dw, dh), python_ile(pillow_kutu, p, w, h, dw, dh)), 1);
  }
}

TEST(Olcekle, KesirliOranlarKesinAlanOrtalamasiyla) {
  // Pillow's box filter takes whole source pixels at fractional ratios, so these
  // compare with exact coverage instead; tall pictures run over several threads.
  struct Durum {
    std::uint32_t w, h, dw, dh;
  };
  for (const Durum d : {Durum{150, 90, 100, 60}, Durum{97, 61, 40, 27}, Durum{64, 400, 41, 299}, Durum{30, 20, 16, 16},
                        Durum{10, 8, 25, 19}, Durum{40, 300, 80, 310}, Durum{3, 5, 1, 2}, Durum{1, 4, 5, 7}}) {
    SCOPED_TRACE(testing::Message() << d.w << "x" << d.h << "→" << d.dw << "x" << d.dh);
    const Resim p = ornek(d.w, d.h, d.w);
    EXPECT_LE(en_buyuk_fark(olcekle(p, d.w, d.h, d.dw, d.dh), python_ile(kesin_alan, p, d.w, d.h, d.dw, d.dh)), 1);
  }
}

TEST(OlcekleBolgeler, KismiOlceklemeTamOlceklemeIleAyni) {
  // A picture changed in random rectangles, brought up to date from the old scaled
  // copy, must equal the whole new picture scaled: at the viewer's usual ratios,
  // enlargements, ratios with odd sizes and rows too narrow for the paired taps.
  struct Durum {
    std::uint32_t w, h, dw, dh;
  };
  std::mt19937 r(7);
  for (const Durum d : {Durum{1920, 1080, 1280, 720}, Durum{1920, 1080, 1264, 711}, Durum{2560, 1440, 1280, 720},
                        Durum{1920, 1080, 960, 540}, Durum{3840, 2160, 1280, 720}, Durum{1366, 768, 1280, 720},
                        Durum{800, 600, 1280, 960}, Durum{640, 480, 1920, 1080}, Durum{1920, 1080, 1920, 1080},
                        Durum{97, 61, 40, 27}, Durum{3, 5, 1, 2}, Durum{1, 4, 5, 7}, Durum{5, 3, 2, 9}}) {
    SCOPED_TRACE(testing::Message() << d.w << "x" << d.h << "→" << d.dw << "x" << d.dh);
    Resim p = ornek(d.w, d.h, d.w + d.dw);
    Resim hedef = olcekle(p, d.w, d.h, d.dw, d.dh);
    for (int tur = 0; tur < 6; ++tur) {
      std::vector<Bolge> degisen;
      const int sayi = tur == 5 ? 100 : 1 + static_cast<int>(r() % 4);  // many: taken as their bounds
      for (int i = 0; i < sayi; ++i) {
        Bolge b{static_cast<std::uint32_t>(r() % d.w), static_cast<std::uint32_t>(r() % d.h), 0, 0};
        b.en = 1 + static_cast<std::uint32_t>(r() % std::min(d.w - b.x, tur == 5 ? 64u : d.w));
        b.boy = 1 + static_cast<std::uint32_t>(r() % std::min(d.h - b.y, tur == 5 ? 64u : d.h));
        for (std::uint32_t y = b.y; y < b.y + b.boy; ++y)
          for (std::uint32_t x = b.x; x < b.x + b.en; ++x) p[std::size_t{y} * d.w + x] = r() & 0xFFFFFF;
        degisen.push_back(b);
      }
      // A rectangle reaching past the picture is cut to it.
      if (tur == 0) degisen.push_back({d.w - 1, d.h - 1, 50, 50});
      const Resim once = hedef;
      const auto yazilan = olcekle_bolgeler(p, d.w, d.h, hedef, d.dw, d.dh, degisen);
      const Resim beklenen = olcekle(p, d.w, d.h, d.dw, d.dh);
      ASSERT_EQ(hedef, beklenen) << "tur " << tur;
      // Nothing outside the rectangles reported was written.
      Resim disi = once;
      for (const Bolge& b : yazilan) {
        ASSERT_LE(b.x + b.en, d.dw);
        ASSERT_LE(b.y + b.boy, d.dh);
        for (std::uint32_t y = b.y; y < b.y + b.boy; ++y)
          for (std::uint32_t x = b.x; x < b.x + b.en; ++x)
            disi[std::size_t{y} * d.dw + x] = hedef[std::size_t{y} * d.dw + x];
      }
      ASSERT_EQ(disi, hedef);
    }
  }
  // Nothing changed, empty or short pictures: nothing written.
  Resim h(4, 9);
  EXPECT_TRUE(olcekle_bolgeler(Resim(16, 1), 4, 4, h, 2, 2, {}).empty());
  EXPECT_TRUE(olcekle_bolgeler(Resim(15, 1), 4, 4, h, 2, 2, std::vector<Bolge>{{0, 0, 4, 4}}).empty());
  EXPECT_TRUE(olcekle_bolgeler(Resim(16, 1), 4, 4, h, 2, 2, std::vector<Bolge>{{4, 0, 4, 4}}).empty());
  EXPECT_EQ(h, Resim(4, 9));
}

TEST(OlcekleDegisimler, KaydirmaVeDegisikliklerTamOlceklemeIleAyni) {
  // Copies (scrolls) and written rectangles in order, as a tile canvas takes them: the
  // scaled copy brought up to date must equal the final picture scaled whole, and
  // nothing outside the rectangles reported may be written.
  struct Islem {
    Bolge alan;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> kaynak;  // a copy from there
  };
  struct Durum {
    const char* ad;
    std::uint32_t w, h, dw, dh;
    std::vector<Islem> islemler;
  };
  const std::vector<Durum> durumlar{
      {"whole width up 3 rows", 1920, 1080, 1280, 720, {{{0, 0, 1920, 1077}, std::pair{0u, 3u}}, {{0, 1077, 1920, 3}}}},
      {"terminal up 39 rows", 1920, 1080, 1280, 720, {{{0, 0, 1200, 741}, std::pair{0u, 39u}}, {{0, 741, 1200, 39}}}},
      {"terminal up 13 rows (no whole scaled row)", 1920, 1080, 1280, 720,
       {{{0, 0, 1200, 767}, std::pair{0u, 13u}}, {{0, 767, 1200, 13}}}},
      {"down 6 rows inside", 1920, 1080, 1280, 720, {{{64, 100, 900, 600}, std::pair{64u, 94u}}}},
      {"two scrolls and tiles between", 1920, 1080, 1280, 720,
       {{{0, 0, 1200, 774}, std::pair{0u, 6u}}, {{0, 704, 1200, 76}}, {{300, 200, 64, 64}},
        {{0, 0, 1200, 771}, std::pair{0u, 9u}}, {{0, 771, 1200, 9}}}},
      {"tile then scroll carries it", 1920, 1080, 1280, 720,
       {{{128, 512, 64, 64}}, {{0, 0, 1920, 1050}, std::pair{0u, 30u}}, {{0, 1050, 1920, 30}}}},
      {"sideways copy", 1920, 1080, 1280, 720, {{{10, 0, 900, 500}, std::pair{0u, 0u}}}},
      {"diagonal copy", 1920, 1080, 1280, 720, {{{3, 3, 900, 500}, std::pair{0u, 0u}}}},
      {"to the bottom edge", 1920, 1080, 1280, 720, {{{0, 3, 1920, 1077}, std::pair{0u, 0u}}, {{0, 0, 1920, 3}}}},
      {"a change past the picture", 1920, 1080, 1280, 720, {{{0, 0, 1920, 1077}, std::pair{0u, 3u}}, {{1900, 1070, 50, 50}}}},
      {"odd ratio", 1920, 1080, 1264, 711, {{{0, 0, 1920, 960}, std::pair{0u, 120u}}, {{0, 960, 1920, 120}}}},
      {"odd sizes", 97, 61, 40, 27, {{{0, 0, 97, 52}, std::pair{0u, 9u}}, {{0, 52, 97, 9}}, {{5, 5, 7, 3}}}},
      {"enlarged", 800, 600, 1280, 960, {{{0, 0, 800, 595}, std::pair{0u, 5u}}, {{0, 595, 800, 5}}}},
      {"unscaled", 640, 480, 640, 480, {{{0, 0, 600, 470}, std::pair{0u, 10u}}, {{0, 470, 600, 10}}, {{1, 2, 3, 4}}}},
      {"tiny", 3, 5, 1, 2, {{{0, 0, 3, 3}, std::pair{0u, 2u}}}},
      {"narrow", 1, 4, 5, 7, {{{0, 1, 1, 3}, std::pair{0u, 0u}}}},
  };
  std::mt19937 r(11);
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Resim p = ornek(d.w, d.h, d.w + d.dw);
    Resim hedef = olcekle(p, d.w, d.h, d.dw, d.dh);
    std::vector<Degisim> degisimler;
    for (const Islem& is : d.islemler) {
      const std::uint32_t en = std::min(is.alan.en, d.w - is.alan.x), boy = std::min(is.alan.boy, d.h - is.alan.y);
      if (is.kaynak) {
        // As the canvas copies: rows moved away from the side they move towards.
        const auto [kx, ky] = *is.kaynak;
        auto satir = [&](std::uint32_t n) {
          std::memmove(p.data() + std::size_t{is.alan.y + n} * d.w + is.alan.x, p.data() + std::size_t{ky + n} * d.w + kx,
                       std::size_t{en} * 4);
        };
        if (ky < is.alan.y) {
          for (std::uint32_t n = boy; n-- > 0;) satir(n);
        } else {
          for (std::uint32_t n = 0; n < boy; ++n) satir(n);
        }
      } else {
        for (std::uint32_t y = is.alan.y; y < is.alan.y + boy; ++y)
          for (std::uint32_t x = is.alan.x; x < is.alan.x + en; ++x) p[std::size_t{y} * d.w + x] = r() & 0xFFFFFF;
      }
      degisimler.push_back({is.alan, is.kaynak});
    }
    const Resim once = hedef;
    const auto yazilan = olcekle_degisimler(p, d.w, d.h, hedef, d.dw, d.dh, degisimler);
    ASSERT_EQ(hedef, olcekle(p, d.w, d.h, d.dw, d.dh));
    Resim disi = once;
    for (const Bolge& b : yazilan) {
      ASSERT_LE(b.x + b.en, d.dw);
      ASSERT_LE(b.y + b.boy, d.dh);
      for (std::uint32_t y = b.y; y < b.y + b.boy; ++y)
        for (std::uint32_t x = b.x; x < b.x + b.en; ++x) disi[std::size_t{y} * d.dw + x] = hedef[std::size_t{y} * d.dw + x];
    }
    ASSERT_EQ(disi, hedef);
  }
}

TEST(OlcekleDegisimler, TamSatirKaydirmaTasinirYalnizYeniSatirlarHesaplanir) {
  // A whole-width scroll by a whole number of scaled rows rewrites by computation
  // only the rows the new lines reach: the moved rows come from the old scaled copy,
  // which the source no longer matches where it was poisoned after the copy.
  const std::uint32_t w = 1920, h = 1080, dw = 1280, dh = 720;
  Resim p = ornek(w, h, 5);
  Resim hedef = olcekle(p, w, h, dw, dh);
  std::memmove(p.data(), p.data() + std::size_t{30} * w, std::size_t{w} * (h - 30) * 4);
  const Resim dogru = olcekle(p, w, h, dw, dh);
  // Rows 100..899 of the source are read only by moved destination rows.
  for (std::uint32_t y = 100; y < 900; ++y)
    for (std::uint32_t x = 0; x < w; ++x) p[std::size_t{y} * w + x] = 0xFF00FF;
  const std::vector<Degisim> d{{{0, 0, w, h - 30}, std::pair{0u, 30u}}, {{0, h - 30, w, 30}, std::nullopt}};
  olcekle_degisimler(p, w, h, hedef, dw, dh, d);
  for (std::uint32_t i = 70; i < 590; ++i)
    ASSERT_TRUE(std::equal(hedef.begin() + std::ptrdiff_t{i} * dw, hedef.begin() + std::ptrdiff_t{i + 1} * dw,
                           dogru.begin() + std::ptrdiff_t{i} * dw))
        << "row " << i;
}
