#include "cekirdek/karo_plan.hpp"
#include "../src/satir_ozeti.hpp"
#include "cekirdek/kaydirma.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include "destek/resim.hpp"

using namespace cekirdek;
using namespace cekirdek::karo;
using namespace cekirdek::karo_plan;
using namespace std::chrono_literals;

namespace {

using destek::karistir;
using destek::Resim;

// A text page in document coordinates: row `bas` of the document is the top row.
Resim sayfa(std::uint32_t W, std::uint32_t H, std::uint32_t bas = 0) {
  Resim r(std::size_t{W} * H);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::uint32_t d = y + bas;
      const bool murekkep = d % 20 < 15 && x >= 8 && x < W - 8 && karistir(x / 2, d, 1) % 4 == 0;
      r[std::size_t{y} * W + x] = murekkep ? 0x101010 : 0xFFFFFF;
    }
  return r;
}

// The page with a few typed glyphs at document rows 100–111.
Resim yazili_sayfa(std::uint32_t W, std::uint32_t H, std::uint32_t bas = 0) {
  Resim r = sayfa(W, H, bas);
  for (std::uint32_t d = 100; d < 112; ++d)
    for (std::uint32_t x = 300; x < 340; ++x)
      if (d >= bas && d - bas < H) r[(d - bas) * W + x] = 0x000000;
  return r;
}

// Smooth with grain: JPEG territory.
void foto_yaz(Resim& r, std::uint32_t W, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
              std::uint32_t tohum) {
  for (std::uint32_t y = y0; y < y0 + h; ++y)
    for (std::uint32_t x = x0; x < x0 + w; ++x) {
      const std::uint32_t g = karistir(x, y, tohum) & 15;
      r[std::size_t{y} * W + x] = ((x * 2 + g) & 0xFF) | ((y * 2 + g) & 0xFF) << 8 | ((x + y + tohum) & 0xFF) << 16;
    }
}

yakalama::Ekran ekran(const Resim& r, std::uint32_t W, std::uint32_t H) {
  yakalama::Ekran e;
  e.genislik = W;
  e.yukseklik = H;
  e.veri.resize(r.size() * 4);
  for (std::size_t i = 0; i < r.size(); ++i) {
    const std::uint32_t p = r[i] | 0xAB000000u;  // alpha must not leak into pixels
    std::memcpy(e.veri.data() + i * 4, &p, 4);
  }
  return e;
}

// A host planner and a viewer canvas fed through the wire form.
struct Oturum {
  KaroKodlayici plan = KaroKodlayici::yeni();
  Tuval izleyici;
  Zaman t0 = Zaman{} + 1000s;
  std::uint32_t sira = 0x80000000u;

  std::optional<KaroGuncelleme> adim(std::chrono::milliseconds t, std::size_t butce = 1 << 30, bool kaybet = false) {
    auto g = plan.guncelleme(++sira, butce, t0 + t);
    if (g && !kaybet) {
      auto c = ikili::coz<KaroGuncelleme>(ikili::kodla(*g));
      EXPECT_TRUE(c.has_value());
      auto s = izleyici.uygula(*c);
      EXPECT_TRUE(s.has_value()) << s.error().mesaj;
    }
    return g;
  }
  // Sends updates until nothing is left; the number sent.
  int bosalt(std::chrono::milliseconds t, std::size_t butce = 1 << 30) {
    int n = 0;
    while (adim(t, butce)) ++n;
    return n;
  }
  void goster(const Resim& r, std::uint32_t W, std::uint32_t H, std::chrono::milliseconds t) {
    plan.ekran(ekran(r, W, H), t0 + t);
  }
};

bool jpeg_var(const KaroGuncelleme& g) {
  for (const auto& k : g.karolar)
    if (std::holds_alternative<KaroTuru::Jpeg>(k.tur)) return true;
  return false;
}

}  // namespace

