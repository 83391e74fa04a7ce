// The toolbar, the transfer box and the approval card: what they lay out, what they
// draw in which colour, and which button a click meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "pencere/arac_cubugu.hpp"

using namespace pelovard::pencere::arac_cubugu;

namespace {

struct Ekran {
  std::size_t w, h;
  std::vector<std::uint32_t> p;
  Ekran(std::size_t w_, std::size_t h_) : w(w_), h(h_), p(w_ * h_, 0x123456) {}
  std::size_t say(std::uint32_t renk, const Alan& a) const {
    std::size_t n = 0;
    for (std::size_t r = static_cast<std::size_t>(a.y); r < static_cast<std::size_t>(a.y + a.boy) && r < h; ++r)
      for (std::size_t c = static_cast<std::size_t>(a.x); c < static_cast<std::size_t>(a.x + a.en) && c < w; ++c)
        n += p[r * w + c] == renk;
    return n;
  }
  // Pixels of text in the colour: at least two thirds of the way from the bar's
  // background to it (anti-aliased glyphs seldom cover a pixel whole).
  std::size_t yazi(std::uint32_t renk, const Alan& a) const {
    const auto uzak = [](std::uint32_t x, std::uint32_t y) {
      int t = 0;
      for (int k : {0, 8, 16}) t += std::abs(static_cast<int>((x >> k) & 0xFF) - static_cast<int>((y >> k) & 0xFF));
      return t;
    };
    std::size_t n = 0;
    for (std::size_t r = static_cast<std::size_t>(a.y); r < static_cast<std::size_t>(a.y + a.boy) && r < h; ++r)
      for (std::size_t c = static_cast<std::size_t>(a.x); c < static_cast<std::size_t>(a.x + a.en) && c < w; ++c)
        n += 3 * uzak(p[r * w + c], renk) < uzak(renk::ZEMIN, renk);
    return n;
  }
};

std::vector<Dugme> sira(const AracCubugu& c) {
  std::vector<Dugme> o;
  for (const auto& [d, a] : c.dugmeler) o.push_back(d);
  return o;
}

Alan alan_of(const AracCubugu& c, const Dugme& d) {
  for (const auto& [x, a] : c.dugmeler)
    if (x == d) return a;
  ADD_FAILURE() << "no such button";
  return {};
}

}  // namespace

TEST(AracCubugu, DugmelerSagdanSolaVeEkranlar) {
  auto c = AracCubugu::yeni("Ofis");
  Ekran e(1280, 760);
  c.ciz(e.p, e.w, e.h, 1.0);
  EXPECT_EQ(sira(c), (std::vector<Dugme>{Dugme::Bitir{}, Dugme::YetkiIste{}}));
  // The bar's band and its bottom line.
  EXPECT_EQ(e.say(renk::CIZGI, {0, 39, 1280, 1}), 1280u);
  EXPECT_EQ(e.say(0x123456, {0, 0, 1280, 40}), 0u);
  EXPECT_EQ(e.say(0x123456, {0, 40, 1280, 1}), 1280u);
  const Alan bitir = alan_of(c, Dugme::Bitir{});
  EXPECT_DOUBLE_EQ(bitir.x + bitir.en, 1270);
  EXPECT_DOUBLE_EQ(bitir.y, 6);
  EXPECT_DOUBLE_EQ(bitir.boy, 28);

  c.yonetici = true;
  c.ctrl_alt_del = true;
  c.dosyalar = true;
  c.ekran_sayisi = 3;
  c.secili_ekran = 1;
  Ekran e2(1280, 760);
  c.ciz(e2.p, e2.w, e2.h, 1.0);
  EXPECT_EQ(sira(c), (std::vector<Dugme>{Dugme::Bitir{}, Dugme::CtrlAltDel{}, Dugme::Dosyalar{}, Dugme::Ekran{2},
                                         Dugme::Ekran{1}, Dugme::Ekran{0}}));
  // Screens read 1 2 3 from the left, 28 × 28 with 4 between; 2 is highlighted.
  const Alan b1 = alan_of(c, Dugme::Ekran{0}), b2 = alan_of(c, Dugme::Ekran{1}), b3 = alan_of(c, Dugme::Ekran{2});
  EXPECT_LT(b1.x, b2.x);
  EXPECT_DOUBLE_EQ(b2.x - b1.x, 32);
  EXPECT_DOUBLE_EQ(b3.x - b2.x, 32);
  EXPECT_GT(e2.say(renk::VURGU, b2), 500u);
  EXPECT_EQ(e2.say(renk::VURGU, b1), 0u);
  EXPECT_EQ(c.tiklanan(b2.x + 14, b2.y + 14), std::optional<Dugme>(Dugme::Ekran{1}));

  for (std::uint8_t n : {0, 1}) {
    c.ekran_sayisi = n;
    c.ciz(e2.p, e2.w, e2.h, 1.0);
    EXPECT_EQ(std::count_if(c.dugmeler.begin(), c.dugmeler.end(),
                            [](const auto& x) { return std::holds_alternative<Dugme::Ekran>(x.first); }),
              0);
  }
}

