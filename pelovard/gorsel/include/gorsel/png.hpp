// Pictures as 8-bit RGBA and their PNG form: the clipboard's pictures, the window icons
// and logos, and the screenshots of the main window. Decoding is bounded before anything
// is allocated, since a small PNG can declare an enormous picture. Stateless; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "cekirdek/hata.hpp"

namespace pelovard::gorsel {

// 8-bit RGBA, straight alpha, rows from the top, packed.
struct Resim {
  std::uint32_t en = 0, boy = 0;
  std::vector<std::uint8_t> rgba;

  bool operator==(const Resim&) const = default;
};

// Memory the decoder may use for chunks, and the largest decoded picture it may produce
// (8K UHD fits).
inline constexpr std::size_t png_bellek_siniri = 67'108'864;
inline constexpr std::size_t en_buyuk_resim_bayti = 134'217'728;

// Any PNG (first image, interlaced or not) as 8-bit RGBA: palettes and small depths
// expand, 16-bit samples shrink, grey becomes RGB, alpha comes from the transparency
// chunk where there is one (255 otherwise). Nothing for anything that does not decode
// or would decode past `en_buyuk_resim_bayti`.
std::optional<Resim> png_coz(std::span<const std::uint8_t> png);
// The same, also refusing a picture wider or taller than `en_buyuk_kenar` (read from the
// header, before anything is decoded).
std::optional<Resim> png_coz(std::span<const std::uint8_t> png, std::uint32_t en_buyuk_kenar);
// 8-bit RGBA, default compression and filtering, not interlaced; nothing for an empty
// picture or one whose bytes do not match its size.
std::optional<std::vector<std::uint8_t>> png_kodla(const Resim& resim);
// Writes the PNG under a temporary name beside `yol` and renames it into place, so a
// reader never sees half a picture.
cekirdek::Sonuc<void> png_yaz(const std::filesystem::path& yol, const Resim& resim);

}  // namespace pelovard::gorsel
