// The remote file panel: dates against date(1), joining and going up, clicks and
// selection, listings with errors, scrolling, and a listing of many thousand entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "destek/surec.hpp"
#include "pencere/dosya_paneli.hpp"

using namespace pelovard::pencere::dosya_paneli;
using cekirdek::dosya::DizinOgesi;
using namespace std::chrono_literals;

namespace {

std::vector<DizinOgesi> ogeler(std::size_t n, bool klasor = true) {
  std::vector<DizinOgesi> o;
  for (std::size_t i = 0; i < n; ++i) o.push_back({"oge" + std::to_string(i), klasor, 1000 * i, 1700000000 + i});
  return o;
}

// A panel drawn once on a 1280 × 760 canvas (rows of 28 from y 116).
Panel cizilmis(std::vector<DizinOgesi> o, std::string yol = "/Veri/a") {
  Panel p;
  p.gorunur = true;
  p.dizin_geldi(std::move(yol), std::move(o), std::nullopt);
  std::vector<std::uint32_t> px(1280 * 760);
  p.ciz(px, 1280, 760, pelovard::pencere::arac_cubugu::yazi_yukle_onbellek(), 40, 1.0);
  return p;
}

double satir_y(std::size_t r) { return 40 + 76 + 28.0 * static_cast<double>(r) + 14; }
Alan dugme(const Panel& p, std::string_view ad) {
  for (const auto& [a, r] : p.dugmeler)
    if (a == ad) return r;
  ADD_FAILURE() << ad;
  return {};
}

}  // namespace

TEST(Tarih, DateIleAyni) {
  EXPECT_EQ(tarih(0), "");
  const std::pair<std::uint64_t, const char*> tablo[] = {
      {1, "01.01.1970"},          {75600, "02.01.1970"},      {951782400, "29.02.2000"},
      {4107456000, "28.02.2100"}, {4107542400, "01.03.2100"},
  };
  for (const auto& [z, m] : tablo) EXPECT_EQ(tarih(z), m) << z;
  // An outside check: GNU date at UTC of the time three hours on.
  if (!destek::program_var("date")) GTEST_SKIP() << "date yok";
  for (std::uint64_t z : {1ull, 75599ull, 75600ull, 951771599ull, 1709586000ull, 1735678799ull, 4107456000ull,
                          253402300799ull - 10800, 67767976233316800ull}) {
    const auto r = destek::calistir({"date", "-u", "-d", "@" + std::to_string(z + 10800), "+%d.%m.%Y"});
    ASSERT_EQ(r.durum, 0) << r.hata;
    EXPECT_EQ(tarih(z) + "\n", r.cikti) << z;
  }
  // The largest value: a twelve-digit year, nothing wraps.
  const std::string en = tarih(UINT64_MAX);
  EXPECT_EQ(en.size(), 6u + 12u);
  EXPECT_EQ(en.substr(2, 1), ".");
}

TEST(Yollar, BirlestirVeUstKlasor) {
  const std::tuple<const char*, const char*, const char*> b[] = {
      {"", "a", "a"},       {"/", "a", "/a"},          {"/Veri", "a", "/Veri/a"}, {"C:", "a", "C:\\a"},
      {"C:\\", "a", "C:\\a"}, {"C:\\x", "a", "C:\\x\\a"}, {"/Veri/", "a", "/Veri/a"},
  };
  for (const auto& [k, a, s] : b) EXPECT_EQ(birlestir(k, a), s) << k;
  const std::pair<const char*, const char*> u[] = {
      {"/Veri/a/", "/Veri"}, {"/Veri", "/"}, {"/", ""}, {"C:\\Users", "C:\\"}, {"C:\\", ""}, {"klasor", ""},
      {"C:", ""},            {"", ""},       {"\\\\", ""}, {"C:\\Users\\x", "C:\\Users"},
  };
  for (const auto& [y, s] : u) EXPECT_EQ(ust_klasor(y), s) << y;
}

