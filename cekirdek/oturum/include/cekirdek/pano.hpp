// Clipboard content as it travels between the two sides.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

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

using Yollar = std::vector<std::filesystem::path>;

// A clipboard event inside one process, never on the wire: local changes from the
// clipboard thread to the session, and the peer's content and completed clipboard
// file groups from the session to the clipboard thread.
struct PanoOlayiTurleri {
  struct Icerik {
    PanoIcerik icerik;
    bool operator==(const Icerik&) const = default;
  };
  struct Dosyalar {
    Yollar yollar;  // local paths
    bool operator==(const Dosyalar&) const = default;
  };
};

struct PanoOlayi : PanoOlayiTurleri, std::variant<PanoOlayiTurleri::Icerik, PanoOlayiTurleri::Dosyalar> {
  using variant::variant;
};

}  // namespace cekirdek::pano