// The dot at the left of the bar is green only while a host is heard.
TEST(AracCubugu, NoktaYalnizCanliykenYesil) {
  const Alan nokta{14, 16, 8, 8};
  for (const bool canli : {false, true}) {
    auto c = AracCubugu::yeni("Ofis");
    c.canli = canli;
    Ekran e(1280, 760);
    c.ciz(e.p, e.w, e.h, 1.0);
    EXPECT_EQ(e.say(renk::BASARI, nokta) > 30, canli) << canli;
    EXPECT_EQ(e.say(renk::CIZGI, nokta) > 30, !canli) << canli;
  }
}

// A window narrower than the toolbar needs: the left texts give way and no text runs
// into or between the buttons; in a very narrow one the lightest buttons go, "Bitir"
// stays.
TEST(AracCubugu, DarPencereYolVerir) {
  struct Durum {
    std::size_t w;
    std::size_t en_az_dugme;
  };
  for (const auto& d : {Durum{1280, 5}, Durum{700, 5}, Durum{500, 3}, Durum{300, 1}, Durum{120, 1}}) {
    SCOPED_TRACE(d.w);
    auto c = AracCubugu::yeni("Ofis bilgisayarı (muhasebe)");
    c.ayrinti = "123 456 789";
    c.yol = "Aktarıcı üzerinden";
    c.gecikme = 35;
    c.dosyalar = true;
    c.ekran_sayisi = 2;
    c.durum = std::pair{std::string("Bağlandı"), false};
    Ekran e(d.w, 300);
    c.ciz(e.p, e.w, e.h, 1.0);
    ASSERT_GE(c.dugmeler.size(), d.en_az_dugme);
    EXPECT_EQ(c.dugmeler.front().first, Dugme(Dugme::Bitir{}));
    // Left of every button lies a gap of bare bar: nothing drawn runs into it.
    for (const auto& [b, a] : c.dugmeler) {
      if (a.x < 34) continue;  // only "Bitir", in a window too narrow for anything else
      const Alan bosluk{a.x - 4, 1, 4, 37};
      EXPECT_EQ(e.say(renk::ZEMIN, bosluk), 4u * 37u) << "left of button " << b.index() << " at " << a.x;
    }
    // The host's name shows (shortened when it has to) wherever a button leaves room.
    const double sol_dugme = std::min_element(c.dugmeler.begin(), c.dugmeler.end(), [](const auto& x, const auto& y) {
                               return x.second.x < y.second.x;
                             })->second.x;
    if (sol_dugme > 80) {
      EXPECT_GT(e.yazi(renk::YAZI, {30, 0, sol_dugme - 30, 40}), 10u);
    }
  }
}

TEST(AracCubugu, IsabetKenarlarDahilVeSiraOnemli) {
  AracCubugu c = AracCubugu::yeni("x");
  c.dugmeler = {{Dugme::Bitir{}, Alan{10, 10, 20, 10}}, {Dugme::Iptal{}, Alan{0, 0, 100, 100}}};
  EXPECT_EQ(c.tiklanan(10, 10), std::optional<Dugme>(Dugme::Bitir{}));
  EXPECT_EQ(c.tiklanan(30, 20), std::optional<Dugme>(Dugme::Bitir{}));
  EXPECT_EQ(c.tiklanan(30.001, 20), std::optional<Dugme>(Dugme::Iptal{}));
  EXPECT_EQ(c.tiklanan(100.5, 5), std::nullopt);
  c.dugmeler.clear();
  EXPECT_EQ(c.tiklanan(10, 10), std::nullopt);
}

TEST(AracCubugu, RenklerGecikmeYolVeDurum) {
  struct Durum {
    std::uint32_t gecikme;
    std::uint32_t renk;
  };
  for (const auto& d :
       {Durum{59, renk::BASARI}, Durum{60, renk::UYARI}, Durum{149, renk::UYARI}, Durum{150, renk::TEHLIKE}}) {
    // At scale 2, so that the strokes cover whole pixels.
    auto c = AracCubugu::yeni("Ofis");
    c.gecikme = d.gecikme;
    Ekran e(2560, 100);
    c.ciz(e.p, e.w, e.h, 2.0);
    EXPECT_GT(e.yazi(d.renk, {300, 0, 1200, 80}), 10u) << d.gecikme;
  }
  // The relay label is grey, any other green; the green dot is the only other green.
  auto c = AracCubugu::yeni("Ofis");
  Ekran bos(1280, 760);
  c.ciz(bos.p, bos.w, bos.h, 1.0);
  const std::size_t nokta = bos.yazi(renk::BASARI, {0, 0, 1280, 40});
  c.yol = "Aktarıcı üzerinden";
  Ekran e(1280, 760);
  c.ciz(e.p, e.w, e.h, 1.0);
  EXPECT_EQ(e.yazi(renk::BASARI, {0, 0, 1280, 40}), nokta);
  c.yol = "IP ile doğrudan";
  c.ciz(e.p, e.w, e.h, 1.0);
  EXPECT_GT(e.yazi(renk::BASARI, {0, 0, 1280, 40}), nokta + 10);
  // A status message that does not fit is left out, not shortened.
  c.durum = std::pair{std::string(400, 'W'), true};
  Ekran d(1280, 760);
  c.ciz(d.p, d.w, d.h, 1.0);
  EXPECT_EQ(d.yazi(renk::TEHLIKE, {150, 0, 700, 40}), 0u);
  c.durum = std::pair{std::string("Bağlantı koptu"), true};
  c.ciz(d.p, d.w, d.h, 1.0);
  EXPECT_GT(d.yazi(renk::TEHLIKE, {150, 0, 700, 40}), 10u);
}