TEST(Panel, CiftTiklamaVeSecim) {
  auto p = cizilmis(ogeler(5));
  const auto t0 = Saat::now();
  EXPECT_FALSE(p.tikla(false, 1000, satir_y(1), 1.0, t0));
  auto i = p.tikla(false, 1000, satir_y(1), 1.0, t0 + 449ms);
  ASSERT_TRUE(i);
  EXPECT_EQ(*i, Istek(Istek::Listele{"/Veri/a/oge1"}));
  EXPECT_TRUE(p.yukleniyor);

  p = cizilmis(ogeler(5));
  EXPECT_FALSE(p.tikla(false, 1000, satir_y(1), 1.0, t0));
  EXPECT_FALSE(p.tikla(false, 1000, satir_y(1), 1.0, t0 + 450ms));
  EXPECT_EQ(p.secili, (std::set<std::size_t>{1}));
  EXPECT_FALSE(p.tikla(false, 1000, satir_y(2), 1.0, t0 + 451ms));  // another row: selects it
  EXPECT_EQ(p.secili, (std::set<std::size_t>{2}));
  // A clock that went backwards counts as no time.
  EXPECT_TRUE(p.tikla(false, 1000, satir_y(2), 1.0, t0));
  // Below the last row, nothing.
  p = cizilmis(ogeler(2));
  EXPECT_FALSE(p.tikla(false, 1000, satir_y(3), 1.0, t0));
  EXPECT_TRUE(p.secili.empty());
}

TEST(Panel, IndirSiraliYollarVeEtiket) {
  auto p = cizilmis(ogeler(5, false));
  const auto t0 = Saat::now();
  p.tikla(false, 1000, satir_y(2), 1.0, t0);
  p.tikla(true, 1000, satir_y(0), 1.0, t0 + 1s);
  std::vector<std::uint32_t> px(1280 * 760);
  p.ciz(px, 1280, 760, pelovard::pencere::arac_cubugu::yazi_yukle_onbellek(), 40, 1.0);
  const Alan indir = dugme(p, "indir");
  // The filled label "İndir (2)" is wider than the grey "İndir".
  auto bos = cizilmis(ogeler(5, false));
  EXPECT_GT(indir.en, dugme(bos, "indir").en);
  auto i = p.tikla(false, indir.x + 2, indir.y + 2, 1.0, t0 + 2s);
  ASSERT_TRUE(i);
  EXPECT_EQ(*i, Istek(Istek::Indir{{"/Veri/a/oge0", "/Veri/a/oge2"}}));
  EXPECT_EQ(p.bilgi, "İndiriliyor…");
  EXPECT_EQ(p.secili.size(), 2u);
  // Unselecting both empties the selection; then "indir" asks for nothing.
  p.tikla(true, 1000, satir_y(0), 1.0, t0 + 3s);
  p.tikla(true, 1000, satir_y(2), 1.0, t0 + 4s);
  EXPECT_TRUE(p.secili.empty());
  EXPECT_FALSE(p.tikla(false, indir.x + 2, indir.y + 2, 1.0, t0 + 5s));
}

