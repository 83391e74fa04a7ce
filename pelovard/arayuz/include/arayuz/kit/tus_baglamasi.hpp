// What a typing tool (an auto-type tool, a password manager, xdotool) puts on a spare key
// for one character outside the keyboard layout, read from the keysyms of its request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace pelovard::arayuz::pencere {

// The character the key gives without and with Shift.
struct TusBaglamasi {
  std::optional<char32_t> duz, buyuk;
  bool operator==(const TusBaglamasi&) const = default;
};

// `keysyms` are the request's columns for the key (0 is no symbol). None when every
// column is empty: the tool undoing its binding. The first column is the character as
// the tool asked for it; the server files a lone letter under both cases (lower case
// first), so Xlib would read "Ö" bound alone as "ö", and only the request still says
// which was meant. With Shift a lone letter gives its capital, as the server would.
std::optional<TusBaglamasi> baglama_coz(std::span<const std::uint32_t> keysyms);

}  // namespace pelovard::arayuz::pencere
