// The frame's drawing: the background, the top bar, the main area below it and the open
// dialog over both.
#include "arayuz/durum/arayuz.hpp"
#include "arayuz/gorunumler/gorunumler.hpp"
#include "arayuz/pencereler/pencereler.hpp"
#include "arayuz/sayfalar/ust.hpp"

namespace pelovard::arayuz {

void Arayuz::ciz(Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const ImVec2 p0 = ImGui::GetWindowPos();
  const ImVec2 boyut = ImGui::GetWindowSize();
  boya->AddRectFilled(p0, {p0.x + boyut.x, p0.y + boyut.y}, r.zemin.imgui());
  ust::ciz(*this, kit, r, ey);
  gorunumler::ciz(*this, kit, r, ey);
  pencereler::ciz(*this, kit, r, ey);
}

}  // namespace pelovard::arayuz
