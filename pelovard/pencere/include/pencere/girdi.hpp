// The viewer window's input as pure functions: keys, pointer and wheel of the window
// system become `cekirdek::mesaj::Girdi` events for the host, and mouse buttons are
// routed to the overlay zone they fall in. The window (`goruntuleyici.hpp`) applies
// the results; nothing here touches a queue or a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cekirdek/mesaj.hpp"
#include "pencere/tuslar.hpp"
#include "pencere/tuval.hpp"

namespace pelovard::pencere {

using arac_cubugu::Alan;
using cekirdek::mesaj::Girdi;

// Modifier keys held, as the window system last reported them.
struct Degistiriciler {
  bool shift = false;
  bool control = false;
  bool option = false;   // Alt
  bool command = false;  // Super
};

// One key event of the window system.
struct TusOlayi {
  std::optional<tuslar::Kod> kod;  // the physical key, when the window system names it
  bool basili = false;             // a press (repeats included), else a release
  std::string metin;               // the text the key produces (empty if none)
  bool yapay = false;              // synthesised by the window system
};

// Whether every character of the text is printable (none below U+0020 or in U+007F–U+009F).
bool yazdirilabilir(std::string_view metin);

// The text-versus-key rule: the events a key event sends to the host. With no
// Control, Option or Command held, different keyboard layouts on the two sides and a
// printable text, a press sends the text's characters and a release nothing;
// otherwise the key's scan code, if it has one, and failing that, with no such
// modifier held, its printable text as above.
std::vector<Girdi> tus_girdisi(const TusOlayi& olay, const Degistiriciler& d, std::string_view yerel_duzen,
                               const std::optional<std::string>& karsi_duzen);

// The pointer's position within the picture, or nothing outside it (edges included).
std::optional<Girdi> konum_girdisi(double px, double py, const Alan& resim);

// Wheel movement for the host: a line delta counts 120 per line, a pixel delta twice.
Girdi teker_satir(float x, float y);
Girdi teker_piksel(double x, double y);
// Rows a wheel step moves the file panel's list by: negative up.
long panel_satirlari(double dy_piksel);

// Where a mouse button acts, by the last pointer position; the first that applies.
enum class Bolge : std::uint8_t { Panel, Onay, Kutu, Cubuk, Resim };
Bolge bolge(double px, double py, double s, bool panel_acik, const Alan& panel, bool onay,
            const std::optional<Alan>& kutu);

// The W3C key of an SDL scancode (USB HID usage), if it is one we name.
std::optional<tuslar::Kod> sdl_tusu(int scancode);

}  // namespace pelovard::pencere