TEST(KaroOzeti, SatirOzetleriniDondurerekBirlestirir) {
  // A 3×2 tile: h = rotl(rotl(S,17) ^ row0, 17) ^ row1.
  const Resim p = {1, 2, 3, 4, 5, 6};
  const std::uint64_t h = std::rotl(std::rotl(detay::OZET_S, 17) ^ detay::satir_ozeti(p.data(), 3), 17) ^
                          detay::satir_ozeti(p.data() + 3, 3);
  EXPECT_EQ(karo_ozeti(p, 3, 2, 0, 0), h);
  EXPECT_NE(karo_ozeti(p, 3, 2, 0, 0), karo_ozeti(Resim{1, 2, 3, 4, 5, 7}, 3, 2, 0, 0));
  EXPECT_EQ(karo_ozeti(p, 3, 2, 1, 0), detay::OZET_S);
}

TEST(KaroPlan, DikdortgenKarolari) {
  using V = std::vector<std::uint32_t>;
  // 1000 wide: 16 columns.
  EXPECT_EQ(KaroKodlayici::dikdortgen_karolari(1000, 160, 60, 60, 10, 10), (V{0, 1, 16, 17}));
  EXPECT_EQ(KaroKodlayici::dikdortgen_karolari(1000, 160, 0, 0, 64, 64), (V{0}));
  EXPECT_EQ(KaroKodlayici::dikdortgen_karolari(1000, 160, 990, 570, 100, 100),
            (V{143, 159}));  // past the last column and tile
  EXPECT_EQ(KaroKodlayici::dikdortgen_karolari(1000, 20, 900, 0, 100, 200), (V{14, 15}));
  EXPECT_TRUE(KaroKodlayici::dikdortgen_karolari(1000, 160, 0, 0, 0, 10).empty());
  EXPECT_TRUE(KaroKodlayici::dikdortgen_karolari(1000, 0, 0, 0, 10, 10).empty());
}

TEST(KaroPlan, SenaryoIzleyiciyiKaynaklaAyniTutar) {
  const std::uint32_t W = 1920, H = 1080;
  Oturum o;
  EXPECT_FALSE(o.plan.guncelleme(1, 1 << 20, o.t0));  // no picture yet

  // First picture: every tile, within the budget, oldest first; the rest later.
  Resim r = sayfa(W, H);
  o.goster(r, W, H, 0ms);
  auto ilk = o.adim(0ms, 8192);
  ASSERT_TRUE(ilk);
  EXPECT_LT(ilk->karolar.size(), 510u);
  EXPECT_EQ(ilk->karolar[0].x, 0);
  EXPECT_GT(o.bosalt(0ms, 65536), 1);
  EXPECT_EQ(o.izleyici.pikseller, r);
  EXPECT_EQ(o.plan.tuval().pikseller, r);
  EXPECT_FALSE(o.adim(10ms));

  // Typing: a few glyphs in two tiles.
  r = yazili_sayfa(W, H);
  o.goster(r, W, H, 20ms);
  auto yazi = o.adim(20ms);
  ASSERT_TRUE(yazi);
  EXPECT_EQ(yazi->karolar.size(), 2u);
  EXPECT_TRUE(yazi->kopyalar.empty());
  EXPECT_EQ(o.izleyici.pikseller, r);

  // A 37-row scroll: one copy across the width, then only the exposed rows' tiles.
  r = yazili_sayfa(W, H, 37);
  o.goster(r, W, H, 40ms);
  auto kaydir = o.adim(40ms);
  ASSERT_TRUE(kaydir);
  EXPECT_EQ(kaydir->kopyalar, (std::vector<Kopya>{Kopya{0, 37, W, H - 37, 0, 0}}));
  EXPECT_EQ(kaydir->karolar.size(), 30u);  // the exposed rows: the last tile row
  EXPECT_EQ(o.izleyici.pikseller, r);

  // A window moves sideways and a video region changes every frame.
  for (std::uint32_t k = 0; k < 4; ++k) {
    const auto t = std::chrono::milliseconds(60 + 20 * k);
    r = yazili_sayfa(W, H, 37);
    for (std::uint32_t y = 200; y < 500; ++y)
      for (std::uint32_t x = 400 + 50 * k; x < 800 + 50 * k; ++x) r[y * W + x] = (y / 8 % 2) ? 0x3366CC : 0xEEEEEE;
    foto_yaz(r, W, 1200, 600, 320, 240, static_cast<std::uint32_t>(k));
    o.goster(r, W, H, t);
    o.bosalt(t);
    // Lossless content is exact; the video region may carry JPEG loss.
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        if (x >= 1152 && x < 1536 && y >= 576 && y < 896) continue;
        ASSERT_EQ(o.izleyici.pikseller[y * W + x], r[y * W + x]) << x << "," << y;
      }
    EXPECT_EQ(o.izleyici.pikseller, o.plan.tuval().pikseller);
  }

  // An update is lost; after the report everything it carried is resent.
  r = yazili_sayfa(W, H, 37);
  o.goster(r, W, H, 200ms);
  auto kayip = o.adim(200ms, 1 << 30, true);
  ASSERT_TRUE(kayip);
  const std::uint32_t kayip_sira = o.sira;
  EXPECT_FALSE(o.adim(210ms));
  o.plan.kayboldu(kayip_sira, o.t0 + 220ms);
  auto onarim = o.adim(220ms);
  ASSERT_TRUE(onarim);
  EXPECT_EQ(onarim->karolar.size(), kayip->karolar.size());
  EXPECT_EQ(o.izleyici.pikseller, r);
  EXPECT_FALSE(o.adim(230ms));
}

