// The brand mark: an endless-cycle figure drawn as one open polyline in the accent
// colour, along which a short white light runs now and then. The top bar calls `ciz`
// every frame; the geometry and the two primitives are here for it and for tests.
#pragma once

#include <imgui.h>

#include <array>
#include <span>
#include <vector>

#include "arayuz/kit/renk.hpp"
#include "arayuz/kit/tema.hpp"

namespace pelovard::arayuz::pelo_isareti {

inline constexpr std::size_t nokta_sayisi = 113;
// The mark's rectangle in the top bar.
inline constexpr float en = 30.0f, boy = 120.0f / 7.0f;

// The 113 points in the 64-unit design square (centre (32, 32), y downward).
std::array<ImVec2, nokta_sayisi> tasarim_noktalari();
// The points on screen: centre + (P − (32, 32)) × 0.5.
std::array<ImVec2, nokta_sayisi> yerlestir(ImVec2 merkez);
// Length of a polyline.
float uzunluk(std::span<const ImVec2> noktalar);

// The stretch between two arc lengths measured from the first point; empty when the
// range lies outside the line.
std::vector<ImVec2> parca(std::span<const ImVec2> noktalar, float bas, float son);
// Strokes the points as an open line with round ends (fewer than two draw nothing).
void cizgi(ImDrawList* boya, std::span<const ImVec2> noktalar, Renk renk, float kalinlik);

// Where the light is at a moment.
struct Isik {
  bool calisiyor = false;
  double periyot = 0, faz = 0;
  float bas = 0;        // the white head (arc length)
  float kuyruk = 0;     // start of the half-white tail
  float son = 0;        // end of the lit stretch
  double yeniden = 0;   // repaint after this many seconds
};
Isik isik(double gecen, bool uzerinde, float L);

// The accent faded for the running light: each channel × 0.55 + 0.5, truncated.
Renk soluk_vurgu(Renk vurgu);

// One frame of the mark at the cursor of the current window (allocates 30 × 120/7). The
// figure and its light are a live region of the kit (`Kit::canli`): between the window's
// frames only the mark is redrawn while the light runs.
void ciz(const Renkler& r);

}  // namespace pelovard::arayuz::pelo_isareti
