// The look values ImGui 1.86 cannot hold in its style, drawn by the painters: the
// pop-up shadow, the hovered and selection borders and the link colour.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "arayuz/kit/tema.hpp"

namespace pelovard::arayuz::tema {

Golge golge(const Renkler& r) {
  return Golge{{0, 8}, 24, Renk{0, 0, 0, static_cast<std::uint8_t>(r.koyu ? 140 : 40)}};
}
Renk uzerinde_kenar(const Renkler& r) {
  return r.vurgu.carp(0.6f);
}
Renk secim_kenari(const Renkler& r) {
  return r.vurgu;
}
Renk kopru_rengi(const Renkler& r) {
  return r.vurgu;
}

void golge_ciz(ImDrawList* boya, const Renkler& r, ImVec2 sol_ust, ImVec2 sag_alt, float yaricap) {
  const Golge g = golge(r);
  // A blur spreads the edge over its width: rings from half the width outside the
  // edge to half inside, stacked so that the middle reaches the shadow's alpha.
  constexpr int katman = 8;
  const float toplam = static_cast<float>(g.renk.a) / 255.0f;
  const float pay = 1.0f - std::pow(1.0f - toplam, 1.0f / katman);
  const ImU32 renk = IM_COL32(0, 0, 0, static_cast<int>(std::lround(pay * 255.0f)));
  const float adim = g.bulaniklik / katman;
  const ImVec2 a{sol_ust.x + g.kayma.x, sol_ust.y + g.kayma.y};
  const ImVec2 b{sag_alt.x + g.kayma.x, sag_alt.y + g.kayma.y};
  // Outside the caller's clip rectangle on purpose: the shadow falls beyond the panel.
  boya->PushClipRectFullScreen();
  for (int i = 0; i < katman; ++i) {
    const float e = g.bulaniklik / 2 - adim * (static_cast<float>(i) + 0.5f);
    const ImVec2 p{a.x - e, a.y - e}, q{b.x + e, b.y + e};
    if (q.x <= p.x || q.y <= p.y) continue;
    boya->AddRectFilled(p, q, renk, std::max(0.0f, yaricap + e));
  }
  boya->PopClipRect();
}

void acilir_golgeleri(const Renkler& r) {
  ImGuiContext& c = *GImGui;
  for (ImGuiWindow* w : c.Windows) {
    if (!w->Active || w->Hidden) continue;
    // Menus and pop-ups only: a dialog stands on its backdrop without a shadow.
    if (!(w->Flags & ImGuiWindowFlags_Popup) || (w->Flags & ImGuiWindowFlags_Modal)) continue;
    if (w->Flags & ImGuiWindowFlags_ChildWindow) continue;
    // Painted last on the window that opened it, which is drawn before the pop-up.
    ImGuiWindow* alt = w->ParentWindow ? w->ParentWindow->RootWindow : nullptr;
    if (!alt || alt == w || !alt->Active) continue;
    golge_ciz(alt->DrawList, r, w->Pos, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}, w->WindowRounding);
  }
}

void yatay_cizgi(ImDrawList* boya, float x0, float x1, float y, Renk renk) {
  const float u = std::round(y);
  boya->AddRectFilled({std::round(x0), u}, {std::round(x1), u + 1}, renk.imgui());
}

void dikey_cizgi(ImDrawList* boya, float x, float y0, float y1, Renk renk) {
  const float u = std::round(x);
  boya->AddRectFilled({u, std::round(y0)}, {u + 1, std::round(y1)}, renk.imgui());
}

ImVec2 piksele(ImVec2 nokta) {
  return {std::round(nokta.x), std::round(nokta.y)};
}

void kenar_ciz(ImDrawList* boya, ImVec2 sol_ust, ImVec2 sag_alt, Renk renk, float yaricap, int kalinlik) {
  // ImGui's AddRect strokes along a path half a pixel inside the corners it is given; a
  // stroke of n pixels lies whole on the grid when its middle is on a pixel edge (n
  // even) or a pixel's middle (n odd): the path goes (n - 1) / 2 further in.
  const float k = static_cast<float>(std::max(kalinlik, 1));
  const float ic = (k - 1) / 2;
  const ImVec2 a = piksele(sol_ust), b = piksele(sag_alt);
  boya->AddRect({a.x + ic, a.y + ic}, {b.x - ic, b.y - ic}, renk.imgui(), std::max(0.0f, yaricap - ic), 0, k);
}

void son_oge_kenari(const Renkler& r, float yaricap) {
  std::optional<Renk> renk;
  // Active: pressed, or a text field being edited. (ImGui's "focused" also follows
  // the pointer's navigation, so it would outline what is merely hovered.)
  if (ImGui::IsItemActive()) {
    renk = secim_kenari(r);
  } else if (ImGui::IsItemHovered()) {
    renk = uzerinde_kenar(r);
  }
  if (!renk) return;
  kenar_ciz(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), *renk, yaricap);
}

Yanit kopru(const Renkler& r, std::string_view anahtar, std::string_view yazi, float boyut) {
  Dugme d = baglanti_dugmesi(kopru_rengi(r), yazi);
  d.yazi.boyut = boyut;
  Yanit y = d.ekle(anahtar);
  if (y.uzerinde) {
    yatay_cizgi(ImGui::GetWindowDrawList(), y.sol_ust.x, y.sag_alt.x, std::floor(y.sag_alt.y) - 1, kopru_rengi(r));
  }
  return y;
}

}  // namespace pelovard::arayuz::tema