TEST(KaroPlan, KayipSonrakiKopyalarinHedefleriniDeYeniden) {
  const std::uint32_t W = 640, H = 480;
  Oturum o;
  Resim r = sayfa(W, H);
  o.goster(r, W, H, 0ms);
  o.bosalt(0ms);
  // Update A (lost) changes a tile; update B scrolls the page, copying over it.
  r[10 * W + 10] = 0x00FF00;
  o.goster(r, W, H, 10ms);
  ASSERT_TRUE(o.adim(10ms, 1 << 30, true));
  const std::uint32_t kayip = o.sira;
  r = sayfa(W, H, 25);
  o.goster(r, W, H, 20ms);
  auto b = o.adim(20ms);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->kopyalar.size(), 1u);
  o.plan.kayboldu(kayip, o.t0 + 30ms);
  auto onarim = o.adim(30ms);
  ASSERT_TRUE(onarim);
  // Every tile under the copy's destination comes again, although A never carried them.
  std::vector<std::uint32_t> hedef = KaroKodlayici::dikdortgen_karolari(W, 80, 0, 0, W, H - 25);
  std::vector<std::uint32_t> gelen;
  for (const auto& k : onarim->karolar) gelen.push_back(k.y * 10u + k.x);
  for (auto i : hedef) EXPECT_NE(std::find(gelen.begin(), gelen.end(), i), gelen.end()) << i;
  EXPECT_EQ(o.izleyici.pikseller, r);
  // A loss report for an update that is no longer remembered changes nothing.
  o.plan.kayboldu(kayip, o.t0 + 40ms);
  EXPECT_FALSE(o.adim(40ms));
}

