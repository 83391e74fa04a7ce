// What a host needs of a screen source.
#pragma once

#include <cstdint>
#include <string>

#include "cekirdek/ikili.hpp"

namespace cekirdek::yakalama {

// One display as the host reports it, in points of the global display space whose
// origin is the main display's top-left corner.
struct EkranBilgisi {
  std::string ad;  // "Ekran {}" with the 1-based position in the list
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  bool ana = false;  // the main display
  CEKIRDEK_KAYIT(EkranBilgisi, ad, x, y, genislik, yukseklik, ana);
};

}  // namespace cekirdek::yakalama
