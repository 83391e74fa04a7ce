// The synthetic screen's expected picture for a PPM a probe wrote: the square's position
// in the PPM gives the frame number, and the capture source itself draws that frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cekirdek/yakalama.hpp"
#include "destek/oturum_cifti.hpp"

namespace destek {

inline std::optional<std::string> sentetik_ppm(const std::string& ppm) {
  const std::string baslik = "P6 1280 720 255\n";
  if (!ppm.starts_with(baslik) || ppm.size() != baslik.size() + 1280u * 720 * 3) return std::nullopt;
  std::size_t beyaz = ppm.find("\xFF\xFF\xFF", baslik.size());
  while (beyaz != std::string::npos && (beyaz - baslik.size()) % 3 != 0) beyaz = ppm.find("\xFF\xFF\xFF", beyaz + 1);
  if (beyaz == std::string::npos) return std::nullopt;
  const auto i = (beyaz - baslik.size()) / 3;
  const std::uint32_t x = i % 1280, y = static_cast<std::uint32_t>(i / 1280);
  constexpr std::uint32_t kenar = 120;  // min(1280, 720) / 6
  for (std::uint32_t n = 0; n < (1280 - kenar) * (720 - kenar); ++n) {
    if ((7u * n) % (1280 - kenar) != x || (3u * n) % (720 - kenar) != y) continue;
    const auto e = cekirdek::yakalama::SentetikKaynak(1, 0, 1280, 720, n).resim();
    std::string s = baslik;
    for (const auto p : piksel(e)) {
      s += static_cast<char>(p >> 16);
      s += static_cast<char>(p >> 8);
      s += static_cast<char>(p);
    }
    return s;
  }
  return std::nullopt;
}

}  // namespace destek
