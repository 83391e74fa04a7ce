// RGBA pictures of the main window (icon, logo, screenshots) and their PNG form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "cekirdek/hata.hpp"

namespace pelovard::arayuz {

// 8-bit RGBA, straight alpha, rows from the top.
struct Resim {
  std::uint32_t en = 0, boy = 0;
  std::vector<std::uint8_t> rgba;
};

// Largest picture `png_coz` accepts on either side.
inline constexpr std::uint32_t png_en_fazla = 8192;

cekirdek::Sonuc<Resim> png_coz(std::span<const std::uint8_t> png);
cekirdek::Sonuc<std::vector<std::uint8_t>> png_kodla(const Resim& resim);
// Creates or truncates the file.
cekirdek::Sonuc<void> png_yaz(const std::filesystem::path& yol, const Resim& resim);

}  // namespace pelovard::arayuz
