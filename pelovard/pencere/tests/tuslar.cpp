// The key table against the scan codes the Linux kernel uses for the same keys, the
// table's own exceptions, and the window system's names of the keys.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <SDL2/SDL_scancode.h>

#include <set>
#include <string>

#include "pencere/girdi.hpp"
#include "pencere/tuslar.hpp"

using namespace pelovard;
using pencere::tuslar::Kod;
using pencere::tuslar::TaramaKodu;

namespace {

// Linux's key codes 1–88 are the plain set-1 make codes of the PC keyboard.
struct Ortak {
  const char* ad;
  int linux_kodu;
};
// For these keys the kernel's number is itself the expected scan code, without the E0 flag:
// KEY_ESC is 1, so Escape must give {1, false}. NumLock is absent although its number, 69, lies in
// the range, because its code carries the flag; it is checked with the exceptions.
constexpr Ortak DUZ[] = {
    {"Escape", KEY_ESC}, {"Digit1", KEY_1}, {"Digit2", KEY_2}, {"Digit3", KEY_3}, {"Digit4", KEY_4},
    {"Digit5", KEY_5}, {"Digit6", KEY_6}, {"Digit7", KEY_7}, {"Digit8", KEY_8}, {"Digit9", KEY_9},
    {"Digit0", KEY_0}, {"Minus", KEY_MINUS}, {"Equal", KEY_EQUAL}, {"Backspace", KEY_BACKSPACE}, {"Tab", KEY_TAB},
    {"KeyQ", KEY_Q}, {"KeyW", KEY_W}, {"KeyE", KEY_E}, {"KeyR", KEY_R}, {"KeyT", KEY_T}, {"KeyY", KEY_Y},
    {"KeyU", KEY_U}, {"KeyI", KEY_I}, {"KeyO", KEY_O}, {"KeyP", KEY_P}, {"BracketLeft", KEY_LEFTBRACE},
    {"BracketRight", KEY_RIGHTBRACE}, {"Enter", KEY_ENTER}, {"ControlLeft", KEY_LEFTCTRL}, {"KeyA", KEY_A},
    {"KeyS", KEY_S}, {"KeyD", KEY_D}, {"KeyF", KEY_F}, {"KeyG", KEY_G}, {"KeyH", KEY_H}, {"KeyJ", KEY_J},
    {"KeyK", KEY_K}, {"KeyL", KEY_L}, {"Semicolon", KEY_SEMICOLON}, {"Quote", KEY_APOSTROPHE},
    {"Backquote", KEY_GRAVE}, {"ShiftLeft", KEY_LEFTSHIFT}, {"Backslash", KEY_BACKSLASH}, {"KeyZ", KEY_Z},
    {"KeyX", KEY_X}, {"KeyC", KEY_C}, {"KeyV", KEY_V}, {"KeyB", KEY_B}, {"KeyN", KEY_N}, {"KeyM", KEY_M},
    {"Comma", KEY_COMMA}, {"Period", KEY_DOT}, {"Slash", KEY_SLASH}, {"ShiftRight", KEY_RIGHTSHIFT},
    {"NumpadMultiply", KEY_KPASTERISK}, {"AltLeft", KEY_LEFTALT}, {"Space", KEY_SPACE}, {"CapsLock", KEY_CAPSLOCK},
    {"F1", KEY_F1}, {"F2", KEY_F2}, {"F3", KEY_F3}, {"F4", KEY_F4}, {"F5", KEY_F5}, {"F6", KEY_F6}, {"F7", KEY_F7},
    {"F8", KEY_F8}, {"F9", KEY_F9}, {"F10", KEY_F10}, {"ScrollLock", KEY_SCROLLLOCK}, {"Numpad7", KEY_KP7},
    {"Numpad8", KEY_KP8}, {"Numpad9", KEY_KP9}, {"NumpadSubtract", KEY_KPMINUS}, {"Numpad4", KEY_KP4},
    {"Numpad5", KEY_KP5}, {"Numpad6", KEY_KP6}, {"NumpadAdd", KEY_KPPLUS}, {"Numpad1", KEY_KP1}, {"Numpad2", KEY_KP2},
    {"Numpad3", KEY_KP3}, {"Numpad0", KEY_KP0}, {"NumpadDecimal", KEY_KPDOT}, {"IntlBackslash", KEY_102ND},
    {"F11", KEY_F11}, {"F12", KEY_F12},
};

// The E0-prefixed keys: the kernel gives them codes of their own, the byte after E0
// is the PC keyboard's.
constexpr std::tuple<const char*, int, std::uint8_t> GENIS[] = {
    {"NumpadEnter", KEY_KPENTER, 0x1C}, {"ControlRight", KEY_RIGHTCTRL, 0x1D}, {"NumpadDivide", KEY_KPSLASH, 0x35},
    {"PrintScreen", KEY_SYSRQ, 0x37},   {"AltRight", KEY_RIGHTALT, 0x38},      {"Home", KEY_HOME, 0x47},
    {"ArrowUp", KEY_UP, 0x48},          {"PageUp", KEY_PAGEUP, 0x49},          {"ArrowLeft", KEY_LEFT, 0x4B},
    {"ArrowRight", KEY_RIGHT, 0x4D},    {"End", KEY_END, 0x4F},                {"ArrowDown", KEY_DOWN, 0x50},
    {"PageDown", KEY_PAGEDOWN, 0x51},   {"Insert", KEY_INSERT, 0x52},          {"Delete", KEY_DELETE, 0x53},
    {"ContextMenu", KEY_COMPOSE, 0x5D},
};

// Goes from name to Kod to scan code. A failed step is recorded with the name but does not stop
// the test; the caller then gets a value-initialised TaramaKodu to compare, so one bad name can
// also fail the comparison after it.
TaramaKodu kodu(const char* ad) {
  const auto k = pencere::tuslar::ad_ile(ad);
  EXPECT_TRUE(k) << ad;
  // An unknown name leaves k empty, and dereferencing it would be undefined, so the second lookup
  // is skipped.
  const auto t = k ? pencere::tuslar::tarama_kodu(*k) : std::nullopt;
  EXPECT_TRUE(t) << ad;
  return t.value_or(TaramaKodu{});
}

}  // namespace

