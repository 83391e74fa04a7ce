// The OpenH264 parameters the product's encoder starts with, kept apart from
// kodlama.hpp so that only the encoder and the benchmarks that drive the library as the
// product does see the library's types.
#pragma once

#include <cstdint>

struct TagEncParamExt;

namespace cekirdek::kodlama {

// Fills `p`, which already holds the library's defaults, for screen content of this
// size at `bit_hizi` bit/s and `kare_hizi` frames per second: one layer, one slice,
// no periodic key frame, frame skipping on, single-threaded.
void kodlayici_parametreleri(TagEncParamExt& p, std::uint32_t genislik, std::uint32_t yukseklik, int bit_hizi,
                             float kare_hizi);

}  // namespace cekirdek::kodlama
