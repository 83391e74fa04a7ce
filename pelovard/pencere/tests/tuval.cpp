// The overlays' drawing layer: rounded rectangles against pixel tables, clipping at
// every edge, text measured and drawn alike and clipped, size texts, and the cleaning
// and fitting of texts that come from the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pencere/tuval.hpp"
#include "pencere/katman_yazisi.hpp"

using namespace pelovard::pencere::arac_cubugu;

namespace {

constexpr std::uint32_t ZEMIN = 0x000000, RENK = 0xABCDEF;

struct Tablo {
  std::size_t w, h;
  std::vector<std::uint32_t> p;
  Tablo(std::size_t w_, std::size_t h_) : w(w_), h(h_), p(w_ * h_, ZEMIN) {}
  Tuval tuval() { return Tuval{p, w, h}; }
  // The rows as text: '#' painted, '.' not.
  std::vector<std::string> satirlar() const {
    std::vector<std::string> o(h, std::string(w, '.'));
    for (std::size_t r = 0; r < h; ++r)
      for (std::size_t c = 0; c < w; ++c)
        if (p[r * w + c] == RENK) o[r][c] = '#';
    return o;
  }
  std::size_t boyali() const { return static_cast<std::size_t>(std::count(p.begin(), p.end(), RENK)); }
  std::size_t degisen() const {
    return static_cast<std::size_t>(std::count_if(p.begin(), p.end(), [](auto v) { return v != ZEMIN; }));
  }
};

}  // namespace

TEST(Tuval, YuvarlakKoseliOnaOn) {
  Tablo t(10, 10);
  t.tuval().dikdortgen(RENK, 0, 0, 10, 10, 5);
  const std::vector<std::string> beklenen = {
      "...####...", ".########.", ".########.", "##########", "##########",
      "##########", "##########", ".########.", ".########.", "...####...",
  };
  EXPECT_EQ(t.satirlar(), beklenen);
  EXPECT_EQ(t.boyali(), 80u);
  Tablo d(10, 10);
  d.tuval().dikdortgen(RENK, 0, 0, 10, 10, 0);
  EXPECT_EQ(d.boyali(), 100u);
}

TEST(Tuval, HerKenardaKirpilirBosDikdortgenCizilmez) {
  struct Durum {
    double x, y, g, h;
    std::size_t boyali;
  };
  // An 8 × 6 canvas; rectangles overhanging each edge in turn, all four, and none.
  const Durum durumlar[] = {
      {-3, 1, 5, 2, 4},      // left: columns 0–1
      {6, 1, 5, 2, 4},       // right: columns 6–7
      {1, -4, 2, 5, 2},      // top: row 0
      {1, 5, 2, 9, 2},       // bottom: row 5
      {-10, -10, 40, 40, 48},
      {2.7, 1.2, 3.9, 2.9, 12},  // truncation: columns 2–5 (trunc 6.6 = 6), rows 1–3 (trunc 4.1 = 4)
      {0, 0, 0, 5, 0},
      {0, 0, 5, -1, 0},
      {5, 3, -2, 2, 0},
      {9, 0, 3, 3, 0},
      {0, 7, 3, 3, 0},
      {std::nan(""), 0, 3, 3, 0},  // NaN truncates to 0, its end too
  };
  for (const auto& d : durumlar) {
    Tablo t(8, 6);
    t.tuval().dikdortgen(RENK, d.x, d.y, d.g, d.h, 0);
    EXPECT_EQ(t.boyali(), d.boyali) << d.x << "," << d.y << " " << d.g << "x" << d.h;
  }
  // A rounded rectangle clipped at the left keeps the right side's corners.
  Tablo t(6, 10);
  t.tuval().dikdortgen(RENK, -4, 0, 10, 10, 5);
  EXPECT_EQ(t.satirlar()[0], "###...");
  EXPECT_EQ(t.satirlar()[5], "######");
}