TEST(TaramaKodu, DuzTuslarLinuxKodlariylaAyni) {
  for (const auto& [ad, linux_kodu] : DUZ) {
    // Above 88 the kernel's numbers no longer match the keyboard's make codes, so a row added here
    // by mistake ends the test before its number is compared as one.
    ASSERT_LT(linux_kodu, 89) << ad;
    EXPECT_EQ(kodu(ad), (TaramaKodu{static_cast<std::uint8_t>(linux_kodu), false})) << ad;
  }
}

TEST(TaramaKodu, GenisTuslarinE0KodlariDogru) {
  // The kernel's own table agrees with the set-1 make code of a plain key where the
  // PC keyboard reuses it under E0 (the arrows share the numeric pad's codes).
  for (const auto& [ad, linux_kodu, e0] : GENIS) {
    // Confirms that the row belongs in this table: NumpadEnter is 96 to the kernel but 0x1C after
    // E0, so the byte has to be listed separately.
    EXPECT_GE(linux_kodu, 89) << ad;
    EXPECT_EQ(kodu(ad), (TaramaKodu{e0, true})) << ad;
  }
  // Just the byte is compared, since the flag is what tells the two keys apart: both are 0x48, and
  // ArrowUp has the flag set.
  EXPECT_EQ(kodu("ArrowUp").kod, kodu("Numpad8").kod);
  EXPECT_EQ(kodu("Enter"), (TaramaKodu{KEY_ENTER, false}));
  EXPECT_EQ(kodu("NumpadEnter"), (TaramaKodu{KEY_ENTER, true}));
}

TEST(TaramaKodu, IstisnalarVeKodsuzTuslar) {
  // Command keys arrive as Control keys; NumLock carries the flag.
  EXPECT_EQ(kodu("SuperLeft"), kodu("ControlLeft"));
  // Meta names no side and takes the left key's code, {0x1D, false}; SuperRight gives the same
  // byte with the flag set.
  EXPECT_EQ(kodu("Meta"), kodu("ControlLeft"));
  EXPECT_EQ(kodu("SuperRight"), kodu("ControlRight"));
  // NumLock is 0x45 with the flag, its neighbour ScrollLock 0x46 without it.
  EXPECT_EQ(kodu("NumLock"), (TaramaKodu{KEY_NUMLOCK, true}));
  EXPECT_EQ(kodu("ScrollLock"), (TaramaKodu{KEY_SCROLLLOCK, false}));
  for (const char* ad : {"Pause", "F13", "F24", "F35", "IntlYen", "IntlRo", "Lang1", "NumpadEqual", "AudioVolumeUp",
                         "BrowserBack", "Undo", "Fn"}) {
    const auto k = pencere::tuslar::ad_ile(ad);
    // The name must be known first; otherwise a misspelt name would end the test's lookup early
    // and say nothing about the missing scan code.
    ASSERT_TRUE(k) << ad;
    EXPECT_FALSE(pencere::tuslar::tarama_kodu(*k)) << ad;
  }
  // No key gives the Windows-logo codes (E0 5B, E0 5C); nothing beyond the table.
  for (std::size_t i = 0; i < pencere::tuslar::KOD_SAYISI; ++i) {
    // Keys without a scan code give an empty optional and are passed over.
    if (auto t = pencere::tuslar::tarama_kodu(static_cast<Kod>(i))) {
      EXPECT_FALSE(t->genis && (t->kod == 0x5B || t->kod == 0x5C));
    }
  }
  // A Kod can be cast from a number that names no key, so the lookup has to answer such values
  // with an empty result instead of reading past its table.
  EXPECT_FALSE(pencere::tuslar::tarama_kodu(Kod::Son_));
  EXPECT_FALSE(pencere::tuslar::tarama_kodu(static_cast<Kod>(250)));
}

