// The main window's state in a private home, drawn by the headless harness: no window,
// a fake clock, scripted pointer and keys. Header-only; for the tests of pelovard/arayuz.
#pragma once

#include <filesystem>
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

// The first text of a frame that reads `metin`, or none.
inline const pelovard::arayuz::CizilenYazi* bul(const pelovard::arayuz::KareSonucu& k, std::string_view metin) {
  for (const auto& y : k.yazilar)
    if (y.metin == metin) return &y;
  return nullptr;
}

}  // namespace destek