TEST(Tuval, DaireKenarlardaKirpilir) {
  Tablo t(20, 20);
  t.tuval().daire(RENK, 10, 10, 4);
  EXPECT_GT(t.boyali(), 40u);
  EXPECT_LT(t.boyali(), 60u);
  Tablo k(20, 20);
  k.tuval().daire(RENK, 0, 0, 4);  // only a quarter lies on the canvas
  EXPECT_EQ(k.boyali() * 4, t.boyali());
  Tablo b(4, 4);
  b.tuval().daire(RENK, -50, -50, 4);
  EXPECT_EQ(b.boyali(), 0u);
}

TEST(Yazi, OlcVeYazAyniGenislik) {
  const Yazi y = yazi_yukle();
  Tablo t(400, 40);
  auto tv = t.tuval();
  for (const char* metin : {"Bitir", "Yönetici yetkisi iste", "Karşı tarafın onayı bekleniyor · 12 ms", "↓ Alınıyor",
                            "İzin bekleniyor…", "×", "   "}) {
    for (float boyut : {12.0f, 13.5f, 27.0f}) {
      const double o = olc(y, metin, boyut);
      EXPECT_GT(o, 0) << metin;
      EXPECT_NEAR(yaz(tv, y, metin, 0xFFFFFF, boyut, 3.25, 20), o, 1e-3) << metin;
    }
  }
  EXPECT_EQ(olc(y, "", 12), 0);
  // Spaces have a width and draw nothing; an empty text draws nothing.
  Tablo b(100, 30);
  auto bt = b.tuval();
  EXPECT_GT(yaz(bt, y, "    ", 0xFFFFFF, 14, 5, 15), 10);
  EXPECT_EQ(yaz(bt, y, "", 0xFFFFFF, 14, 5, 15), 0);
  EXPECT_EQ(b.degisen(), 0u);
  // Ascent to descent spans the size: a line of capitals and descenders stays
  // within it around the centre line.
  Tablo h(200, 60);
  auto ht = h.tuval();
  yaz(ht, y, "ÇĞİÖŞÜ gjpqy", 0xFFFFFF, 20, 5, 30);
  for (std::size_t r = 0; r < 60; ++r)
    for (std::size_t c = 0; c < 200; ++c)
      if (h.p[r * 200 + c] != 0) {
        EXPECT_GE(r, 18u);
        EXPECT_LE(r, 41u);
      }
  EXPECT_GT(h.degisen(), 100u);
}

TEST(Yazi, KenarDisindakiPikselleriBoyamaz) {
  // Text hanging over each edge paints exactly the inside pixels of the same text
  // drawn on a larger canvas.
  const Yazi y = yazi_yukle();
  Tablo buyuk(300, 100);
  auto bt = buyuk.tuval();
  const double x0 = 70, y0 = 45;
  yaz(bt, y, "Gönderiliyor", 0xFFFFFF, 24, x0, y0);
  // Where a 100 × 20 canvas lies in the large one: crossing its left, right, top, bottom edge.
  for (auto [ox, oy] : {std::pair{120, 35}, {20, 35}, {70, 40}, {70, 25}}) {
    Tablo kucuk(100, 20);
    auto kt = kucuk.tuval();
    yaz(kt, y, "Gönderiliyor", 0xFFFFFF, 24, x0 - ox, y0 - oy);
    std::size_t fark = 0;
    for (std::size_t r = 0; r < 20; ++r)
      for (std::size_t c = 0; c < 100; ++c) fark += kucuk.p[r * 100 + c] != buyuk.p[(r + oy) * 300 + c + ox];
    EXPECT_EQ(fark, 0u) << ox << "," << oy;
    EXPECT_GT(kucuk.degisen(), 20u);
  }
}

TEST(Yazi, KarisimDogrusal) {
  // Full coverage writes the text colour; the blend never leaves the two colours' range.
  const Yazi y = yazi_yukle();
  Tablo t(80, 40);
  std::fill(t.p.begin(), t.p.end(), 0x102030);
  auto tv = t.tuval();
  yaz(tv, y, "███", 0xF0E0D0, 30, 2, 20);
  bool tam = false;
  for (auto v : t.p) {
    tam |= v == 0xF0E0D0;
    EXPECT_EQ(v >> 24, 0u);
    EXPECT_GE((v >> 16) & 0xFF, 0x10u);
    EXPECT_LE((v >> 16) & 0xFF, 0xF0u);
  }
  EXPECT_TRUE(tam);
}

