// The brand mark against an independent Python model of its figure and its light.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/kit/pelo_isareti.hpp"
#include "destek/surec.hpp"

using namespace pelovard::arayuz;
namespace pi = pelovard::arayuz::pelo_isareti;

namespace {

struct Kahin {
  std::vector<ImVec2> noktalar;
  double L = 0;
  std::map<double, std::array<double, 3>> fazlar;  // head, tail start, end
};

Kahin kahin(const std::vector<double>& fazlar) {
  std::vector<std::string> arg = {"/usr/bin/python3", PV_KAYNAK_DIZINI "/tests/destek/pelo_isareti.py"};
  for (double f : fazlar) arg.push_back(std::to_string(f));
  const auto s = destek::calistir(arg);
  EXPECT_EQ(s.durum, 0) << s.hata;
  Kahin k;
  std::istringstream in(s.cikti);
  std::string tur;
  while (in >> tur) {
    if (tur == "P") {
      int i;
      double x, y;
      in >> i >> x >> y;
      k.noktalar.push_back({static_cast<float>(x), static_cast<float>(y)});
    } else if (tur == "L") {
      in >> k.L;
    } else if (tur == "F") {
      double f, a, b, c;
      in >> f >> a >> b >> c;
      k.fazlar[f] = {a, b, c};
    }
  }
  return k;
}

}  // namespace

TEST(PeloIsareti, GeometriPythonIleAyni) {
  const Kahin k = kahin({});
  ASSERT_EQ(k.noktalar.size(), pi::nokta_sayisi);
  const auto p = pi::tasarim_noktalari();
  for (std::size_t i = 0; i < p.size(); ++i) {
    EXPECT_NEAR(p[i].x, k.noktalar[i].x, 1e-4) << i;
    EXPECT_NEAR(p[i].y, k.noktalar[i].y, 1e-4) << i;
  }
  // The telling points.
  EXPECT_NEAR(p[16].x, 17, 1e-4);
  EXPECT_NEAR(p[16].y, 19, 1e-4);
  EXPECT_NEAR(p[84].x, 60, 1e-4);
  EXPECT_NEAR(p[84].y, 32, 1e-4);
  EXPECT_NEAR(p[112].x, 42.6, 1e-4);
  EXPECT_NEAR(p[112].y, 44.1, 1e-4);
  const auto ekran = pi::yerlestir({100, 50});
  EXPECT_NEAR(pi::uzunluk(ekran), k.L, 1e-3);
  EXPECT_FLOAT_EQ(ekran[0].x, 100);
  EXPECT_FLOAT_EQ(ekran[84].x, 114);  // (60 − 32) × 0.5
  float x0 = 1e9, x1 = -1e9;
  for (auto n : ekran) x0 = std::min(x0, n.x), x1 = std::max(x1, n.x);
  EXPECT_NEAR(x1 - x0, 28, 1e-3);
}

TEST(PeloIsareti, IsikFazlariPythonIleAyni) {
  const std::vector<double> fazlar = {0, 0.3, 0.85, 1.2, 1.69, 1.7, 2.5, 3.39};
  const Kahin k = kahin(fazlar);
  const float L = pi::uzunluk(pi::yerlestir({0, 0}));
  for (const auto& [faz, beklenen] : k.fazlar) {
    const pi::Isik s = pi::isik(faz, false, L);
    ASSERT_TRUE(s.calisiyor) << faz;
    EXPECT_NEAR(s.bas, beklenen[0], 1e-3) << faz;
    EXPECT_NEAR(s.kuyruk, beklenen[1], 1e-3) << faz;
    EXPECT_NEAR(s.son, beklenen[2], 1e-3) << faz;
    EXPECT_EQ(s.yeniden, 0) << faz;
  }
}

