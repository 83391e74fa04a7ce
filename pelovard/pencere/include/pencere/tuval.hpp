// The software canvas the viewer's overlays are drawn on: a view of the window's
// 0x00RRGGBB pixel buffer for the length of one drawing call, with the one primitive
// every overlay is built from, a filled rectangle with optionally rounded corners.
//
// Coordinates and sizes are physical pixels as f64; everything outside the canvas is
// clipped. Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pelovard::pencere::arac_cubugu {

// A rectangle in physical pixels (x, y, width, height).
struct Alan {
  double x = 0, y = 0, en = 0, boy = 0;
  bool icinde(double px, double py) const { return x <= px && px <= x + en && y <= py && py <= y + boy; }
};

struct Tuval {
  std::span<std::uint32_t> piksel;  // at least genislik × yukseklik values, row by row
  std::size_t genislik = 0;
  std::size_t yukseklik = 0;

  // Fills the rectangle with the colour (written, not blended); a radius above 0
  // rounds the corners with hard edges.
  void dikdortgen(std::uint32_t renk, double x, double y, double g, double y_boy, double yaricap);
  // A hard-edged disc of radius r centred at (mx, my).
  void daire(std::uint32_t renk, double mx, double my, double r);
};

}  // namespace pelovard::pencere::arac_cubugu
