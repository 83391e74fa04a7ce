// The font files, the window icon and the logo built into the executable. A library of its own,
// so that the viewer window draws with the same faces without the main window's kit.
// The bytes live in read-only data and are never freed.
#pragma once

#include <span>
#include <string_view>

namespace pelovard::gorsel {

struct GomuluYazi {
  std::string_view ad;
  std::span<const unsigned char> veri;
};
GomuluYazi gomulu_yazi(std::string_view ad);  // "geist", "geist-kalin", "geist-mono", "dejavu", "dejavu-mono"

std::span<const unsigned char> gomulu_simge();
// The brand logo (PNG, 96 × 96 with alpha) that the main window uploads as "logo".
std::span<const unsigned char> gomulu_logo();

}  // namespace pelovard::gorsel
