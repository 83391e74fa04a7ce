// The main window's state in a private home, drawn by the headless harness: no window,
// a fake clock, scripted pointer and keys. Header-only; for the tests of pelovard/arayuz.
#pragma once

#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string_view>
#include <utility>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "destek/gecici_ev.hpp"

namespace destek {

struct BasliksizArayuz {
  GeciciEv ev;
  pelovard::arayuz::Basliksiz h;
  std::unique_ptr<pelovard::arayuz::Arayuz> a;

  explicit BasliksizArayuz(pelovard::arayuz::Tercih tercih = pelovard::arayuz::Tercih::Acik, ImVec2 boyut = {1200, 760})
      : h(tercih, boyut) {}
  BasliksizArayuz(const BasliksizArayuz&) = delete;
  BasliksizArayuz& operator=(const BasliksizArayuz&) = delete;

  // Builds the state with the ways out of the process `dis` (made by the test, which
  // may point them at its own counters).
  void kur(pelovard::arayuz::Dis dis) {
    a = std::make_unique<pelovard::arayuz::Arayuz>(h.kit(), ev.veri(), std::move(dis));
  }
  std::filesystem::path veri() const { return ev.veri(); }
  void uygula(pelovard::arayuz::Mesaj m) { a->mesaj_uygula(std::move(m), h.kit()); }
  void eylem(pelovard::arayuz::Eylem e) {
    a->eylemler.push_back(std::move(e));
    a->eylemleri_isle(h.kit());
  }
};

// Where the open pop-up (a menu) has its item `etiket` (a menu item or selectable,
// whose label the frame's text record does not hold): the pointer walks down the
// pop-up frame by frame until the toolkit reports that item under it. None when no
// pop-up is open or it has no such item.
inline std::optional<ImVec2> menu_ogesi(pelovard::arayuz::Basliksiz& h,
                                        const std::function<void(pelovard::arayuz::Kit&)>& ciz, std::string_view etiket,
                                        bool kok = true) {
  h.kare(ciz, kok);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window) return std::nullopt;
  ImGuiWindow* w = g.OpenPopupStack.back().Window;
  // A selectable's id is its label's; a menu item's is that of an empty label under it.
  const ImGuiID id = ImHashStr(etiket.data(), etiket.size(), w->ID);
  const ImGuiID menu_id = ImHashStr("", 0, id);
  const ImVec2 bas = w->Pos, boy = w->Size;
  for (float y = bas.y + 2; y < bas.y + boy.y; y += 3) {
    const ImVec2 n{bas.x + 24, y};
    h.fare(n);
    h.kare(ciz, kok);
    const ImGuiID ustte = ImGui::GetCurrentContext()->HoveredId;
    if (ustte == id || ustte == menu_id) return n;
  }
  return std::nullopt;
}

// The first text of a frame that reads `metin`, or none.
inline const pelovard::arayuz::CizilenYazi* bul(const pelovard::arayuz::KareSonucu& k, std::string_view metin) {
  for (const auto& y : k.yazilar)
    if (y.metin == metin) return &y;
  return nullptr;
}

}  // namespace destek