TEST(KaroPlan, JpegKarolariDurunca300msSonraBirKezIyilesir) {
  const std::uint32_t W = 256, H = 128;
  Oturum o;
  Resim r(std::size_t{W} * H, 0xFFFFFF);
  foto_yaz(r, W, 0, 0, W, H, 3);
  o.goster(r, W, H, 0ms);
  auto ilk = o.adim(0ms);
  ASSERT_TRUE(ilk && jpeg_var(*ilk));
  const std::size_t ilk_serit = ilk->jpegler.size();
  EXPECT_FALSE(o.adim(100ms));
  EXPECT_FALSE(o.adim(299ms));
  auto iyi = o.adim(300ms);
  ASSERT_TRUE(iyi);
  EXPECT_TRUE(jpeg_var(*iyi));
  EXPECT_EQ(iyi->jpegler.size(), ilk_serit);
  for (const auto& d : o.plan.durumlar()) EXPECT_NE(d.jpeg_adimi, 1);
  EXPECT_FALSE(o.adim(400ms));
  EXPECT_FALSE(o.adim(5000ms));
  // A tile that changes back to what the viewer has is not sent.
  const Resim goruntulenen = o.plan.tuval().pikseller;
  Resim degisik = goruntulenen;
  degisik[0] ^= 0x010101;
  o.goster(degisik, W, H, 5100ms);
  o.goster(goruntulenen, W, H, 5110ms);
  EXPECT_FALSE(o.adim(5120ms));
}

TEST(KaroPlan, SadeceKopyaVeKaydirmaEsigi) {
  // The page moves up by 30 rows and the bottom rows happen to stay as they were:
  // after the copy every tile is in step, so the update carries the copy alone.
  const std::uint32_t W = 448, H = 256;  // 7 tile columns
  Oturum o;
  const Resim r = sayfa(W, H);
  o.goster(r, W, H, 0ms);
  o.bosalt(0ms);
  Resim yeni = r;
  for (std::uint32_t y = 0; y < H - 30; ++y) std::memcpy(yeni.data() + y * W, r.data() + (y + 30) * W, W * 4);
  o.goster(yeni, W, H, 10ms);
  auto g = o.adim(10ms);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->kopyalar.size(), 1u);
  EXPECT_TRUE(g->karolar.empty());
  EXPECT_EQ(o.izleyici.pikseller, yeni);

  // Five tile columns: at most five tiles change, so no scroll detection runs.
  const std::uint32_t W5 = 320;
  Oturum b;
  const Resim r5 = sayfa(W5, 64);
  b.goster(r5, W5, 64, 0ms);
  b.bosalt(0ms);
  b.goster(sayfa(W5, 64, 20), W5, 64, 10ms);
  auto g5 = b.adim(10ms);
  ASSERT_TRUE(g5);
  EXPECT_TRUE(g5->kopyalar.empty());
  EXPECT_EQ(g5->karolar.size(), 5u);
}

TEST(KaroPlan, GecmisBesYuzOnIkiIleSinirli) {
  const std::uint32_t W = 64, H = 64;
  Oturum o;
  for (std::uint32_t i = 0; i < 513; ++i) {
    Resim r(W * H, i);
    o.goster(r, W, H, std::chrono::milliseconds(i));
    ASSERT_TRUE(o.adim(std::chrono::milliseconds(i)));
  }
  ASSERT_EQ(o.plan.gonderilenler().size(), AZAMI_GECMIS);
  EXPECT_EQ(o.plan.gonderilenler().front().sira, 0x80000002u);
  // Acknowledgements drop entries from the front, in order only.
  o.plan.alindi(0x80000004u);
  EXPECT_EQ(o.plan.gonderilenler().size(), AZAMI_GECMIS);
  o.plan.alindi(0x80000002u);
  o.plan.alindi(0x80000003u);
  EXPECT_EQ(o.plan.gonderilenler().size(), AZAMI_GECMIS - 3);
  // A size change starts over: every tile is sent again and the history is empty.
  o.goster(Resim(128 * 64, 7), 128, 64, 600ms);
  EXPECT_TRUE(o.plan.gonderilenler().empty());
  auto g = o.adim(600ms);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->karolar.size(), 2u);
}