TEST(Panel, DugmelerUstDuzeyVeHata) {
  auto p = cizilmis(ogeler(3), "");
  const Alan yukle = dugme(p, "yukle");
  const Alan klasor = dugme(p, "klasor");
  EXPECT_FALSE(p.tikla(false, yukle.x + 1, yukle.y + 1, 1.0));  // no upload at the top level
  EXPECT_FALSE(p.tikla(false, klasor.x + 1, klasor.y + 1, 1.0));
  p = cizilmis(ogeler(3), "/Veri/a");
  EXPECT_EQ(p.tikla(false, yukle.x + 1, yukle.y + 1, 1.0), std::optional<Istek>(Istek::Yukle{"/Veri/a"}));
  // Folders through a button of their own, left of "Yükle…", not over it.
  EXPECT_LT(klasor.x + klasor.en, yukle.x);
  EXPECT_EQ(p.tikla(false, klasor.x + 1, klasor.y + 1, 1.0), std::optional<Istek>(Istek::Yukle{"/Veri/a", true}));
  const Alan yukari = dugme(p, "yukari");
  EXPECT_EQ(p.tikla(false, yukari.x, yukari.y, 1.0), std::optional<Istek>(Istek::Listele{"/Veri"}));
  const Alan kapat = dugme(p, "kapat");
  EXPECT_EQ(p.tikla(false, kapat.x + kapat.en, kapat.y + kapat.boy, 1.0), std::optional<Istek>(Istek::Kapat{}));
  EXPECT_FALSE(p.gorunur);

  // An error keeps the previous folder; the next good listing clears everything.
  p = cizilmis(ogeler(30));
  p.tikla(false, 1000, satir_y(1), 1.0);
  p.kaydir(5);
  p.dizin_geldi("/yok", {}, std::string("erişim yok"));
  EXPECT_EQ(p.yol, "/Veri/a");
  EXPECT_EQ(p.ogeler.size(), 30u);
  EXPECT_EQ(p.hata, "erişim yok");
  EXPECT_EQ(p.ilk_satir, 5u);
  EXPECT_EQ(p.secili.size(), 1u);
  p.dizin_geldi("/b", ogeler(2), std::nullopt);
  EXPECT_FALSE(p.hata);
  EXPECT_TRUE(p.secili.empty());
  EXPECT_EQ(p.ilk_satir, 0u);
}

TEST(Panel, KaydirmaSiniri) {
  auto p = cizilmis(ogeler(100));
  ASSERT_EQ(p.gorunen_satir, (760u - 116u - 52u) / 28u);
  p.kaydir(-3);
  EXPECT_EQ(p.ilk_satir, 0u);
  p.kaydir(1000);
  EXPECT_EQ(p.ilk_satir, 100u - p.gorunen_satir);
  // A click on the last visible row picks that entry.
  const auto t0 = Saat::now();
  p.tikla(false, 1000, satir_y(p.gorunen_satir - 1), 1.0, t0);
  EXPECT_EQ(p.secili, (std::set<std::size_t>{99}));
  auto az = cizilmis(ogeler(3));
  az.kaydir(9);
  EXPECT_EQ(az.ilk_satir, 0u);
}

TEST(Panel, BinlerceOgeSinirliVeHizli) {
  // A host may list far more than it should: the panel keeps the most a host lists,
  // says so, and draws only the rows that fit, wherever the list is scrolled.
  std::vector<DizinOgesi> cok;
  for (std::size_t i = 0; i < 200000; ++i)
    cok.push_back({std::string(300, 'x') + "\x1b[2J" + std::to_string(i), i % 2 == 0, i, i * 1000});
  Panel p;
  p.gorunur = true;
  p.dizin_geldi("/cok", std::move(cok), std::nullopt);
  EXPECT_EQ(p.ogeler.size(), OGE_SINIRI);
  EXPECT_EQ(p.atlanan, 200000u - OGE_SINIRI);
  ASSERT_TRUE(p.bilgi);
  std::vector<std::uint32_t> px(1280 * 760);
  const auto y = pelovard::pencere::arac_cubugu::yazi_yukle_onbellek();
  for (long adim : {0L, 2500L, 100000L}) {
    p.kaydir(adim);
    p.ciz(px, 1280, 760, y, 40, 1.0);
  }
  EXPECT_EQ(p.ilk_satir, OGE_SINIRI - p.gorunen_satir);
}

TEST(Panel, DarPencereKirpilir) {
  Panel p;
  p.gorunur = true;
  p.dizin_geldi("/a", ogeler(3), std::nullopt);
  std::vector<std::uint32_t> px(300 * 200, 7);
  p.ciz(px, 300, 200, pelovard::pencere::arac_cubugu::yazi_yukle_onbellek(), 40, 1.0);
  EXPECT_DOUBLE_EQ(p.alan.x, 300.0 - 440);
  EXPECT_EQ(std::count(px.begin(), px.begin() + 300 * 40, 7u), 300 * 40);  // above the top: untouched
  EXPECT_EQ(std::count(px.begin() + 300 * 40, px.end(), 7u), 0);
}
