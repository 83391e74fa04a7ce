// What a remote viewer of this computer's host would be allowed to do, as the banner
// area asks it. There is no privacy prompt under X: screen capture is allowed when the
// display opens and a one-pixel grab of the root window works, input when the server
// has XTest.
#pragma once

#include <chrono>

namespace pelovard::arayuz::gorunumler {

struct Izinler {
  bool ekran = true;
  bool girdi = true;
  bool baglanti = true;  // the display opened at all; when not, the other two are false
  bool operator==(const Izinler&) const = default;
};

// Asks the X server named by DISPLAY (a connection of its own, closed again). The
// answer is kept for `yas` because every question costs a round trip to the server.
// GUI thread only.
Izinler izinler_oku(std::chrono::steady_clock::duration yas = std::chrono::seconds(5));

}  // namespace pelovard::arayuz::gorunumler