// A moving picture fills every update's budget with its tiles; a small change beside it
// goes out in the next update when it came after the tile had stood still, and in its
// turn by age when the tile keeps changing too. The moving picture's tiles still all
// arrive: the ones left behind are sent when the changes stop.
TEST(KaroPlan, DuranKaroDegisinceHareketliResminOnundeGider) {
  const std::uint32_t W = 640, H = 320;  // 10 × 5 tiles; the picture in the left 6 × 4
  constexpr std::uint32_t isaret_x = 9, isaret_y = 4;
  const auto resim = [&](std::uint32_t kare, std::uint32_t isaret) {
    Resim r(std::size_t{W} * H, 0xFFFFFF);
    foto_yaz(r, W, 0, 0, 384, 256, kare);
    for (std::uint32_t y = isaret_y * 64 + 8; y < isaret_y * 64 + 40; ++y)
      for (std::uint32_t x = isaret_x * 64 + 8; x < isaret_x * 64 + 40; ++x) r[y * W + x] = isaret;
    return r;
  };
  const auto isaret_var = [&](const KaroGuncelleme& g) {
    return std::any_of(g.karolar.begin(), g.karolar.end(),
                       [&](const auto& k) { return k.x == isaret_x && k.y == isaret_y; });
  };
  struct Durum {
    const char* ad;
    std::uint32_t onceki_kare;  // the frame of the marker's previous change (0: none since the start)
    bool ilk_guncellemede;      // the flip with frame 21 goes out in that frame's update
  };
  const Durum durumlar[] = {
      {"standing still since the start", 0, true},
      {"still for 132 ms", 17, true},
      {"changed 99 ms before", 18, false},
      {"changed 33 ms before", 20, false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Oturum o;
    std::uint32_t isaret = 0x000000;
    // Frames every 33 ms with a budget that takes a few of the picture's tiles each.
    for (std::uint32_t k = 0; k <= 20; ++k) {
      const auto t = std::chrono::milliseconds(33 * k);
      if (k == d.onceki_kare && k != 0) isaret = 0x0000FF;
      o.goster(resim(k, isaret), W, H, t);
      auto g = o.adim(t, 8192);
      ASSERT_TRUE(g);
      if (k > 0) {
        ASSERT_LT(g->karolar.size(), 24u) << "the budget must leave a backlog";
      }
    }
    // The flip, with the next frame.
    isaret = 0xFF0000;
    o.goster(resim(21, isaret), W, H, 693ms);
    auto g = o.adim(693ms, 8192);
    ASSERT_TRUE(g);
    EXPECT_EQ(isaret_var(*g), d.ilk_guncellemede);
    // The picture stops: everything reaches the viewer.
    o.bosalt(700ms, 8192);
    const Resim son = resim(21, isaret);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 384; x < W; ++x)
        ASSERT_EQ(o.izleyici.pikseller[y * W + x], son[y * W + x]) << x << "," << y;
    EXPECT_EQ(o.izleyici.pikseller, o.plan.tuval().pikseller);
  }
}