TEST(TaramaKodu, AdlarBirebir) {
  std::set<std::string> adlar;
  for (std::size_t i = 0; i < pencere::tuslar::KOD_SAYISI; ++i) {
    const auto ad = pencere::tuslar::kod_adi(static_cast<Kod>(i));
    ASSERT_FALSE(ad.empty());
    // insert reports false for a name already in the set, so two keys sharing a name fail here.
    // The next check goes back from the name to the same Kod, which makes the mapping one to one.
    EXPECT_TRUE(adlar.insert(std::string(ad)).second) << ad;
    EXPECT_EQ(pencere::tuslar::ad_ile(ad), static_cast<Kod>(i));
  }
  // A name outside the table, here with a non-ASCII letter, finds no key.
  EXPECT_FALSE(pencere::tuslar::ad_ile("KeyÄ"));
}

TEST(SdlTuslari, PencereSistemininTuslariW3cAdlarina) {
  // The pairs include keys whose SDL name differs from the expected one, such as NUMLOCKCLEAR for
  // NumLock and APPLICATION for ContextMenu, and keys without a scan code, such as Pause and F13,
  // which must still be recognised.
  const std::pair<int, const char*> tablo[] = {
      {SDL_SCANCODE_A, "KeyA"},           {SDL_SCANCODE_0, "Digit0"},          {SDL_SCANCODE_RETURN, "Enter"},
      {SDL_SCANCODE_KP_ENTER, "NumpadEnter"}, {SDL_SCANCODE_LGUI, "SuperLeft"}, {SDL_SCANCODE_RGUI, "SuperRight"},
      {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"}, {SDL_SCANCODE_APOSTROPHE, "Quote"},
      {SDL_SCANCODE_GRAVE, "Backquote"},  {SDL_SCANCODE_NUMLOCKCLEAR, "NumLock"}, {SDL_SCANCODE_UP, "ArrowUp"},
      {SDL_SCANCODE_KP_8, "Numpad8"},     {SDL_SCANCODE_APPLICATION, "ContextMenu"}, {SDL_SCANCODE_PAUSE, "Pause"},
      {SDL_SCANCODE_INTERNATIONAL3, "IntlYen"}, {SDL_SCANCODE_F13, "F13"},
  };
  for (const auto& [sc, ad] : tablo) {
    const auto k = pencere::sdl_tusu(sc);
    ASSERT_TRUE(k) << ad;
    EXPECT_EQ(pencere::tuslar::kod_adi(*k), ad);
  }
  // The edges of the accepted range: 0 is SDL's unknown key, -1 lies below the range, and
  // SDL_NUM_SCANCODES is one past its last index.
  EXPECT_FALSE(pencere::sdl_tusu(SDL_SCANCODE_UNKNOWN));
  EXPECT_FALSE(pencere::sdl_tusu(-1));
  EXPECT_FALSE(pencere::sdl_tusu(SDL_NUM_SCANCODES));
  // Every key that has a scan code can be typed on the window system's keyboard.
  std::set<Kod> ulasilan;
  // Runs over SDL's whole range and gathers the keys it reaches; several SDL codes may lead to the
  // same Kod, which the set keeps once.
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc)
    if (auto k = pencere::sdl_tusu(sc)) ulasilan.insert(*k);
  for (std::size_t i = 0; i < pencere::tuslar::KOD_SAYISI; ++i) {
    const auto k = static_cast<Kod>(i);
    // Meta is exempt because it shares its scan code with SuperLeft, which SDL_SCANCODE_LGUI
    // already reaches. Any other key given a scan code needs an SDL code that leads to it, or this
    // fails.
    if (pencere::tuslar::tarama_kodu(k) && k != Kod::Meta) {
      EXPECT_TRUE(ulasilan.contains(k)) << pencere::tuslar::kod_adi(k);
    }
  }
}
