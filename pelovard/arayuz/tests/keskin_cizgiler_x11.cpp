// Lines and edges of the main window as they land on the screen, under a private Xvfb:
// a banner's outline and the focused target box's frame fill whole pixel rows (a line
// off the grid shows as two faint rows), and a dialog stands on its backdrop without a
// shadow. Read from the window's own pictures at points the drawn texts place.
// PELOVARD_TEST_RESIMLERI=DIR keeps the pictures in DIR/keskin_cizgiler.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ana_pencere_duzenegi.hpp"
#include "arayuz/durum/arayuz.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/surec.hpp"

using namespace pelovard::arayuz;
using pelovard::gorsel::Resim;

namespace {

constexpr auto bekleme_siniri = std::chrono::seconds(20);

std::uint32_t piksel_oku(const Resim& r, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * r.en + static_cast<std::size_t>(x)) * 4;
  return std::uint32_t{r.rgba[i]} << 16 | std::uint32_t{r.rgba[i + 1]} << 8 | r.rgba[i + 2];
}

bool renk_yakin(std::uint32_t a, std::uint32_t b, int pay = 2) {
  for (int k = 0; k < 24; k += 8) {
    if (std::abs(static_cast<int>(a >> k & 0xFF) - static_cast<int>(b >> k & 0xFF)) > pay) return false;
  }
  return true;
}

std::string onaltilik(std::uint32_t c) {
  char b[8];
  std::snprintf(b, sizeof b, "#%06X", c);
  return b;
}

std::uint32_t rgb_degeri(Renk r) {
  return std::uint32_t{r.r} << 16 | std::uint32_t{r.g} << 8 | r.b;
}

// Walking along the column `x` from the point (x, y) inside a framed shape, towards `yon`
// (-1 up, +1 down): the colours of the rows between the inside's colour and the first
// colour beyond that holds for three rows (what lies outside the frame).
std::vector<std::uint32_t> kenar_satirlari(const Resim& r, int x, int y, int yon) {
  const auto icinde = [&](int k) { return k >= 0 && k < static_cast<int>(r.boy); };
  const std::uint32_t ic = piksel_oku(r, x, y);
  int k = y;
  while (icinde(k) && renk_yakin(piksel_oku(r, x, k), ic)) k += yon;
  std::vector<std::uint32_t> satirlar;
  while (icinde(k + 2 * yon)) {
    const std::uint32_t c = piksel_oku(r, x, k);
    if (renk_yakin(c, piksel_oku(r, x, k + yon)) && renk_yakin(c, piksel_oku(r, x, k + 2 * yon))) break;
    satirlar.push_back(c);
    k += yon;
  }
  return satirlar;
}

std::string renk_dokumu(const std::vector<std::uint32_t>& v) {
  std::string s;
  for (const auto c : v) s += onaltilik(c) + " ";
  return s;
}

class KeskinCizgilerX11 : public pelovard::arayuz::test::AnaPencereX11 {
 protected:
  void SetUp() override {
    AnaPencereX11::SetUp();
    if (!hazir()) return;
    // The pointer away from the window: nothing shows as hovered.
    ASSERT_EQ(destek::calistir({"xdotool", "mousemove", "3", "3"}).durum, 0);
    ASSERT_TRUE(pencereyi_ac([](Arayuz& a) {
      a.taraniyor = false;
      pelovard::guncelleme::Surum s;
      s.surum = "9.9.9";
      s.boyut = 25'165'824;
      a.guncelleme = Guncelleme::Var{s};
    }));
    sahne_.kareler_bekle(4);
  }

  // The next picture, kept under `ad` when pictures are kept.
  Resim resim(const std::string& ad) {
    sahne_.kareler_bekle(3);
    auto r = sahne_.resim();
    if (!r) {
      ADD_FAILURE() << "resim gelmedi";
      return {};
    }
    if (const auto k = destek::test_resimleri("keskin_cizgiler")) (void)png_yaz(*k / (ad + ".png"), *r);
    return *r;
  }

};

}  // namespace

