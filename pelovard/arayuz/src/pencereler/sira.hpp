// A horizontal row that wraps: each item says its width before it is drawn and goes on
// the same line when it fits, on the next one otherwise.
#pragma once

#include <imgui.h>

namespace pelovard::arayuz::pencereler {

class Sira {
 public:
  explicit Sira(float bosluk) : bosluk_(bosluk) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {bosluk, bosluk});
    sol_ = ImGui::GetCursorPosX();
    sag_ = sol_ + ImGui::GetContentRegionAvail().x;
  }
  ~Sira() { bitir(); }
  Sira(const Sira&) = delete;
  Sira& operator=(const Sira&) = delete;

  void oge(float en) {
    ayni_satir_ = false;
    if (ilk_) {
      ilk_ = false;
    } else if (son_ + bosluk_ + en <= sag_) {
      ImGui::SameLine();
      ayni_satir_ = true;
    }
    son_ = ImGui::GetCursorPosX() + en;
  }
  // Centres the next item, `boy` high, on the height `orta` (window coordinates) of the
  // line, when it went on that line.
  void ortala(float orta, float boy) const {
    if (ayni_satir_) ImGui::SetCursorPosY(orta - boy / 2);
  }
  // The item just drawn may have been wider than said.
  void bitir() {
    if (bitti_) return;
    bitti_ = true;
    ImGui::PopStyleVar();
  }

 private:
  float bosluk_, sol_ = 0, sag_ = 0, son_ = 0;
  bool ilk_ = true, bitti_ = false, ayni_satir_ = false;
};

}  // namespace pelovard::arayuz::pencereler