TEST(PeloIsareti, DinlenmeVeUzerindeyken) {
  const float L = 74.2f;
  pi::Isik s = pi::isik(4, false, L);  // rests under the 10.4 s period
  EXPECT_FALSE(s.calisiyor);
  EXPECT_NEAR(s.yeniden, 6.4, 1e-9);
  s = pi::isik(4, true, L);  // the pointer on it: 3.4 s period, phase 0.6, runs at once
  EXPECT_TRUE(s.calisiyor);
  EXPECT_NEAR(s.faz, 0.6, 1e-9);
  s = pi::isik(10.38, false, L);  // just before the next run: at least 0.05 s
  EXPECT_NEAR(s.yeniden, 0.05, 1e-9);
  s = pi::isik(0, false, L);  // first frame: the light at the crossing
  EXPECT_TRUE(s.calisiyor);
  EXPECT_EQ(s.bas, 0);
  EXPECT_EQ(s.kuyruk, 0);
  EXPECT_EQ(pi::soluk_vurgu(Renk::opak(0x5B74FF)), (Renk{50, 64, 140, 140}));
}

TEST(PeloIsareti, Parca) {
  const auto p = pi::yerlestir({0, 0});
  const float L = pi::uzunluk(p);
  // The whole line: the same points.
  auto hepsi = pi::parca(p, 0, L);
  ASSERT_EQ(hepsi.size(), p.size());
  EXPECT_NEAR(pi::uzunluk(hepsi), L, 1e-3);
  // A stretch has the length asked for.
  auto orta = pi::parca(p, 0.3f * L, 0.44f * L);
  EXPECT_NEAR(pi::uzunluk(orta), 0.14f * L, 1e-3);
  // Past the end it stops at the last point.
  auto uc = pi::parca(p, 0.86f * L, 1.0f * L + 5);
  ASSERT_FALSE(uc.empty());
  EXPECT_FLOAT_EQ(uc.back().x, p.back().x);
  EXPECT_FLOAT_EQ(uc.back().y, p.back().y);
  EXPECT_NEAR(pi::uzunluk(uc), 0.14f * L, 1e-3);
  // Outside the line: nothing.
  EXPECT_TRUE(pi::parca(p, L + 1, L + 2).empty());
  EXPECT_TRUE(pi::parca(p, -3, -1).empty());
}

TEST(PeloIsareti, CizgiKenarDurumlari) {
  Basliksiz b;
  const auto p = pi::yerlestir({100, 100});
  const int bos = b.kare([](Kit&) {}).kose;
  EXPECT_EQ(b.kare([&](Kit&) { pi::cizgi(ImGui::GetWindowDrawList(), std::span(p).first(1), siyah, 3); }).kose, bos);
  EXPECT_EQ(b.kare([&](Kit&) { pi::cizgi(ImGui::GetWindowDrawList(), p, Renk{}, 3); }).kose, bos);
  EXPECT_GT(b.kare([&](Kit&) { pi::cizgi(ImGui::GetWindowDrawList(), p, siyah, 3); }).kose, bos);
}

// The repaint rule in a running frame: the light asks for the next frame, the
// resting mark only for its next run.
TEST(PeloIsareti, KaredeYenidenCizmeKurali) {
  Basliksiz b(Tercih::Koyu);
  const Renkler r = Renkler::yap(true);
  ImVec2 sol_ust;
  auto ciz = [&](Kit&) {
    sol_ust = ImGui::GetCursorScreenPos();
    pi::ciz(r);
  };
  b.fare({-100, -100});
  EXPECT_EQ(b.kare(ciz).yeniden_sonra, 0);  // first frame: running
  b.bekle(4.0);
  const double sonra = b.kare(ciz).yeniden_sonra;
  EXPECT_NEAR(sonra, 6.4, 0.2);
  b.fare({sol_ust.x + 15, sol_ust.y + 8});  // hovering switches to the short period
  b.bekle(1.0 / 60);
  b.kare(ciz);
  EXPECT_EQ(b.kare(ciz).yeniden_sonra, 0);
}
