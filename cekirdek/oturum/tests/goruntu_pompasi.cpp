#include "cekirdek/goruntu_pompasi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "cekirdek/karo.hpp"
#include "cekirdek/kodlama.hpp"
#include "cekirdek/yakalama.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
using K = mesaj::Kontrol;

const SiraZamani T0{std::chrono::seconds(1000)};
constexpr SiraSuresi W = 400ms;
constexpr std::uint32_t G = 128, Y = 96;

std::vector<std::uint32_t> piksel(const yakalama::Ekran& e) {
  std::vector<std::uint32_t> p(std::size_t{e.genislik} * e.yukseklik);
  for (std::size_t i = 0; i < p.size(); ++i) {
    p[i] = std::uint32_t{e.veri[4 * i]} | std::uint32_t{e.veri[4 * i + 1]} << 8 | std::uint32_t{e.veri[4 * i + 2]} << 16;
  }
  return p;
}

yakalama::Ekran resim(std::uint32_t n, std::size_t ekran = 0) {
  return yakalama::SentetikKaynak(2, ekran, G, Y, n).resim();
}

// A whole-picture tile update of `e`.
Baytlar karo_guncellemesi(const yakalama::Ekran& e) {
  const auto p = piksel(e);
  auto y = karo::GuncellemeYazici::yeni(e.genislik, e.yukseklik, {});
  for (std::uint16_t ty = 0; ty * karo::KARO < e.yukseklik; ++ty) {
    for (std::uint16_t tx = 0; tx * karo::KARO < e.genislik; ++tx) y.karo_ekle(p, tx, ty);
  }
  return ikili::kodla(std::move(y).bitir());
}

// An update that repaints only tile (0, 0) of a G×Y picture with one colour.
Baytlar tek_karo(std::uint32_t renk) {
  karo::KaroGuncelleme g;
  g.genislik = G;
  g.yukseklik = Y;
  g.karolar.push_back(karo::Karo{0, 0, karo::KaroTuru{karo::KaroTurleri::Duz{renk}}});
  return ikili::kodla(g);
}

GelenKare kare(std::uint32_t sira, Baytlar veri, bool karo, std::uint64_t zaman, bool anahtar = false,
               bool datagram = false) {
  return GelenKare{mesaj::KareBasligi{sira, zaman, G, Y, anahtar}, std::move(veri), datagram, karo};
}

