// Scroll detection: finds, per vertical band of 64 columns, the one vertical shift
// that explains a run of changed rows between the picture the viewer has and the
// new one, and turns the bands into copy rectangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cekirdek/karo.hpp"

namespace cekirdek::kaydirma {

// Rows a .. b of the new picture equal rows a+d .. b+d of the old one within a band;
// d > 0 means the content moved up.
struct SeritSonucu {
  std::int64_t d = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  bool operator==(const SeritSonucu&) const = default;
};

// What scroll detection knows of one row of one band: the row hash of its pixels
// and whether they are all equal.
struct Imza {
  std::uint64_t ozet = 0;
  bool duz = false;
};

// The signature of n ≥ 1 pixels.
Imza imza(const std::uint32_t* p, std::uint32_t n);

// The shift of columns x0 .. x1 of two W×H pictures, if one explains enough rows.
std::optional<SeritSonucu> serit_kaymasi(std::span<const std::uint32_t> eski, std::span<const std::uint32_t> yeni,
                                         std::uint32_t W, std::uint32_t H, std::uint32_t x0, std::uint32_t x1);
// The same from the signatures of the band's rows, top to bottom, in both pictures.
std::optional<SeritSonucu> serit_kaymasi(std::span<const Imza> eski, std::span<const Imza> yeni);

// Copy rectangles, left to right, adjacent bands of equal shift and rows merged.
// Uses up to four short-lived threads.
std::vector<karo::Kopya> bul(std::span<const std::uint32_t> eski, std::span<const std::uint32_t> yeni, std::uint32_t W,
                             std::uint32_t H);
// The same from the row signatures of every band: band s of 64 columns has its
// rows at s·H … s·H + H − 1 of each span.
std::vector<karo::Kopya> bul(std::span<const Imza> eski, std::span<const Imza> yeni, std::uint32_t W, std::uint32_t H);

}  // namespace cekirdek::kaydirma