TEST(KaroPlan, KaydirmaTuvalinGuncelResmiyleAranir) {
  // The planner keeps row signatures of the canvas and of the picture between
  // pictures; whatever the canvas went through (partial sends, a loss, JPEG tiles
  // that are only close, copies), the copies it finds are those a fresh search
  // between its canvas and the new picture finds. Odd sizes give narrow edge tiles.
  const std::uint32_t W = 600, H = 300;
  struct Adim {
    std::uint32_t bas;  // document row at the top
    std::size_t butce;  // bytes for the update that follows
    bool kaybet;        // the update is lost on the way
    bool foto;          // a JPEG-worthy region scrolls with the page
  };
  const Adim adimlar[] = {
      {0, 1 << 30, false, false},   {37, 1 << 30, false, false}, {101, 8192, false, false},
      {121, 8192, false, true},     {166, 1 << 30, true, true},  {166, 1 << 30, false, true},
      {136, 1 << 30, false, true},  {139, 9000, false, false},   {203, 1 << 30, false, false},
      {203, 1 << 30, false, false}, {260, 8192, true, false},    {280, 1 << 30, false, false},
  };
  Oturum o;
  std::size_t kopyali = 0;
  for (std::size_t i = 0; i < std::size(adimlar); ++i) {
    const auto& a = adimlar[i];
    const auto t = std::chrono::milliseconds(10 * (i + 1));
    Resim r = yazili_sayfa(W, H, a.bas);
    if (a.foto) foto_yaz(r, W, 64, 150 + a.bas % 80, 200, 60, 5);
    const auto taze = kaydirma::bul(o.plan.tuval().pikseller, r, W, H);
    const bool ilk = o.plan.tuval().genislik == 0;
    o.goster(r, W, H, t);
    std::size_t degisen = 0;
    for (const auto& d : o.plan.durumlar()) degisen += d.degisti == o.t0 + t;
    const auto g = o.adim(t, a.butce, a.kaybet);
    const std::vector<Kopya> beklenen = !ilk && degisen > KAYDIRMA_ESIGI ? taze : std::vector<Kopya>{};
    EXPECT_EQ(g ? g->kopyalar : std::vector<Kopya>{}, beklenen) << "adım " << i;
    kopyali += !beklenen.empty();
    if (a.kaybet) o.plan.kayboldu(o.sira, o.t0 + t);
  }
  EXPECT_GE(kopyali, 6u);  // the table exercises the search, not only its absence
  o.bosalt(1000ms);
  EXPECT_EQ(o.izleyici.pikseller, o.plan.tuval().pikseller);
}

// A planner made ready ahead of its first picture sends what a new one sends, byte for
// byte, whether the picture has the size it was made ready for or another (black
// pixels included: the prepared memory is zero as well), and then goes on alike.
TEST(KaroPlan, HazirlananPlanYeniPlanlaAyniGonderir) {
  struct Durum {
    std::uint32_t hazir_W, hazir_H, W, H;
  };
  for (const Durum d : {Durum{600, 300, 600, 300}, Durum{640, 360, 600, 300}, Durum{130, 70, 130, 700}}) {
    SCOPED_TRACE(testing::Message() << d.hazir_W << "x" << d.hazir_H << " -> " << d.W << "x" << d.H);
    KaroKodlayici yeni = KaroKodlayici::yeni(), hazir = KaroKodlayici::yeni();
    hazir.hazirla(d.hazir_W, d.hazir_H);
    Zaman t = Zaman{} + 1000s;
    Resim r = yazili_sayfa(d.W, d.H);
    for (std::uint32_t y = 0; y < d.H / 3; ++y)
      for (std::uint32_t x = 0; x < d.W / 2; ++x) r[std::size_t{y} * d.W + x] = 0;
    std::uint32_t sira = 0x80000000u;
    for (int adim = 0; adim < 3; ++adim) {
      yeni.ekran(ekran(r, d.W, d.H), t);
      hazir.ekran(ekran(r, d.W, d.H), t);
      for (;;) {
        ++sira;
        auto a = yeni.guncelleme(sira, 4096, t);
        auto b = hazir.guncelleme(sira, 4096, t);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (!a) break;
        EXPECT_EQ(ikili::kodla(*a), ikili::kodla(*b));
      }
      EXPECT_EQ(hazir.tuval().pikseller, r);
      t += 40ms;
      r = yazili_sayfa(d.W, d.H, 17 * static_cast<std::uint32_t>(adim + 1));
    }
  }
}