// The update banner's outline is one pixel row at its top and one at its bottom, and the
// focused target box's frame two rows, in the accent colour; nothing half-strength beside
// them.
TEST_F(KeskinCizgilerX11, SeritVeOdakliKutuKenariTamPiksel) {
  const auto baslik = sahne_.yer("Yeni sürüm hazır: 9.9.9");
  ASSERT_TRUE(baslik);
  const Resim r0 = resim("serit");
  ASSERT_GT(r0.en, 0u);
  // Between the banner's icon and its title: only the banner's fill and outline.
  const int sx = static_cast<int>(baslik->x) - 4, sy = static_cast<int>(baslik->y) + 4;
  for (const int yon : {-1, 1}) {
    const auto kenar = kenar_satirlari(r0, sx, sy, yon);
    EXPECT_EQ(kenar.size(), 1u) << (yon < 0 ? "üst" : "alt") << " kenar: " << renk_dokumu(kenar);
  }

  // The box focused by a click in it; its hint stays while it is empty.
  const auto ipucu = sahne_.yer("Numara, takma ad (tovek@firma), IP ya da adres defterinde bir ad");
  ASSERT_TRUE(ipucu);
  sahne_.tikla_noktaya({ipucu->x + 20, ipucu->y + 8});
  ASSERT_TRUE(sahne_.bekle([](Arayuz&) { return ImGui::GetActiveID() != 0; }, bekleme_siniri));
  ASSERT_EQ(destek::calistir({"xdotool", "mousemove", "3", "3"}).durum, 0);
  const Resim r1 = resim("odakli_kutu");
  ASSERT_GT(r1.en, 0u);
  // Between the search icon and the field (the hint starts 46 points in, the icon ends at 33).
  const int kx = static_cast<int>(ipucu->x) - 8, ky = static_cast<int>(ipucu->y) + 4;
  const std::uint32_t vurgu = rgb_degeri(Renkler::yap(false).vurgu);
  for (const int yon : {-1, 1}) {
    const auto kenar = kenar_satirlari(r1, kx, ky, yon);
    ASSERT_EQ(kenar.size(), 2u) << (yon < 0 ? "üst" : "alt") << " kenar: " << renk_dokumu(kenar);
    for (const auto c : kenar) EXPECT_TRUE(renk_yakin(c, vurgu)) << onaltilik(c) << ", beklenen " << onaltilik(vurgu);
  }
}

// A dialog has no shadow: right beside its frame the page is darkened by the backdrop
// alone, exactly as far from it.
TEST_F(KeskinCizgilerX11, PencereninGolgesiYok) {
  const Resim once = resim("pencere_yok");
  ASSERT_GT(once.en, 0u);
  sahne_.tikla("Giriş yap");
  ASSERT_TRUE(sahne_.yer("E-posta", bekleme_siniri));
  ASSERT_EQ(destek::calistir({"xdotool", "mousemove", "3", "3"}).durum, 0);
  // The dialog's rectangle, read between two frames once the backdrop is at full strength.
  ASSERT_TRUE(sahne_.bekle([](Arayuz&) { return GImGui->DimBgRatio >= 1.0f; }, bekleme_siniri));
  const auto kutu = sahne_.gui([](Arayuz&) -> std::optional<ImRect> {
    const ImGuiContext& g = *GImGui;
    if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window) return std::nullopt;
    return g.OpenPopupStack.back().Window->Rect();
  });
  ASSERT_TRUE(kutu);
  const Resim sonra = resim("pencere");
  ASSERT_GT(sonra.en, 0u);
  const auto perdeli = [](std::uint32_t c) {
    std::uint32_t s = 0;
    for (int k = 0; k < 24; k += 8) s |= ((c >> k & 0xFF) * 155 + 127) / 255 << k;
    return s;
  };
  const int sol = static_cast<int>(kutu->Min.x), sag = static_cast<int>(kutu->Max.x);
  const int ust = static_cast<int>(kutu->Min.y), alt = static_cast<int>(kutu->Max.y);
  const int orta_x = (sol + sag) / 2, orta_y = (ust + alt) / 2;
  struct Nokta {
    int x, y;
    const char* ne;
  };
  for (const Nokta n : {Nokta{orta_x, alt + 2, "altında"}, Nokta{orta_x, alt + 10, "altında 10"},
                        Nokta{sag + 2, orta_y, "sağında"}, Nokta{sol - 3, orta_y, "solunda"},
                        Nokta{sag + 4, alt + 6, "sağ alt köşesinde"}}) {
    const std::uint32_t beklenen = perdeli(piksel_oku(once, n.x, n.y)), olan = piksel_oku(sonra, n.x, n.y);
    EXPECT_TRUE(renk_yakin(olan, beklenen, 3)) << "pencerenin " << n.ne << " (" << n.x << "," << n.y << ") " << onaltilik(olan)
                                          << ", perdeyle beklenen " << onaltilik(beklenen);
  }
}