std::string yaz(const std::vector<K>& v) {
  std::string s;
  for (const auto& m : v) {
    if (!s.empty()) s += ' ';
    if (const auto* a = std::get_if<K::KareAlindi>(&m)) {
      s += "A" + std::to_string(a->sira & ~0x8000'0000u);
    } else if (const auto* k = std::get_if<K::KareKayip>(&m)) {
      s += "K" + std::to_string(k->sira & ~0x8000'0000u);
    } else if (std::holds_alternative<K::AnahtarKareIste>(m)) {
      s += "I";
    } else {
      s += "?";
    }
  }
  return s;
}

struct Pencere {
  std::vector<GoruntuOlayi> alinan;
  bool dolu = false;
  GoruntuSun sun() {
    return [this](GoruntuOlayi o) {
      if (dolu) return false;
      alinan.push_back(std::move(o));
      return true;
    };
  }
};

struct H264 {
  kodlama::Kodlayici k;
  Baytlar kodla(std::uint32_t n, bool anahtar) {
    auto r = k.kodla(resim(n), 2000, 30, anahtar);
    EXPECT_TRUE(r) << r.error().mesaj;
    return r->veri;
  }
};

double psnr(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  double t = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int s = 0; s < 24; s += 8) {
      const double d = double((a[i] >> s) & 0xFF) - double((b[i] >> s) & 0xFF);
      t += d * d;
    }
  }
  const double mse = t / (3.0 * a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

GoruntuPompasi pompa(std::uint16_t surum = 3) {
  return GoruntuPompasi(*kodlama::Cozucu::yeni(), surum);
}

TEST(GoruntuPompasi, KarolarSiralanirUygulanirVeBirKezOnaylanir) {
  auto p = pompa();
  Pencere pen;
  const auto r1 = resim(1), r3 = resim(3);
  p.ekle(kare(0x8000'0001, karo_guncellemesi(r1), true, 10), T0);
  p.ekle(kare(0x8000'0001, karo_guncellemesi(r1), true, 10, false, true), T0);  // its datagram copy
  p.ekle(kare(0x8000'0003, karo_guncellemesi(r3), true, 30), T0);
  EXPECT_EQ(yaz(p.isle(W, T0, pen.sun())), "A1");
  ASSERT_EQ(pen.alinan.size(), 1u);
  EXPECT_EQ(pen.alinan[0].pikseller, piksel(r1));
  EXPECT_EQ(pen.alinan[0].sira, 0x8000'0001u);
  // After the wait the gap is reported lost and the next update applied.
  EXPECT_EQ(yaz(p.isle(W, T0 + W + 1ms, pen.sun())), "K2 A3");
  ASSERT_EQ(pen.alinan.size(), 2u);
  EXPECT_EQ(pen.alinan[1].pikseller, piksel(r3));
  EXPECT_EQ(pen.alinan[1].zaman, 30u);
  EXPECT_EQ(yaz(p.isle(W, T0 + 1s, pen.sun())), "");
}

TEST(GoruntuPompasi, CozulemeyenKaroGuncellemesiKayipBildirilir) {
  auto p = pompa();
  Pencere pen;
  p.ekle(kare(0x8000'0001, Baytlar{1, 2, 3}, true, 10), T0);
  auto bozuk = tek_karo(0x123456);
  bozuk.resize(bozuk.size() - 1);
  p.ekle(kare(0x8000'0002, bozuk, true, 20), T0);
  EXPECT_EQ(yaz(p.isle(W, T0, pen.sun())), "K1 K2");
  EXPECT_TRUE(pen.alinan.empty());
}

TEST(GoruntuPompasi, DoluPencereKuyruguKaroResminiKorurH264uKaybeder) {
  auto p = pompa();
  Pencere pen;
  pen.dolu = true;
  p.ekle(kare(0x8000'0001, karo_guncellemesi(resim(1)), true, 10), T0);
  EXPECT_EQ(yaz(p.isle(W, T0, pen.sun())), "A1");
  // The window takes it later, in the canvas's state at that moment.
  p.ekle(kare(0x8000'0002, tek_karo(0x00ABCDEF), true, 20), T0);
  EXPECT_EQ(yaz(p.isle(W, T0, pen.sun())), "A2");
  pen.dolu = false;
  EXPECT_EQ(yaz(p.isle(W, T0, pen.sun())), "");
  ASSERT_EQ(pen.alinan.size(), 1u);
  EXPECT_EQ(pen.alinan[0].sira, 0x8000'0002u);
  EXPECT_EQ(pen.alinan[0].pikseller[0], 0x00ABCDEFu);

  auto h = pompa();
  H264 kod;
  Pencere pen2;
  pen2.dolu = true;
  h.ekle(kare(1, kod.kodla(1, true), false, 100, true), T0);
  EXPECT_EQ(yaz(h.isle(W, T0, pen2.sun())), "A1");
  pen2.dolu = false;
  EXPECT_EQ(yaz(h.isle(W, T0, pen2.sun())), "");
  EXPECT_TRUE(pen2.alinan.empty());
}

TEST(GoruntuPompasi, H264CozulupGosterilirEskiResimGosterilmez) {
  auto p = pompa();
  Pencere pen;
  H264 kod;
  p.ekle(kare(1, kod.kodla(1, true), false, 100, true), T0);
  p.ekle(kare(2, kod.kodla(2, false), false, 50), T0);  // captured earlier than frame 1
  p.ekle(kare(3, kod.kodla(3, false), false, 300), T0);
  EXPECT_EQ(yaz(p.isle(W, T0, pen.sun())), "A1 A2 A3");
  ASSERT_EQ(pen.alinan.size(), 2u);
  EXPECT_EQ(pen.alinan[0].sira, 1u);
  EXPECT_EQ(pen.alinan[1].sira, 3u);
  EXPECT_GT(psnr(pen.alinan[1].pikseller, piksel(resim(3))), 30.0);
  // Garbage is decoded, fails, is acknowledged and asks for a key frame.
  p.ekle(kare(4, Baytlar{0, 0, 0, 1, 0x65, 1, 2, 3}, false, 400), T0);
  const auto m = yaz(p.isle(W, T0, pen.sun()));
  EXPECT_TRUE(m == "I A4" || m == "A4") << m;
}

// A host of version 3 switching from H.264 to tiles: the first update lands on the
// last H.264 picture; an older host's canvas starts from the update alone.
TEST(GoruntuPompasi, KaroTuvaliSonH264ResmindenBaslar) {
  for (const std::uint16_t surum : {std::uint16_t{3}, std::uint16_t{2}}) {
    SCOPED_TRACE(surum);
    auto p = pompa(surum);
    Pencere pen;
    H264 kod;
    p.ekle(kare(1, kod.kodla(5, true), false, 100, true), T0);
    EXPECT_EQ(yaz(p.isle(W, T0, pen.sun())), "A1");
    ASSERT_EQ(pen.alinan.size(), 1u);
    const auto h264 = pen.alinan[0].pikseller;
    // A late picture, captured before the one shown, is decoded but neither shown nor
    // the canvas's start.
    p.ekle(kare(2, kod.kodla(9, false), false, 50), T0);
    EXPECT_EQ(yaz(p.isle(W, T0, pen.sun())), "A2");
    ASSERT_EQ(pen.alinan.size(), 1u);
    p.ekle(kare(0x8000'0001, tek_karo(0x00FF0000), true, 200), T0);
    EXPECT_EQ(yaz(p.isle(W, T0, pen.sun())), "A1");
    ASSERT_EQ(pen.alinan.size(), 2u);
    const auto& t = pen.alinan[1].pikseller;
    EXPECT_EQ(t[0], 0x00FF0000u);
    const std::size_t disari = std::size_t{70} * G + 100;  // outside tile (0, 0)
    EXPECT_EQ(t[disari], surum >= 3 ? h264[disari] : 0u);
    // Everywhere outside the tile: the picture shown, not the late one decoded after it.
    std::size_t farkli = 0;
    for (std::size_t i = std::size_t{karo::KARO} * G; i < t.size(); ++i) farkli += t[i] != (surum >= 3 ? h264[i] : 0u);
    EXPECT_EQ(farkli, 0u);
  }
}

// Each tile picture tells what differs from the picture the window took before it;
// where that picture was not the canvas it tells nothing.
TEST(GoruntuPompasi, KaroResmiOncekindenFarkiniBildirir) {
  using D = std::vector<karo::Dikdortgen>;
  const D tek{{0, 0, karo::KARO, karo::KARO}};
  auto p = pompa();
  Pencere pen;
  H264 kod;
  p.ekle(kare(0x8000'0001, karo_guncellemesi(resim(1)), true, 10), T0);
  p.isle(W, T0, pen.sun());
  p.ekle(kare(0x8000'0002, tek_karo(0x00ABCDEF), true, 20), T0);
  p.isle(W, T0, pen.sun());
  // Missed by a full window: the next picture taken carries both updates' changes.
  pen.dolu = true;
  p.ekle(kare(0x8000'0003, tek_karo(0x00123456), true, 30), T0);
  p.isle(W, T0, pen.sun());
  pen.dolu = false;
  p.ekle(kare(0x8000'0004, tek_karo(0x00654321), true, 40), T0);
  p.isle(W, T0, pen.sun());
  // An H.264 picture in between: the canvas is no longer what the window shows.
  p.ekle(kare(1, kod.kodla(1, true), false, 50, true), T0);
  p.isle(W, T0, pen.sun());
  p.ekle(kare(0x8000'0005, tek_karo(0x00FF0000), true, 60), T0);
  p.isle(W, T0, pen.sun());
  p.ekle(kare(0x8000'0006, tek_karo(0x0000FF00), true, 70), T0);
  p.isle(W, T0, pen.sun());
  ASSERT_EQ(pen.alinan.size(), 6u);
  EXPECT_EQ(pen.alinan[0].degisen, std::nullopt);
  EXPECT_EQ(pen.alinan[1].degisen, tek);
  EXPECT_EQ(pen.alinan[2].degisen, (D{tek[0], tek[0]}));
  EXPECT_EQ(pen.alinan[2].pikseller[0], 0x00654321u);
  EXPECT_EQ(pen.alinan[3].degisen, std::nullopt);  // the H.264 picture
  EXPECT_EQ(pen.alinan[4].degisen, std::nullopt);
  EXPECT_EQ(pen.alinan[5].degisen, tek);
}

}  // namespace

namespace {

// An update that repaints tile (tx, ty) of a G×Y picture with one colour.
Baytlar karo_boya(std::uint16_t tx, std::uint16_t ty, std::uint32_t renk) {
  karo::KaroGuncelleme g;
  g.genislik = G;
  g.yukseklik = Y;
  g.karolar.push_back(karo::Karo{tx, ty, karo::KaroTuru{karo::KaroTurleri::Duz{renk}}});
  return ikili::kodla(g);
}

}  // namespace

// A window that keeps its newest picture and hands the one before back, as the
// real one does: every tile picture must still be the canvas as it was offered,
// whether its memory was new, refilled after some pictures, or came after an
// H.264 picture, a refused update or a full queue.
TEST(GoruntuPompasi, GeriVerilenBellekDoldurulurResimTuvalleAyni) {
  auto p = pompa();
  H264 kod;
  std::optional<GoruntuOlayi> son;
  bool dolu = false;
  int adim = 0;
  std::size_t karo_resimleri = 0;
  const GoruntuSun sun = [&](GoruntuOlayi o) {
    if (dolu) return false;
    if (o.sira & 0x8000'0000u) {  // a tile picture; H.264 ones come back for decoding into
      ++karo_resimleri;
      EXPECT_TRUE(o.pikseller == p.tuval().pikseller) << "adım " << adim;
    }
    if (son && son->iade) son->iade->ver(std::move(son->pikseller));
    son = std::move(o);
    return true;
  };
  std::uint32_t sira = 0x8000'0000, h264_sira = 0, zaman = 0, n = 0;
  const auto rastgele = [&](std::uint32_t k) { return (++n * 2654435761u >> 7) % k; };
  for (; adim < 300; ++adim) {
    dolu = rastgele(6) == 0;
    switch (rastgele(12)) {
      case 0: {
        const bool anahtar = ++h264_sira == 1;
        p.ekle(kare(h264_sira, kod.kodla(h264_sira, anahtar), false, ++zaman, anahtar), T0);
        break;
      }
      case 1:
        p.ekle(kare(++sira, Baytlar{1, 2, 3}, true, ++zaman), T0);  // undecodable
        break;
      case 2:
        p.ekle(kare(++sira, karo_boya(7, 7, 0x00FF00FF), true, ++zaman), T0);  // a tile outside: refused
        break;
      case 3:
        p.ekle(kare(++sira, karo_guncellemesi(resim(rastgele(50))), true, ++zaman), T0);
        break;
      default:
        for (std::uint32_t i = 0, k = 1 + rastgele(3); i < k; ++i) {
          p.ekle(kare(++sira, karo_boya(rastgele(2), rastgele(2), rastgele(1 << 24)), true, ++zaman), T0);
          p.isle(W, T0, sun);
        }
        break;
    }
    p.isle(W, T0, sun);
  }
  EXPECT_GT(karo_resimleri, 150u);
}

namespace {

TEST(GoruntuPompasi, IlkBellekDuyurulanBoyutaSinirlarIcinde) {
  struct Durum {
    std::uint32_t g, y;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> beklenen;
  };
  const Durum durumlar[] = {
      {G, Y, std::pair{G, Y}},
      {G + 1, Y + 1, std::pair{G, Y}},  // captured at even sizes
      {0, Y, std::nullopt},
      {1, Y, std::nullopt},
      {G, 0, std::nullopt},
      {karo::AZAMI_GENISLIK + 2, Y, std::nullopt},
      {G, karo::AZAMI_YUKSEKLIK + 2, std::nullopt},
      {0xFFFF'FFFFu, 0xFFFF'FFFFu, std::nullopt},
  };
  for (const auto& d : durumlar) {
    const auto b = ilk_bellek(d.g, d.y);
    ASSERT_EQ(b.has_value(), d.beklenen.has_value()) << d.g << "×" << d.y;
    if (!b) continue;
    EXPECT_EQ(std::pair(b->genislik, b->yukseklik), *d.beklenen);
    EXPECT_EQ(b->tuval.size(), std::size_t{d.beklenen->first} * d.beklenen->second);
    EXPECT_EQ(b->resim.size(), b->tuval.size());
  }
}

// Memory made on its own thread: taken once, of the first size asked for, and none
// when it was never asked for or is asked for only after the pump took its chance.
TEST(GoruntuPompasi, IlkBellekKendiIsParcacigindaHazirlanir) {
  using namespace std::chrono_literals;
  struct Durum {
    const char* ad;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> once;  // asked before `al`
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sonra;  // asked after it
    std::optional<std::pair<std::uint32_t, std::uint32_t>> beklenen;
  };
  const Durum durumlar[] = {
      {"bir kez", {{G + 1, Y}}, {}, std::pair{G, Y}},
      {"ilk boyut geçer", {{G, Y}, {2 * G, 2 * Y}}, {}, std::pair{G, Y}},
      {"hiç istenmedi", {}, {}, std::nullopt},
      {"geç istendi", {}, {{G, Y}}, std::nullopt},
      {"olmayan boyut", {{0, Y}}, {}, std::nullopt},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    IlkBellekHazirligi h;
    for (const auto& [g, y] : d.once) h.baslat(g, y);
    // Long enough for any machine: the wait ends as soon as the memory is made.
    const auto b = h.al(60s);
    for (const auto& [g, y] : d.sonra) h.baslat(g, y);
    ASSERT_EQ(b.has_value(), d.beklenen.has_value());
    if (b) {
      EXPECT_EQ(std::pair(b->genislik, b->yukseklik), *d.beklenen);
      EXPECT_EQ(b->tuval.size(), std::size_t{d.beklenen->first} * d.beklenen->second);
      EXPECT_EQ(b->resim.size(), b->tuval.size());
      EXPECT_TRUE(std::all_of(b->tuval.begin(), b->tuval.end(), [](std::uint32_t v) { return v == 0; }));
    }
    EXPECT_FALSE(h.al(0ms)) << "taken once";
  }
}

// The first picture is applied into the canvas and handed out in the memory made
// when the screen was announced: neither is allocated on the picture path.
TEST(GoruntuPompasi, IlkResimHazirBellegeUygulanirVeVerilir) {
  auto p = pompa();
  Pencere pen;
  auto b = ilk_bellek(G + 1, Y);
  ASSERT_TRUE(b);
  const std::uint32_t* tuval_bellegi = b->tuval.data();
  const std::uint32_t* resim_bellegi = b->resim.data();
  p.hazirla(std::move(*b));
  EXPECT_EQ(p.tuval().genislik, G);
  EXPECT_EQ(p.tuval().yukseklik, Y);
  EXPECT_EQ(p.tuval().pikseller.size(), std::size_t{G} * Y);
  EXPECT_EQ(p.isle(W, T0, pen.sun()).size(), 0u);
  EXPECT_TRUE(pen.alinan.empty());  // nothing to show before a picture

  const auto r1 = resim(1);
  p.ekle(kare(0x8000'0001, karo_guncellemesi(r1), true, 10), T0);
  EXPECT_EQ(yaz(p.isle(W, T0, pen.sun())), "A1");
  ASSERT_EQ(pen.alinan.size(), 1u);
  EXPECT_EQ(p.tuval().pikseller.data(), tuval_bellegi);
  EXPECT_EQ(pen.alinan[0].pikseller.data(), resim_bellegi);
  EXPECT_EQ(pen.alinan[0].pikseller, piksel(r1));
  EXPECT_EQ(pen.alinan[0].degisen, std::nullopt);

  // Announced again once a picture is shown: the canvas keeps its picture.
  p.hazirla(*ilk_bellek(2 * G, 2 * Y));
  EXPECT_EQ(p.tuval().pikseller.data(), tuval_bellegi);
  p.ekle(kare(0x8000'0002, tek_karo(0x00ABCDEF), true, 20), T0);
  EXPECT_EQ(yaz(p.isle(W, T0, pen.sun())), "A2");
  ASSERT_EQ(pen.alinan.size(), 2u);
  EXPECT_EQ(pen.alinan[1].pikseller, p.tuval().pikseller);
  EXPECT_EQ(pen.alinan[1].pikseller[0], 0x00ABCDEFu);
}

// A first picture of another size than announced (scaled by the host, or the
// screen changed) replaces the prepared memory.
TEST(GoruntuPompasi, IlkResimDuyurulandanFarkliBoyuttaGosterilir) {
  auto p = pompa();
  Pencere pen;
  p.hazirla(*ilk_bellek(2 * G, Y + 2));
  const auto r1 = resim(1);
  p.ekle(kare(0x8000'0001, karo_guncellemesi(r1), true, 10), T0);
  EXPECT_EQ(yaz(p.isle(W, T0, pen.sun())), "A1");
  ASSERT_EQ(pen.alinan.size(), 1u);
  EXPECT_EQ(pen.alinan[0].genislik, G);
  EXPECT_EQ(pen.alinan[0].yukseklik, Y);
  EXPECT_EQ(pen.alinan[0].pikseller, piksel(r1));
  EXPECT_EQ(pen.alinan[0].degisen, std::nullopt);
  EXPECT_EQ(p.tuval().pikseller, piksel(r1));
}

}  // namespace
