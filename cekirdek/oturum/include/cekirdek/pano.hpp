// Clipboard content as it travels between the two sides.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "cekirdek/ikili.hpp"

namespace cekirdek::pano {

struct PanoIcerikTurleri {
  struct Metin {
    std::string metin;  // UTF-8 text
    CEKIRDEK_DEMET(Metin, metin);
  };
  struct Resim {
    Baytlar png;  // a whole PNG file
    CEKIRDEK_DEMET(Resim, png);
  };
};

struct PanoIcerik : PanoIcerikTurleri, std::variant<PanoIcerikTurleri::Metin, PanoIcerikTurleri::Resim> {
  using variant::variant;

  // SHA-256 of a kind byte ('m' text, 'r' picture) and the payload; it tells an
  // echo of our own content from a real change.
  std::array<std::uint8_t, 32> ozet() const;
};

}  // namespace cekirdek::pano
