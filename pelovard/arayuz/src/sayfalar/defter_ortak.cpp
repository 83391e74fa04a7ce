/*
 * Shared drawing helpers for a Dear ImGui page, in two kinds. Some paint straight into a draw list
 * and leave the layout alone, while others first reserve an item with `Dummy` and then paint over
 * it. Scoped helpers come in pairs: the `Cerceve` constructor and destructor bracket a framed
 * block, and `menu_ac` must be matched by `menu_bitir` once it has returned true. Text measuring,
 * themes and live regions come from `tema` and `kit()`.
 */
#include "defter_ortak.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>

namespace pelovard::arayuz::defter_sayfasi::ic {

ImVec2 yazi_ortala(ImDrawList* boya, const tema::ZenginYazi& y, float x, float orta_y, Renk renk,
                   std::optional<float> sag, float sol_sinir) {
  const ImVec2 t = tema::olc(y);
  if (sag) {
    const ImVec4 kirp = boya->_ClipRectStack.back();
    // The intersection is done by hand because the last argument is false: a clip of 100..300 with
    // `sag` 250 becomes 100..250, and the vertical bounds stay as they were.
    boya->PushClipRect({std::max(kirp.x, sol_sinir), kirp.y}, {std::min(kirp.z, *sag), kirp.w}, false);
  }
  tema::yazi_boya(boya, y, {x, orta_y - t.y / 2}, renk);
  if (sag) boya->PopClipRect();
  return t;
}

void ortali(const tema::ZenginYazi& y, Renk renk, float en) {
  const ImVec2 t = tema::olc(y);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy({en, t.y});
  tema::yazi_boya(ImGui::GetWindowDrawList(), y, {p.x + std::max(0.0f, (en - t.x) / 2), p.y}, renk);
}

void ipucu(std::string_view metin) {
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(metin.data(), metin.data() + metin.size());
  ImGui::EndTooltip();
}

void donen(float boyut, Renk renk) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy({boyut, boyut});
  const ImVec2 m{p.x + boyut / 2, p.y + boyut / 2};
  // The inset keeps the 2 px stroke inside the item: size 20 gives radius 8.5 and an outer edge at
  // 9.5.
  const float r = boyut / 2 - 1.5f;
  // A live region: it turns without redrawing the page.
  kit().canli(p, {p.x + boyut, p.y + boyut}, [m, r, renk](ImDrawList& boya, double saat) {
    const float bas = static_cast<float>(saat) * 6.0f;
    boya.PathArcTo(m, r, bas, bas + 4.2f, 24);
    boya.PathStroke(renk.imgui(), 0, 2.0f);
    return 0.0;
  });
}

bool sifre_alani(const char* kimlik, std::string& s, const char* ipucu_metni, float en, ImVec2 pay) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, pay);
  ImGui::SetNextItemWidth(en);
  ImGui::InputTextWithHint(kimlik, ipucu_metni, &s, ImGuiInputTextFlags_Password);
  ImGui::PopStyleVar();
  return enter_ile_birakildi();
}

Renk etiket_yazisi(defter::Renk renk, bool koyu) {
  // The cast relies on both enums giving the same colours the same values.
  return tema::etiket_renkleri(static_cast<tema::EtiketRengi>(renk), koyu).yazi;
}

bool kopyalandi_mi(const Arayuz& a, std::string_view anahtar) {
  if (!a.kopyalandi || a.kopyalandi->first != anahtar) return false;
  const auto simdi = AnSaat::now();
  return simdi < a.kopyalandi->second || simdi - a.kopyalandi->second < std::chrono::milliseconds(1500);
}

Cerceve::Cerceve(float en, ImVec4 pay, Renk dolgu, std::optional<Renk> cizgi, float yaricap)
    : p0_(ImGui::GetCursorScreenPos()), en_(en), pay_(pay), dolgu_(dolgu), cizgi_(cizgi), yaricap_(yaricap) {
  // The frame's height is known only after the content, so content goes to channel 1 and the
  // destructor paints the frame on channel 0, which merges underneath.
  bolucu_.Split(ImGui::GetWindowDrawList(), 2);
  bolucu_.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
  ImGui::SetCursorScreenPos({p0_.x + pay.x, p0_.y + pay.y});
  ImGui::BeginGroup();
}

Cerceve::~Cerceve() {
  ImGui::EndGroup();
  const float alt = ImGui::GetItemRectMax().y + pay_.w;
  ImDrawList* boya = ImGui::GetWindowDrawList();
  bolucu_.SetCurrentChannel(boya, 0);
  const ImVec2 p1{p0_.x + pay_.x + en_ + pay_.z, alt};
  boya->AddRectFilled(p0_, p1, dolgu_.imgui(), yaricap_);
  if (cizgi_) tema::kenar_ciz(boya, p0_, p1, *cizgi_, yaricap_);
  bolucu_.Merge(boya);
  // The whole frame is submitted as one item, so the layout also counts its padding.
  ImGui::SetCursorScreenPos(p0_);
  ImGui::Dummy({p1.x - p0_.x, p1.y - p0_.y});
}

bool menu_ac(const char* kimlik, float en_az) {
  ImGui::SetNextWindowSizeConstraints({en_az, 0}, {FLT_MAX, FLT_MAX});
  if (!ImGui::BeginPopup(kimlik)) return false;
  // Pushed only when the popup is open, so calling `menu_bitir` after false would unbalance the
  // style stack.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, kit().acik_stil.ItemSpacing);
  return true;
}

void menu_bitir() {
  ImGui::PopStyleVar();
  ImGui::EndPopup();
}

void kenar_cizgisi(Renk renk, bool sag) {
  const ImVec2 p = ImGui::GetWindowPos(), b = ImGui::GetWindowSize();
  ImDrawList* boya = ImGui::GetWindowDrawList();
  boya->PushClipRect(p, {p.x + b.x, p.y + b.y}, false);
  tema::dikey_cizgi(boya, sag ? p.x + b.x - 1 : p.x, p.y, p.y + b.y, renk);
  boya->PopClipRect();
}

}  // namespace pelovard::arayuz::defter_sayfasi::ic
