// Area-average resizing of 0x00RRGGBB pictures.
//
// Reduction averages the source area each destination pixel covers; enlargement
// interpolates between the two nearest source pixels. One pass along rows, then
// one along columns, each split over short-lived threads (min(processors, 8))
// that are joined before the call returns. Weights are 14-bit fixed point.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace cekirdek::olcekleme {

// 1.0 in the weights' fixed point.
inline constexpr std::uint32_t BIR = 16384;

// One axis of a resize from n source positions to m destination positions.
// Destination q reads `sayi[q]` consecutive source positions from `baslangic[q]`
// with weights `agirliklar[q * adim ...]`; the weights of one destination sum to
// exactly BIR. Stored flat so the passes index without pointer chasing.
struct Eksen {
  std::vector<std::uint32_t> baslangic;
  std::vector<std::uint32_t> sayi;
  std::vector<std::uint32_t> agirliklar;  // m × adim, unused tail entries 0
  std::uint32_t adim = 0;

  static Eksen yeni(std::uint32_t n, std::uint32_t m);

  // The weights of destination q.
  std::span<const std::uint32_t> agirlik(std::uint32_t q) const {
    return std::span(agirliklar).subspan(std::size_t{q} * adim, sayi[q]);
  }
};

// Resizes sw×sh pixels to dw×dh. A zero size or a source shorter than sw·sh
// gives dw·dh zero pixels. Callable from any thread.
std::vector<std::uint32_t> olcekle(std::span<const std::uint32_t> kaynak, std::uint32_t sw, std::uint32_t sh,
                                   std::uint32_t dw, std::uint32_t dh);

// A rectangle of pixels.
struct Bolge {
  std::uint32_t x = 0, y = 0, en = 0, boy = 0;
  bool operator==(const Bolge&) const = default;
};

// Brings `hedef`, which holds `olcekle`'s result for an earlier sw×sh source, up to
// date with `kaynak` where only the source rectangles `degisen` differ (parts outside
// the source are ignored): the destination pixels those can reach are computed
// anew, exactly as `olcekle` computes them. Returns the destination rectangles
// written. Callable from any thread.
std::vector<Bolge> olcekle_bolgeler(std::span<const std::uint32_t> kaynak, std::uint32_t sw, std::uint32_t sh,
                                    std::span<std::uint32_t> hedef, std::uint32_t dw, std::uint32_t dh,
                                    std::span<const Bolge> degisen);

// One change of a source picture: pixels written in `alan`, or, with `kaynak`, `alan`
// filled with the pixels that lay at that origin just before (a copy, as a scroll).
struct Degisim {
  Bolge alan;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> kaynak;
  bool operator==(const Degisim&) const = default;
};

// As `olcekle_bolgeler`, for changes given in the order they happened. A copy moves
// the destination pixels whose taps it carries along whole (a vertical move by a
// whole number of destination rows: the pixels are the same as computed anew); what
// it reaches otherwise is computed anew from `kaynak` with the rest. Returns the
// destination rectangles written, moved ones included.
std::vector<Bolge> olcekle_degisimler(std::span<const std::uint32_t> kaynak, std::uint32_t sw, std::uint32_t sh,
                                      std::span<std::uint32_t> hedef, std::uint32_t dw, std::uint32_t dh,
                                      std::span<const Degisim> degisimler);

}  // namespace cekirdek::olcekleme