TEST(BoyutMetni, Tablo) {
  const std::pair<std::uint64_t, const char*> tablo[] = {
      {0, "0 bayt"},
      {44, "44 bayt"},
      {1023, "1023 bayt"},
      {1024, "1,0 KB"},
      {1536, "1,5 KB"},
      {102400, "100 KB"},
      {1048575, "1024 KB"},
      {1048576, "1,0 MB"},
      {157286400, "150 MB"},
      {5368709120, "5,0 GB"},
      {1073741823, "1024 MB"},
      {UINT64_MAX, "17179869184 GB"},
  };
  for (const auto& [n, metin] : tablo) EXPECT_EQ(boyut_metni(n), metin) << n;
}

TEST(TemizMetin, KontrolKarakterleriDegistirilir) {
  EXPECT_EQ(temiz_metin("Ofis\x1b[31m PC\r\n"), "Ofis\xEF\xBF\xBD[31m PC\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(temiz_metin("a\x7F" "b\xC2\x85" "c"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c");  // DEL and C1 NEL
  EXPECT_EQ(temiz_metin("ş\xFF\xC3"), "ş\xEF\xBF\xBD\xEF\xBF\xBD");                       // invalid UTF-8
  EXPECT_EQ(temiz_metin("Çalışma Masası · İzmir"), "Çalışma Masası · İzmir");
  EXPECT_EQ(temiz_metin(std::string(10000, 'a'), 100).size(), 100u);
}

TEST(Sigdirma, KutuYolAdBilgiKurallari) {
  const Yazi y = yazi_yukle();
  const float b = 12;
  const std::string uzun = "cok-uzun-bir-dosya-adi-ki-sigmaz.tar.gz";
  const double w = olc(y, uzun, b);
  // Fits: unchanged, every rule.
  for (Sigdirma k : {Sigdirma{Kirp::Bas, 5, 4, true, true, true}, Sigdirma{Kirp::Son, 4, 3, false, true, false}})
    EXPECT_EQ(sigdir(y, uzun, b, w + 0.5, k), uzun);
  // The box keeps the end behind "…", within the limit.
  const Sigdirma kutu{Kirp::Bas, 5, 4, true, true, true};
  const std::string k = sigdir(y, uzun, b, w / 2, kutu);
  EXPECT_TRUE(k.starts_with("…"));
  EXPECT_TRUE(k.ends_with(".tar.gz"));
  EXPECT_LE(olc(y, k, b), w / 2);
  EXPECT_EQ(sigdir(y, uzun, b, 1, kutu), "…r.gz");  // at least four characters stay
  EXPECT_EQ(sigdir(y, "abcd", b, 1, kutu), "…abcd");
  // A name keeps its start, "…" after it.
  const std::string a = sigdir(y, uzun, b, w / 2, Sigdirma{Kirp::Son, 4, 3, false, true, false});
  EXPECT_TRUE(a.starts_with("cok-"));
  EXPECT_TRUE(a.ends_with("…"));
  EXPECT_EQ(sigdir(y, uzun, b, 1, Sigdirma{Kirp::Son, 4, 3, false, true, false}), "cok…");
  EXPECT_EQ(sigdir(y, "abc", b, 1, Sigdirma{Kirp::Son, 4, 3, false, true, false}), "abc");
  // The info line drops its start without a mark.
  EXPECT_EQ(sigdir(y, uzun, b, 1, Sigdirma{Kirp::Bas, 5, 4, false, false, false}), "r.gz");
}

TEST(Sigdirma, CokUzunAdSinirliSurede) {
  // A host may send a name of a megabyte: only the kept side's last characters take
  // part, so fitting it costs what a short name costs.
  const Yazi y = yazi_yukle();
  const std::string dev(1 << 20, 'x');
  const std::string s = sigdir(y, dev, 12, 300, Sigdirma{Kirp::Son, 4, 3, false, true, false});
  EXPECT_TRUE(s.ends_with("…"));
  EXPECT_LE(olc(y, s, 12), 300 + olc(y, "…", 12));
  EXPECT_LT(s.size(), 200u);
}
