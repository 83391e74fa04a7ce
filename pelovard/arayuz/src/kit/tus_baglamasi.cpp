#include "arayuz/kit/tus_baglamasi.hpp"

#include <algorithm>

namespace pelovard::arayuz::pencere {

namespace {

// Latin-1 directly, everything else as a Unicode keysym (0x1000000 + code point).
std::optional<char32_t> karakteri(std::uint32_t k) {
  if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return static_cast<char32_t>(k);
  if (k >= 0x1000100 && k <= 0x110FFFF) return static_cast<char32_t>(k - 0x1000000);
  return std::nullopt;
}

// The capital the server pairs with a lone Latin-1 letter; other keysyms (Unicode ones
// too) it leaves alone.
std::uint32_t buyugu(std::uint32_t k) {
  if (k >= 'a' && k <= 'z') return k - 0x20;
  if (k >= 0xE0 && k <= 0xFE && k != 0xF7) return k - 0x20;
  if (k == 0xFF) return 0x1000178;  // ÿ → Ÿ, outside Latin-1
  return k;
}

}  // namespace

std::optional<TusBaglamasi> baglama_coz(std::span<const std::uint32_t> keysyms) {
  if (std::all_of(keysyms.begin(), keysyms.end(), [](std::uint32_t k) { return k == 0; })) return std::nullopt;
  const std::uint32_t duz = keysyms[0];
  const std::uint32_t buyuk = keysyms.size() > 1 && keysyms[1] != 0 ? keysyms[1] : buyugu(duz);
  return TusBaglamasi{duz != 0 ? karakteri(duz) : std::nullopt, karakteri(buyuk)};
}

}  // namespace pelovard::arayuz::pencere
