/*
 * Translates window events into the Girdi values meant for the host, and sorts pointer positions
 * into the parts of the window. Keys go out either as scan codes or as characters, depending on
 * the two keyboard layouts and the modifiers held. Pointer positions are scaled to the picture's
 * rectangle and wheel movement to units of 120 per notch. The functions keep no state between
 * calls; the one thing they look up is a constant table from SDL scancodes to key names.
 */
#include "pencere/girdi.hpp"

#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "pencere/katman_yazisi.hpp"

namespace pelovard::pencere {

namespace {

// Cuts towards zero and saturates: -1.9 gives -1 and 40000 gives 32767. NaN is handled first
// because clamp lets it through and converting it to an integer is undefined.
std::int16_t kirp16(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int16_t>(std::trunc(std::clamp(v, -32768.0, 32767.0)));
}

// Scales a position within a span to the full 16-bit range: 960 into a span of 1920 gives 32767.5,
// stored as 32767. Positions outside the span stick to its ends.
std::uint16_t eksen(double p, double bas, double boy) {
  const double v = std::clamp((p - bas) / boy * 65535.0, 0.0, 65535.0);
  // A span of zero length with p at its start divides zero by zero; that NaN becomes 0.
  return static_cast<std::uint16_t>(std::isnan(v) ? 0.0 : v);
}

using tuslar::Kod;

// Pairs physical key positions with key names, whatever letter the layout puts on them. Two
// scancodes may share a name, as the two Backslash entries do, but a scancode listed twice would
// keep only its last name.
constexpr std::pair<SDL_Scancode, Kod> SDL_TUSLARI[] = {
    {SDL_SCANCODE_A, Kod::KeyA},
    {SDL_SCANCODE_B, Kod::KeyB},
    {SDL_SCANCODE_C, Kod::KeyC},
    {SDL_SCANCODE_D, Kod::KeyD},
    {SDL_SCANCODE_E, Kod::KeyE},
    {SDL_SCANCODE_F, Kod::KeyF},
    {SDL_SCANCODE_G, Kod::KeyG},
    {SDL_SCANCODE_H, Kod::KeyH},
    {SDL_SCANCODE_I, Kod::KeyI},
    {SDL_SCANCODE_J, Kod::KeyJ},
    {SDL_SCANCODE_K, Kod::KeyK},
    {SDL_SCANCODE_L, Kod::KeyL},
    {SDL_SCANCODE_M, Kod::KeyM},
    {SDL_SCANCODE_N, Kod::KeyN},
    {SDL_SCANCODE_O, Kod::KeyO},
    {SDL_SCANCODE_P, Kod::KeyP},
    {SDL_SCANCODE_Q, Kod::KeyQ},
    {SDL_SCANCODE_R, Kod::KeyR},
    {SDL_SCANCODE_S, Kod::KeyS},
    {SDL_SCANCODE_T, Kod::KeyT},
    {SDL_SCANCODE_U, Kod::KeyU},
    {SDL_SCANCODE_V, Kod::KeyV},
    {SDL_SCANCODE_W, Kod::KeyW},
    {SDL_SCANCODE_X, Kod::KeyX},
    {SDL_SCANCODE_Y, Kod::KeyY},
    {SDL_SCANCODE_Z, Kod::KeyZ},
    {SDL_SCANCODE_1, Kod::Digit1},
    {SDL_SCANCODE_2, Kod::Digit2},
    {SDL_SCANCODE_3, Kod::Digit3},
    {SDL_SCANCODE_4, Kod::Digit4},
    {SDL_SCANCODE_5, Kod::Digit5},
    {SDL_SCANCODE_6, Kod::Digit6},
    {SDL_SCANCODE_7, Kod::Digit7},
    {SDL_SCANCODE_8, Kod::Digit8},
    {SDL_SCANCODE_9, Kod::Digit9},
    {SDL_SCANCODE_0, Kod::Digit0},
    {SDL_SCANCODE_RETURN, Kod::Enter},
    {SDL_SCANCODE_ESCAPE, Kod::Escape},
    {SDL_SCANCODE_BACKSPACE, Kod::Backspace},
    {SDL_SCANCODE_TAB, Kod::Tab},
    {SDL_SCANCODE_SPACE, Kod::Space},
    {SDL_SCANCODE_MINUS, Kod::Minus},
    {SDL_SCANCODE_EQUALS, Kod::Equal},
    {SDL_SCANCODE_LEFTBRACKET, Kod::BracketLeft},
    {SDL_SCANCODE_RIGHTBRACKET, Kod::BracketRight},
    {SDL_SCANCODE_BACKSLASH, Kod::Backslash},
    {SDL_SCANCODE_NONUSHASH, Kod::Backslash},
    {SDL_SCANCODE_SEMICOLON, Kod::Semicolon},
    {SDL_SCANCODE_APOSTROPHE, Kod::Quote},
    {SDL_SCANCODE_GRAVE, Kod::Backquote},
    {SDL_SCANCODE_COMMA, Kod::Comma},
    {SDL_SCANCODE_PERIOD, Kod::Period},
    {SDL_SCANCODE_SLASH, Kod::Slash},
    {SDL_SCANCODE_CAPSLOCK, Kod::CapsLock},
    {SDL_SCANCODE_F1, Kod::F1},
    {SDL_SCANCODE_F2, Kod::F2},
    {SDL_SCANCODE_F3, Kod::F3},
    {SDL_SCANCODE_F4, Kod::F4},
    {SDL_SCANCODE_F5, Kod::F5},
    {SDL_SCANCODE_F6, Kod::F6},
    {SDL_SCANCODE_F7, Kod::F7},
    {SDL_SCANCODE_F8, Kod::F8},
    {SDL_SCANCODE_F9, Kod::F9},
    {SDL_SCANCODE_F10, Kod::F10},
    {SDL_SCANCODE_F11, Kod::F11},
    {SDL_SCANCODE_F12, Kod::F12},
    {SDL_SCANCODE_F13, Kod::F13},
    {SDL_SCANCODE_F14, Kod::F14},
    {SDL_SCANCODE_F15, Kod::F15},
    {SDL_SCANCODE_F16, Kod::F16},
    {SDL_SCANCODE_F17, Kod::F17},
    {SDL_SCANCODE_F18, Kod::F18},
    {SDL_SCANCODE_F19, Kod::F19},
    {SDL_SCANCODE_F20, Kod::F20},
    {SDL_SCANCODE_F21, Kod::F21},
    {SDL_SCANCODE_F22, Kod::F22},
    {SDL_SCANCODE_F23, Kod::F23},
    {SDL_SCANCODE_F24, Kod::F24},
    {SDL_SCANCODE_PRINTSCREEN, Kod::PrintScreen},
    {SDL_SCANCODE_SCROLLLOCK, Kod::ScrollLock},
    {SDL_SCANCODE_PAUSE, Kod::Pause},
    {SDL_SCANCODE_INSERT, Kod::Insert},
    {SDL_SCANCODE_HOME, Kod::Home},
    {SDL_SCANCODE_PAGEUP, Kod::PageUp},
    {SDL_SCANCODE_DELETE, Kod::Delete},
    {SDL_SCANCODE_END, Kod::End},
    {SDL_SCANCODE_PAGEDOWN, Kod::PageDown},
    {SDL_SCANCODE_RIGHT, Kod::ArrowRight},
    {SDL_SCANCODE_LEFT, Kod::ArrowLeft},
    {SDL_SCANCODE_DOWN, Kod::ArrowDown},
    {SDL_SCANCODE_UP, Kod::ArrowUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, Kod::NumLock},
    {SDL_SCANCODE_KP_DIVIDE, Kod::NumpadDivide},
    {SDL_SCANCODE_KP_MULTIPLY, Kod::NumpadMultiply},
    {SDL_SCANCODE_KP_MINUS, Kod::NumpadSubtract},
    {SDL_SCANCODE_KP_PLUS, Kod::NumpadAdd},
    {SDL_SCANCODE_KP_ENTER, Kod::NumpadEnter},
    {SDL_SCANCODE_KP_1, Kod::Numpad1},
    {SDL_SCANCODE_KP_2, Kod::Numpad2},
    {SDL_SCANCODE_KP_3, Kod::Numpad3},
    {SDL_SCANCODE_KP_4, Kod::Numpad4},
    {SDL_SCANCODE_KP_5, Kod::Numpad5},
    {SDL_SCANCODE_KP_6, Kod::Numpad6},
    {SDL_SCANCODE_KP_7, Kod::Numpad7},
    {SDL_SCANCODE_KP_8, Kod::Numpad8},
    {SDL_SCANCODE_KP_9, Kod::Numpad9},
    {SDL_SCANCODE_KP_0, Kod::Numpad0},
    {SDL_SCANCODE_KP_PERIOD, Kod::NumpadDecimal},
    {SDL_SCANCODE_NONUSBACKSLASH, Kod::IntlBackslash},
    {SDL_SCANCODE_APPLICATION, Kod::ContextMenu},
    {SDL_SCANCODE_POWER, Kod::Power},
    {SDL_SCANCODE_KP_EQUALS, Kod::NumpadEqual},
    {SDL_SCANCODE_HELP, Kod::Help},
    {SDL_SCANCODE_MENU, Kod::Props},
    {SDL_SCANCODE_SELECT, Kod::Select},
    {SDL_SCANCODE_AGAIN, Kod::Again},
    {SDL_SCANCODE_UNDO, Kod::Undo},
    {SDL_SCANCODE_CUT, Kod::Cut},
    {SDL_SCANCODE_COPY, Kod::Copy},
    {SDL_SCANCODE_PASTE, Kod::Paste},
    {SDL_SCANCODE_FIND, Kod::Find},
    {SDL_SCANCODE_MUTE, Kod::AudioVolumeMute},
    {SDL_SCANCODE_VOLUMEUP, Kod::AudioVolumeUp},
    {SDL_SCANCODE_VOLUMEDOWN, Kod::AudioVolumeDown},
    {SDL_SCANCODE_KP_COMMA, Kod::NumpadComma},
    {SDL_SCANCODE_INTERNATIONAL1, Kod::IntlRo},
    {SDL_SCANCODE_INTERNATIONAL2, Kod::KanaMode},
    {SDL_SCANCODE_INTERNATIONAL3, Kod::IntlYen},
    {SDL_SCANCODE_INTERNATIONAL4, Kod::Convert},
    {SDL_SCANCODE_INTERNATIONAL5, Kod::NonConvert},
    {SDL_SCANCODE_LANG1, Kod::Lang1},
    {SDL_SCANCODE_LANG2, Kod::Lang2},
    {SDL_SCANCODE_LANG3, Kod::Lang3},
    {SDL_SCANCODE_LANG4, Kod::Lang4},
    {SDL_SCANCODE_LANG5, Kod::Lang5},
    {SDL_SCANCODE_KP_LEFTPAREN, Kod::NumpadParenLeft},
    {SDL_SCANCODE_KP_RIGHTPAREN, Kod::NumpadParenRight},
    {SDL_SCANCODE_KP_BACKSPACE, Kod::NumpadBackspace},
    {SDL_SCANCODE_KP_HASH, Kod::NumpadHash},
    {SDL_SCANCODE_KP_MEMSTORE, Kod::NumpadMemoryStore},
    {SDL_SCANCODE_KP_MEMRECALL, Kod::NumpadMemoryRecall},
    {SDL_SCANCODE_KP_MEMCLEAR, Kod::NumpadMemoryClear},
    {SDL_SCANCODE_KP_MEMADD, Kod::NumpadMemoryAdd},
    {SDL_SCANCODE_KP_MEMSUBTRACT, Kod::NumpadMemorySubtract},
    {SDL_SCANCODE_KP_CLEAR, Kod::NumpadClear},
    {SDL_SCANCODE_KP_CLEARENTRY, Kod::NumpadClearEntry},
    {SDL_SCANCODE_LCTRL, Kod::ControlLeft},
    {SDL_SCANCODE_LSHIFT, Kod::ShiftLeft},
    {SDL_SCANCODE_LALT, Kod::AltLeft},
    {SDL_SCANCODE_LGUI, Kod::SuperLeft},
    {SDL_SCANCODE_RCTRL, Kod::ControlRight},
    {SDL_SCANCODE_RSHIFT, Kod::ShiftRight},
    {SDL_SCANCODE_RALT, Kod::AltRight},
    {SDL_SCANCODE_RGUI, Kod::SuperRight},
    {SDL_SCANCODE_AUDIONEXT, Kod::MediaTrackNext},
    {SDL_SCANCODE_AUDIOPREV, Kod::MediaTrackPrevious},
    {SDL_SCANCODE_AUDIOSTOP, Kod::MediaStop},
    {SDL_SCANCODE_AUDIOPLAY, Kod::MediaPlayPause},
    {SDL_SCANCODE_MEDIASELECT, Kod::MediaSelect},
    {SDL_SCANCODE_MAIL, Kod::LaunchMail},
    {SDL_SCANCODE_CALCULATOR, Kod::LaunchApp2},
    {SDL_SCANCODE_COMPUTER, Kod::LaunchApp1},
    {SDL_SCANCODE_AC_SEARCH, Kod::BrowserSearch},
    {SDL_SCANCODE_AC_HOME, Kod::BrowserHome},
    {SDL_SCANCODE_AC_BACK, Kod::BrowserBack},
    {SDL_SCANCODE_AC_FORWARD, Kod::BrowserForward},
    {SDL_SCANCODE_AC_STOP, Kod::BrowserStop},
    {SDL_SCANCODE_AC_REFRESH, Kod::BrowserRefresh},
    {SDL_SCANCODE_AC_BOOKMARKS, Kod::BrowserFavorites},
    {SDL_SCANCODE_EJECT, Kod::Eject},
    {SDL_SCANCODE_SLEEP, Kod::Sleep},
};

// Indexed by scancode; 0xFF marks an unnamed one.
constexpr auto SDL_TABLOSU = [] {
  std::array<std::uint8_t, SDL_NUM_SCANCODES> t{};
  // A zero default couldn't be told apart from a Kod whose value is 0.
  t.fill(0xFF);
  // Each Kod listed above has to be below 0xFF, or the cast would cut it or make it look unnamed.
  for (const auto& [sc, kod] : SDL_TUSLARI) t[sc] = static_cast<std::uint8_t>(kod);
  return t;
}();

}  // namespace

// Turns away the control characters below space, DEL and the block from 0x80 to 0x9F, so the "\r"
// of an Enter key isn't taken for text. Empty text passes, which is why tus_girdisi tests for it
// separately.
bool yazdirilabilir(std::string_view metin) {
  for (char32_t k : arac_cubugu::karakterler(metin))
    if (k < 0x20 || (k >= 0x7F && k <= 0x9F)) return false;
  return true;
}

// Chooses between text and scan code. A scan code is read through the host's layout, so with "tr"
// here and "us" there the key for ş has to go as the character; with equal layouts its scan code
// gives the same letter. Ctrl+C goes as a key in both cases, because shortcuts need the key
// itself. The result may be empty.
std::vector<Girdi> tus_girdisi(const TusOlayi& olay, const Degistiriciler& d, std::string_view yerel_duzen,
                               const std::optional<std::string>& karsi_duzen) {
  std::vector<Girdi> o;
  // Synthetic events yield no input at all.
  if (olay.yapay) return o;
  // An unknown host layout counts as an empty name, so it differs from any named local layout and
  // printable keys go as text.
  const std::string_view karsi = karsi_duzen ? std::string_view(*karsi_duzen) : std::string_view{};
  // Shift isn't tested, since it only picks another character and the text already reflects it.
  const bool metin_olur = !d.control && !d.option && !d.command && !olay.metin.empty() && yazdirilabilir(olay.metin);
  // Adds one Karakter for each code point, on the press alone; the release of a key sent as text
  // yields nothing.
  const auto metin = [&] {
    if (olay.basili)
      for (char32_t k : arac_cubugu::karakterler(olay.metin)) o.emplace_back(Girdi::Karakter{k});
  };
  // Has to come before the scan code lookup, which would succeed for ordinary letter keys and send
  // the wrong one under another layout.
  if (metin_olur && karsi != yerel_duzen) {
    metin();
    return o;
  }
  const auto t = olay.kod ? tuslar::tarama_kodu(*olay.kod) : std::nullopt;
  if (t) {
    // Unlike text, a key is sent for both press and release, so the host can follow keys being
    // held.
    o.emplace_back(Girdi::Tus{t->kod, t->genis, olay.basili});
  } else if (metin_olur) {
    // A letter with no key of its own on a PC keyboard (typed through an input method,
    // a compose sequence or a borrowed key code) has no scan code to send: its text
    // is the only way it can reach the host.
    metin();
  }
  return o;
}

// Outside the picture no position is sent, rather than one stuck to its edge.
std::optional<Girdi> konum_girdisi(double px, double py, const Alan& r) {
  if (!r.icinde(px, py)) return std::nullopt;
  return Girdi::FareKonum{eksen(px, r.x, r.en), eksen(py, r.y, r.boy)};
}

// For wheels that report lines: one line is a full notch of 120, half a line back is -60, and 300
// lines saturate at 32767.
Girdi teker_satir(float x, float y) {
  return Girdi::Teker{kirp16(static_cast<double>(x) * 120.0), kirp16(static_cast<double>(y) * 120.0)};
}

// For devices that report pixels: two units a pixel, so 60 pixels make one notch of 120. A
// movement under half a pixel is cut to 0.
Girdi teker_piksel(double x, double y) {
  return Girdi::Teker{kirp16(2 * x), kirp16(2 * y)};
}

// Gives three rows for each 40 pixels begun: a dy of 100 is 2.5 steps, rounded up to 3, so 9 rows.
// Even a tiny movement scrolls by one step.
long panel_satirlari(double dy) {
  const double adim = std::max(std::ceil(std::abs(dy) / 40.0), 1.0);
  // The cap comes before the cast, because a double too large for long has no defined conversion.
  const long satir = 3 * static_cast<long>(std::min(adim, 1e9));
  // The sign is turned round because Panel::kaydir takes a negative count as towards the start; a
  // dy of 100 returns -9.
  return dy > 0 ? -satir : satir;
}

// The order of the tests is the stacking order: where areas overlap, the first match gets the
// pointer.
Bolge bolge(double px, double py, double s, bool panel_acik, const Alan& panel, bool onay,
            const std::optional<Alan>& kutu) {
  if (panel_acik && panel.icinde(px, py)) return Bolge::Panel;
  // While onay is set it takes every position outside the open panel, so neither the box, the bar
  // nor the picture can be reached.
  if (onay) return Bolge::Onay;
  if (kutu && kutu->icinde(px, py)) return Bolge::Kutu;
  // The bar's height grows with the scale: at s = 2 it covers the top 80 pixels.
  if (py < 40 * s) return Bolge::Cubuk;
  return Bolge::Resim;
}

// Returns nothing for a number outside SDL's range or a key without a name in the table.
std::optional<tuslar::Kod> sdl_tusu(int scancode) {
  // The range tests come first, since || stops at the first true one and the table is then not
  // read out of bounds.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES || SDL_TABLOSU[static_cast<std::size_t>(scancode)] == 0xFF)
    return std::nullopt;
  return static_cast<tuslar::Kod>(SDL_TABLOSU[static_cast<std::size_t>(scancode)]);
}

}  // namespace pelovard::pencere
