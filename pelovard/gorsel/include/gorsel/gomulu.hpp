// The font files and the window icon built into the executable. A library of its own,
// so that the viewer window draws with the same faces without the main window's kit.
// The bytes live in read-only data and are never freed.
#pragma once

#include <span>
#include <string_view>

namespace pelovard::arayuz {

struct GomuluYazi {
  std::string_view ad;
  std::span<const unsigned char> veri;
};
GomuluYazi gomulu_yazi(std::string_view ad);  // "geist", "geist-kalin", "geist-mono", "dejavu", "dejavu-mono"

std::span<const unsigned char> gomulu_simge();

}  // namespace pelovard::arayuz