TEST(AracCubugu, AktarimKutusu) {
  auto c = AracCubugu::yeni("Ofis");
  Ekran e(1280, 760);
  c.ciz(e.p, e.w, e.h, 1.0);
  KutuBilgisi k;
  const Alan a = c.kutu_ciz(e.p, e.w, e.h, 1.0, k);
  EXPECT_DOUBLE_EQ(a.x, 1280 - 360 - 16);
  EXPECT_DOUBLE_EQ(a.y, 760 - 84 - 16);
  EXPECT_EQ(sira(c).back(), Dugme(Dugme::KutuKapat{}));
  // Nothing transferred: the track shows no fill.
  const Alan iz{a.x + 14, a.y + 36, 360 - 28, 6};
  EXPECT_EQ(e.say(renk::VURGU, iz) + e.say(renk::BASARI, iz), 0u);
  EXPECT_EQ(yuzde_metni(0), "%0");
  // Finished: a full green bar.
  k.aktarilan = k.toplam = 1000;
  k.ad = "rapor.pdf";
  c.kutu_ciz(e.p, e.w, e.h, 1.0, k);
  EXPECT_GT(e.say(renk::BASARI, {iz.x + 3, iz.y + 1, iz.en - 6, 4}), static_cast<std::size_t>((iz.en - 6) * 4 - 1));
  // A waiting group has the Aktar button.
  k = {};
  k.tur = KutuTuru::KarsiBilgisayar;
  k.boyut = 5368709120;
  k.adet = 3;
  const Alan g = c.kutu_ciz(e.p, e.w, e.h, 1.0, k);
  EXPECT_DOUBLE_EQ(g.boy, 92);
  const Alan aktar = alan_of(c, Dugme::Aktar{});
  EXPECT_DOUBLE_EQ(aktar.x + aktar.en, g.x + g.en - 14);
  EXPECT_EQ(c.tiklanan(aktar.x + 1, aktar.y + 1), std::optional<Dugme>(Dugme::Aktar{}));
}

TEST(AracCubugu, KalanSure) {
  EXPECT_EQ(kalan_sure(0, 59, 1.01), " · 58 sn kaldı");
  EXPECT_EQ(kalan_sure(0, 590, 10), " · 59 sn kaldı");
  EXPECT_EQ(kalan_sure(0, 600, 10), " · 2 dk kaldı");
  EXPECT_EQ(kalan_sure(100, 100, 10), "");
  EXPECT_EQ(kalan_sure(200, 100, 10), "");
  EXPECT_EQ(kalan_sure(0, 100, 1.0), "");
  const std::string en = kalan_sure(0, UINT64_MAX, 1.5);  // saturating, no overflow
  EXPECT_TRUE(en.starts_with(" · 20496382304121") && en.ends_with(" dk kaldı")) << en;
}

TEST(AracCubugu, OnayKarti) {
  auto c = AracCubugu::yeni("Ofis");
  Ekran e(1280, 760);
  c.ciz(e.p, e.w, e.h, 1.0);
  c.onay_ciz(e.p, e.w, e.h, 1.0, 30);
  const Alan kart = AracCubugu::onay_alani(1280, 760, 1.0);
  EXPECT_DOUBLE_EQ(kart.en, 442);
  EXPECT_EQ(sira(c).back(), Dugme(Dugme::Iptal{}));
  const Alan iptal = alan_of(c, Dugme::Iptal{});
  EXPECT_DOUBLE_EQ(iptal.boy, 34);
  EXPECT_DOUBLE_EQ(iptal.x + iptal.en, kart.x + 1 + 440 - 20);
  // The toolbar's buttons come first in the hit list.
  EXPECT_EQ(c.tiklanan(1265, 20), std::optional<Dugme>(Dugme::Bitir{}));
  // Narrower than 472: the card is W − 32 wide.
  EXPECT_DOUBLE_EQ(AracCubugu::onay_alani(400, 300, 1.0).en, 400 - 32 + 2);
  Ekran dar(400, 300);
  c.onay_ciz(dar.p, dar.w, dar.h, 1.0, 5);
  EXPECT_EQ(dar.say(renk::ZEMIN, {0, 0, 15, 300}), 0u);
}
