/*
 * Draws the mark as one polyline and lets a light run along it and back. ciz reserves the space,
 * places the points and keeps the start time in the window's storage, then gives the kit a
 * callback that paints the figure. On each call the callback gets the light's position from isik,
 * as distances along the line, and cuts the lit stretches out with parca. It captures its data by
 * value, because it also runs after ciz has returned.
 */
#include "arayuz/kit/pelo_isareti.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelovard::arayuz::pelo_isareti {

namespace {

struct Nokta {
  double x, y;
};

// Cubic Bézier curve: t = 0 gives a and t = 1 gives d, so neighbouring pieces that share an end
// point join exactly.
Nokta bezier(Nokta a, Nokta b, Nokta c, Nokta d, double t) {
  const double u = 1 - t;
  const double k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
  return {k0 * a.x + k1 * b.x + k2 * c.x + k3 * d.x, k0 * a.y + k1 * b.y + k2 * c.y + k3 * d.y};
}

// Point on a circle of radius 13. Screen y grows downwards, so -90 degrees is the top: around {17,
// 32} it gives {17, 19}.
Nokta yay(Nokta merkez, double derece) {
  const double r = derece * std::numbers::pi / 180.0;
  return {merkez.x + 13 * std::cos(r), merkez.y + 13 * std::sin(r)};
}

float mesafe(ImVec2 a, ImVec2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

ImVec2 ara(ImVec2 a, ImVec2 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// The light runs 1.7 s forward and 1.7 s back; at rest the period is 10.4 s.
constexpr double kosu = 3.4, yarim_kosu = 1.7, bekleme_periyodu = 10.4;

}  // namespace

// The steps write 1 + 16 + 24 + 16 + 16 + 24 + 16 = 113 points, and nokta_sayisi has to agree: a
// smaller array would be overrun, a larger one would end in points at {0, 0}. The loops start at k
// = 1 because k = 0 would repeat the last point of the piece before.
std::array<ImVec2, nokta_sayisi> tasarim_noktalari() {
  std::array<Nokta, nokta_sayisi> p{};
  std::size_t i = 0;
  p[i++] = {32, 32};
  for (int k = 1; k <= 16; ++k) p[i++] = bezier({32, 32}, {27, 24}, {23, 19}, {17, 19}, k / 16.0);
  // Runs from the top over the left side to -270 degrees, which is {17, 45}, the start of the next
  // curve.
  for (int k = 1; k <= 24; ++k) p[i++] = yay({17, 32}, -90.0 - 7.5 * k);
  for (int k = 1; k <= 16; ++k) p[i++] = bezier({17, 45}, {23, 45}, {27, 40}, {32, 32}, k / 16.0);
  for (int k = 1; k <= 16; ++k) p[i++] = bezier({32, 32}, {37, 24}, {41, 19}, {47, 19}, k / 16.0);
  for (int k = 1; k <= 24; ++k) p[i++] = yay({47, 32}, -90.0 + 7.5 * k);
  for (int k = 1; k <= 16; ++k) p[i++] = bezier({47, 45}, {45.3, 45}, {43.8, 44.7}, {42.6, 44.1}, k / 16.0);
  std::array<ImVec2, nokta_sayisi> sonuc;
  for (std::size_t k = 0; k < p.size(); ++k) sonuc[k] = {static_cast<float>(p[k].x), static_cast<float>(p[k].y)};
  return sonuc;
}

std::array<ImVec2, nokta_sayisi> yerlestir(ImVec2 merkez) {
  auto p = tasarim_noktalari();
  // Half size, with the design's centre {32, 32} moved to merkez: a design x of 47 lands 7.5 to
  // the right of it.
  for (auto& n : p) n = {merkez.x + (n.x - 32) * 0.5f, merkez.y + (n.y - 32) * 0.5f};
  return p;
}

float uzunluk(std::span<const ImVec2> noktalar) {
  float L = 0;
  for (std::size_t i = 1; i < noktalar.size(); ++i) L += mesafe(noktalar[i - 1], noktalar[i]);
  return L;
}

// Cuts out the stretch between two distances along the line. For points at x = 0, 10 and 20 with
// bas 5 and son 15, the first segment adds 5 and 10 and the second adds 15. Distances beyond the
// end stop at the last point; if bas lies beyond it, the result is empty, which cizgi skips.
std::vector<ImVec2> parca(std::span<const ImVec2> noktalar, float bas, float son) {
  std::vector<ImVec2> sonuc;
  float f = 0;
  for (std::size_t i = 1; i < noktalar.size(); ++i) {
    const ImVec2 a = noktalar[i - 1], b = noktalar[i];
    const float c = mesafe(a, b);
    const float r = f + c;
    if (son >= f && bas <= r) {
      // A segment of length 0 counts as fully covered, which avoids dividing by zero.
      auto kesir = [&](float s) { return c > 0 ? std::clamp((s - f) / c, 0.0f, 1.0f) : 1.0f; };
      if (sonuc.empty()) sonuc.push_back(ara(a, b, kesir(bas)));
      sonuc.push_back(ara(a, b, kesir(son)));
    }
    f = r;
  }
  return sonuc;
}

void cizgi(ImDrawList* boya, std::span<const ImVec2> noktalar, Renk renk, float kalinlik) {
  if (noktalar.size() < 2) return;
  if (renk.a == 0) return;  // a transparent line is a line of width 0
  const ImU32 c = renk.imgui();
  boya->AddPolyline(noktalar.data(), static_cast<int>(noktalar.size()), c, ImDrawFlags_None, kalinlik);
  // Discs half as wide as the stroke round off the two ends, which AddPolyline leaves flat.
  boya->AddCircleFilled(noktalar.front(), kalinlik / 2, c);
  boya->AddCircleFilled(noktalar.back(), kalinlik / 2, c);
}

Isik isik(double gecen, bool uzerinde, float L) {
  Isik s;
  s.periyot = uzerinde ? kosu : bekleme_periyodu;
  // The start time was rounded to float and may lie a hair after the clock, hence the lower bound
  // of 0.
  s.faz = std::fmod(std::max(gecen, 0.0), s.periyot);
  // At rest, yeniden is the time left until the next run: at phase 4 of 10.4 it is 6.4 s, and it
  // does not drop below 0.05. Under the pointer the period equals kosu, so this branch is not
  // reached.
  if (s.faz >= kosu) {
    s.yeniden = std::max(s.periyot - s.faz, 0.05);
    return s;
  }
  s.calisiyor = true;
  // Rises from 0 to 1 and falls back: phases 0.85 and 2.55 both give 0.5. The cosine below slows
  // the light down at both turning points.
  const double t = s.faz < yarim_kosu ? s.faz / yarim_kosu : 2 - s.faz / yarim_kosu;
  const double e = (1 - std::cos(std::numbers::pi * t)) / 2;
  // With L = 100 the lit stretch goes from 0–14 to 86–100, so it stops exactly at the line's end;
  // the tail then begins at 70.
  s.bas = static_cast<float>(e * 0.86 * L);
  s.kuyruk = std::max(s.bas - 0.16f * L, 0.0f);
  s.son = s.bas + 0.14f * L;
  s.yeniden = 0;
  return s;
}

Renk soluk_vurgu(Renk v) {
  auto k = [](std::uint8_t x) { return static_cast<std::uint8_t>(std::clamp(x * 0.55f + 0.5f, 0.0f, 255.0f)); };
  return {k(v.r), k(v.g), k(v.b), k(v.a)};
}

void ciz(const Renkler& r) {
  const ImVec2 sol_ust = ImGui::GetCursorScreenPos();
  ImGui::Dummy({en, boy});
  const bool uzerinde = ImGui::IsItemHovered();
  const ImVec2 merkez{sol_ust.x + en / 2, sol_ust.y + boy / 2 + 2.5f};
  const auto p = yerlestir(merkez);
  const float L = uzunluk(p);

  // The time of the first frame that drew the mark, in the window's memory.
  ImGuiStorage* bellek = ImGui::GetStateStorage();
  const ImGuiID kimlik = ImGui::GetID("isik");
  // -1 marks a light that has not started; GetTime does not go below 0, so the two cannot be
  // confused.
  float* baslangic = bellek->GetFloatRef(kimlik, -1.0f);
  if (*baslangic < 0) *baslangic = static_cast<float>(ImGui::GetTime());
  const double bas = *baslangic;

  // The light changes nothing but the mark: a live region, redrawn alone between the
  // window's frames. Its box holds the figure with the glow's width around it.
  float x0 = p[0].x, y0 = p[0].y, x1 = x0, y1 = y0;
  for (const ImVec2& n : p) {
    x0 = std::min(x0, n.x), y0 = std::min(y0, n.y), x1 = std::max(x1, n.x), y1 = std::max(y1, n.y);
  }
  // The widest stroke, 7.8, reaches 3.9 beyond the line, so 6 leaves it room inside the region.
  constexpr float pay = 6;
  const Renk vurgu = r.vurgu;
  kit().canli({std::floor(x0 - pay), std::floor(y0 - pay)}, {std::ceil(x1 + pay), std::ceil(y1 + pay)},
              [p, L, bas, uzerinde, vurgu](ImDrawList& boya, double simdi) {
                const Isik s = isik(simdi - bas, uzerinde, L);
                if (!s.calisiyor) {
                  cizgi(&boya, p, vurgu, 3);
                  return s.yeniden;
                }
                // Painted from back to front: the dimmed figure, the wide faint glow, the tail,
                // then the white light on top.
                cizgi(&boya, p, soluk_vurgu(vurgu), 3);
                cizgi(&boya, parca(p, s.bas, s.son), Renk{25, 30, 38, 38}, 7.8f);
                cizgi(&boya, parca(p, s.kuyruk, s.son), Renk{90, 90, 90, 90}, 3);
                cizgi(&boya, parca(p, s.bas, s.son), beyaz, 3);
                return 0.0;  // changes with every frame the window gives it
              });
}

}  // namespace pelovard::arayuz::pelo_isareti