TEST(KaroPlan, DegisenAlanlaSinirliBakisTamKarsilastirmaylaAyni) {
  // Two planners see the same pictures; one is also told where each picture
  // changed (exactly there, or more, or nothing known) and looks only there. Their
  // updates must be the same bytes through scrolls, partial sends, losses, JPEG
  // refinement and a change of size. Odd sizes give narrow edge tiles.
  struct Boyut {
    std::uint32_t W, H;
  };
  for (const Boyut b : {Boyut{600, 300}, Boyut{130, 700}}) {
    for (std::uint32_t tohum = 1; tohum <= 4; ++tohum) {
      std::uint32_t W = b.W, H = b.H;
      std::uint32_t sayac = tohum * 7919;
      const auto rastgele = [&](std::uint32_t n) { return karistir(sayac++, tohum, 99) % n; };
      KaroKodlayici tam = KaroKodlayici::yeni(), sinirli = KaroKodlayici::yeni();
      Zaman t = Zaman{} + 1000s;
      std::uint32_t bas = 0, sira = 0x80000000u;
      Resim r = yazili_sayfa(W, H, bas);
      for (int adim = 0; adim < 60; ++adim) {
        t += 40ms;
        std::vector<Dikdortgen> degisen;
        const auto boya = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, bool foto) {
          w = std::min(w, W - x);
          h = std::min(h, H - y);
          if (foto) {
            foto_yaz(r, W, x, y, w, h, sayac);
          } else {
            const std::uint32_t renk = karistir(x, y, sayac);
            for (std::uint32_t j = y; j < y + h; ++j)
              for (std::uint32_t i = x; i < x + w; ++i) r[std::size_t{j} * W + i] = renk;
          }
          degisen.push_back({x, y, w, h});
        };
        switch (rastgele(6)) {
          case 0: {  // the page scrolls: everything changes
            bas += 1 + rastgele(90);
            r = yazili_sayfa(W, H, bas);
            degisen.push_back({0, 0, W, H});
            break;
          }
          case 1: {  // a terminal scrolls inside a window
            const std::uint32_t x0 = rastgele(W / 2), x1 = x0 + 40 + rastgele(W - x0 - 40);
            const std::uint32_t d = 1 + rastgele(30);
            for (std::uint32_t y = 0; y + d < H; ++y)
              std::copy_n(r.begin() + std::ptrdiff_t(std::size_t{y + d} * W + x0), x1 - x0,
                          r.begin() + std::ptrdiff_t(std::size_t{y} * W + x0));
            degisen.push_back({x0, 0, x1 - x0, H});
            boya(x0, H - d, x1 - x0, d, false);
            break;
          }
          case 2:  // typing and a photo
            boya(rastgele(W), rastgele(H), 1 + rastgele(40), 1 + rastgele(20), false);
            boya(rastgele(W), rastgele(H), 20 + rastgele(200), 20 + rastgele(150), true);
            break;
          case 3:  // a pointer-sized change, damage reported larger than it
            boya(rastgele(W), rastgele(H), 16, 16, false);
            degisen.push_back({rastgele(W), rastgele(H), rastgele(300), rastgele(300)});
            break;
          case 4:  // a still screen
            break;
          default:  // damage that reaches past the picture
            boya(W - 1 - rastgele(10), H - 1 - rastgele(10), 100, 100, false);
            degisen.push_back({W + 5, 0, 10, 10});
            break;
        }
        if (adim == 30) {  // a new size: the previous picture says nothing
          std::swap(W, H);
          r = yazili_sayfa(W, H, bas);
        }
        yakalama::Ekran e = ekran(r, W, H);
        tam.ekran(e, t);
        if (adim != 30 && rastgele(8) != 0) e.degisen = degisen;
        sinirli.ekran(e, t);
        const std::size_t butce = rastgele(3) == 0 ? 8192 : std::size_t{1} << 30;
        ++sira;
        const auto a = tam.guncelleme(sira, butce, t), c = sinirli.guncelleme(sira, butce, t);
        ASSERT_EQ(a.has_value(), c.has_value()) << "tohum " << tohum << " adım " << adim;
        if (a) {
          ASSERT_EQ(ikili::kodla(*a), ikili::kodla(*c)) << "tohum " << tohum << " adım " << adim;
        }
        if (a && rastgele(5) == 0) {
          tam.kayboldu(sira, t);
          sinirli.kayboldu(sira, t);
        } else if (a) {
          tam.alindi(sira);
          sinirli.alindi(sira);
        }
      }
      EXPECT_EQ(tam.tuval().pikseller, sinirli.tuval().pikseller);
    }
  }
}
