// Colours of the main window: four bytes R, G, B, A in sRGB with the alpha already
// multiplied in, as the palette and the painters state them. ImGui blends straight
// alpha, so a colour is converted once, where it is handed to the draw list.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pelovard::arayuz {

struct Renk {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;

  static constexpr Renk opak(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb), 255};
  }

  // All four channels times `k`, rounded to the nearest integer (a premultiplied fade).
  constexpr Renk carp(float k) const {
    auto c = [k](std::uint8_t v) {
      const float x = static_cast<float>(v) * k + 0.5f;
      return static_cast<std::uint8_t>(std::clamp(x, 0.0f, 255.0f));
    };
    return {c(r), c(g), c(b), c(a)};
  }

  // Straight-alpha form for ImGui; a fully transparent colour stays transparent.
  ImU32 imgui() const {
    if (a == 0) return 0;
    if (a == 255) return IM_COL32(r, g, b, 255);
    auto duz = [this](std::uint8_t v) {
      return static_cast<unsigned>(std::min(255.0f, std::round(static_cast<float>(v) * 255.0f / static_cast<float>(a))));
    };
    return IM_COL32(duz(r), duz(g), duz(b), a);
  }
  ImVec4 imgui4() const { return ImGui::ColorConvertU32ToFloat4(imgui()); }

  bool operator==(const Renk&) const = default;
};

inline constexpr Renk beyaz = Renk::opak(0xFFFFFF);
inline constexpr Renk siyah = Renk::opak(0x000000);

}  // namespace pelovard::arayuz
