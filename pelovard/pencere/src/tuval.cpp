/*
 * Fills rounded rectangles and discs in a row-major pixel buffer, clipped to the canvas. Both
 * shapes turn their bounds into index ranges through kes before writing. Pixels are written whole,
 * without blending; round edges are decided at the pixel's centre, hence the 0.5 offsets.
 */
#include "pencere/tuval.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelovard::pencere::arac_cubugu {

namespace {

// Truncation toward zero with saturation at [0, sinir]; NaN gives 0.
std::size_t kes(double v, std::size_t sinir) {
  // The negated test also catches NaN, which v <= 0 would let through to an undefined cast.
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(sinir)) return sinir;
  return static_cast<std::size_t>(v);
}

}  // namespace

void Tuval::dikdortgen(std::uint32_t renk, double x, double y, double g, double y_boy, double yaricap) {
  const std::size_t c0 = kes(std::max(x, 0.0), genislik);
  const std::size_t r0 = kes(std::max(y, 0.0), yukseklik);
  // The end is exclusive: x = 2 and g = 8.7 give 10, so column 9 is the last.
  const std::size_t c1 = std::min(genislik, kes(x + g, std::numeric_limits<std::size_t>::max() / 2));
  const std::size_t r1 = std::min(yukseklik, kes(y + y_boy, std::numeric_limits<std::size_t>::max() / 2));
  if (r0 >= r1 || c0 >= c1) return;
  for (std::size_t r = r0; r < r1; ++r) {
    std::uint32_t* satir = piksel.data() + r * genislik;
    const double dy = std::min(static_cast<double>(r) + 0.5 - y, (y + y_boy) - static_cast<double>(r) - 0.5);
    // Rows this far from both horizontal edges meet no corner.
    if (!(yaricap > dy)) {
      std::fill(satir + c0, satir + c1, renk);
      continue;
    }
    for (std::size_t c = c0; c < c1; ++c) {
      const double dx = std::min(static_cast<double>(c) + 0.5 - x, (x + g) - static_cast<double>(c) - 0.5);
      // With yaricap 4 at the origin, pixel (0,0) lies 4.95 from the corner's centre and is
      // skipped; (1,1) lies 3.54 and is drawn.
      if (yaricap > dx && std::hypot(yaricap - dx, yaricap - dy) > yaricap) continue;
      satir[c] = renk;
    }
  }
}

void Tuval::daire(std::uint32_t renk, double mx, double my, double r) {
  // On an empty canvas the size minus one below would wrap around.
  if (genislik == 0 || yukseklik == 0) return;
  // Inclusive ranges, clipped to the canvas.
  const double ust = std::trunc(my - r), alt = std::trunc(my + r);
  const double sol = std::trunc(mx - r), sag = std::trunc(mx + r);
  if (!(alt >= 0) || !(sag >= 0)) return;
  const std::size_t r0 = kes(ust, yukseklik), r1 = std::min(yukseklik - 1, kes(alt, yukseklik));
  const std::size_t c0 = kes(sol, genislik), c1 = std::min(genislik - 1, kes(sag, genislik));
  if (r0 >= yukseklik || c0 >= genislik) return;
  for (std::size_t row = r0; row <= r1; ++row)
    for (std::size_t c = c0; c <= c1; ++c)
      if (std::hypot(static_cast<double>(c) + 0.5 - mx, static_cast<double>(row) + 0.5 - my) <= r)
        piksel[row * genislik + c] = renk;
}

}  // namespace pelovard::pencere::arac_cubugu
