// The terminal host (`pelovard host`) and the H.264 bench (`pelovard kodlayici-sina`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cekirdek/hata.hpp"
#include "giris/komutlar.hpp"

namespace pelovard::giris {

cekirdek::Sonuc<void> host(const Argumanlar& args);
cekirdek::Sonuc<void> kodlayici_sina(const Argumanlar& args);

// "--port": 0..65535 with an optional leading "+"; missing or invalid gives 7070.
std::uint16_t port_oku(const std::optional<std::string>& metin);

}  // namespace pelovard::giris
