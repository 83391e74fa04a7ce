// The top bar until its tabs and menus are built: the brand mark and the name.
#include "arayuz/sayfalar/ust.hpp"

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/pelo_isareti.hpp"

namespace pelovard::arayuz::ust {

namespace {
constexpr float boy = 56;
}

void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  (void)a, (void)kit, (void)ey;
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const ImVec2 p0 = ImGui::GetWindowPos();
  const float en = ImGui::GetWindowSize().x;
  boya->AddRectFilled(p0, {p0.x + en, p0.y + boy}, r.yuzey.imgui());
  boya->AddLine({p0.x, p0.y + boy - 0.5f}, {p0.x + en, p0.y + boy - 0.5f}, r.kenar.imgui());
  ImGui::SetCursorScreenPos({p0.x + 20, p0.y + 14});
  pelo_isareti::ciz(r);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x + 6, p0.y + 18});
  tema::yaz(tema::kalin("Pelo Vard", 17), r.yazi);
  ImGui::SetCursorScreenPos({p0.x, p0.y + boy});
}

}  // namespace pelovard::arayuz::ust
