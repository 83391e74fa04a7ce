// Physical keys of the viewer's keyboard and the PC set-1 scan codes the host presses.
//
// `Kod` enumerates the physical keys by their W3C UI Events `code` names; the window
// turns the window system's key into one of them and `tarama_kodu` gives the make code
// of scan code set 1 with the E0 flag. Both Command keys arrive as Control keys, and no
// key produces the Windows-logo codes. Pure lookups, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelovard::pencere::tuslar {

// Every named physical key: X(name, set-1 make code, E0 flag). Keys marked `YOK`
// have no scan code and are never sent as key events.
#define PV_TUSLAR(X) \
  X(Escape, 0x01, TEK) \
  X(Digit1, 0x02, TEK) \
  X(Digit2, 0x03, TEK) \
  X(Digit3, 0x04, TEK) \
  X(Digit4, 0x05, TEK) \
  X(Digit5, 0x06, TEK) \
  X(Digit6, 0x07, TEK) \
  X(Digit7, 0x08, TEK) \
  X(Digit8, 0x09, TEK) \
  X(Digit9, 0x0A, TEK) \
  X(Digit0, 0x0B, TEK) \
  X(Minus, 0x0C, TEK) \
  X(Equal, 0x0D, TEK) \
  X(Backspace, 0x0E, TEK) \
  X(Tab, 0x0F, TEK) \
  X(KeyQ, 0x10, TEK) \
  X(KeyW, 0x11, TEK) \
  X(KeyE, 0x12, TEK) \
  X(KeyR, 0x13, TEK) \
  X(KeyT, 0x14, TEK) \
  X(KeyY, 0x15, TEK) \
  X(KeyU, 0x16, TEK) \
  X(KeyI, 0x17, TEK) \
  X(KeyO, 0x18, TEK) \
  X(KeyP, 0x19, TEK) \
  X(BracketLeft, 0x1A, TEK) \
  X(BracketRight, 0x1B, TEK) \
  X(Enter, 0x1C, TEK) \
  X(ControlLeft, 0x1D, TEK) \
  X(KeyA, 0x1E, TEK) \
  X(KeyS, 0x1F, TEK) \
  X(KeyD, 0x20, TEK) \
  X(KeyF, 0x21, TEK) \
  X(KeyG, 0x22, TEK) \
  X(KeyH, 0x23, TEK) \
  X(KeyJ, 0x24, TEK) \
  X(KeyK, 0x25, TEK) \
  X(KeyL, 0x26, TEK) \
  X(Semicolon, 0x27, TEK) \
  X(Quote, 0x28, TEK) \
  X(Backquote, 0x29, TEK) \
  X(ShiftLeft, 0x2A, TEK) \
  X(Backslash, 0x2B, TEK) \
  X(KeyZ, 0x2C, TEK) \
  X(KeyX, 0x2D, TEK) \
  X(KeyC, 0x2E, TEK) \
  X(KeyV, 0x2F, TEK) \
  X(KeyB, 0x30, TEK) \
  X(KeyN, 0x31, TEK) \
  X(KeyM, 0x32, TEK) \
  X(Comma, 0x33, TEK) \
  X(Period, 0x34, TEK) \
  X(Slash, 0x35, TEK) \
  X(ShiftRight, 0x36, TEK) \
  X(NumpadMultiply, 0x37, TEK) \
  X(AltLeft, 0x38, TEK) \
  X(Space, 0x39, TEK) \
  X(CapsLock, 0x3A, TEK) \
  X(F1, 0x3B, TEK) \
  X(F2, 0x3C, TEK) \
  X(F3, 0x3D, TEK) \
  X(F4, 0x3E, TEK) \
  X(F5, 0x3F, TEK) \
  X(F6, 0x40, TEK) \
  X(F7, 0x41, TEK) \
  X(F8, 0x42, TEK) \
  X(F9, 0x43, TEK) \
  X(F10, 0x44, TEK) \
  X(ScrollLock, 0x46, TEK) \
  X(Numpad7, 0x47, TEK) \
  X(Numpad8, 0x48, TEK) \
  X(Numpad9, 0x49, TEK) \
  X(NumpadSubtract, 0x4A, TEK) \
  X(Numpad4, 0x4B, TEK) \
  X(Numpad5, 0x4C, TEK) \
  X(Numpad6, 0x4D, TEK) \
  X(NumpadAdd, 0x4E, TEK) \
  X(Numpad1, 0x4F, TEK) \
  X(Numpad2, 0x50, TEK) \
  X(Numpad3, 0x51, TEK) \
  X(Numpad0, 0x52, TEK) \
  X(NumpadDecimal, 0x53, TEK) \
  X(IntlBackslash, 0x56, TEK) \
  X(F11, 0x57, TEK) \
  X(F12, 0x58, TEK) \
  X(NumpadEnter, 0x1C, E0) \
  X(ControlRight, 0x1D, E0) \
  X(NumpadDivide, 0x35, E0) \
  X(PrintScreen, 0x37, E0) \
  X(AltRight, 0x38, E0) \
  X(NumLock, 0x45, E0) \
  X(Home, 0x47, E0) \
  X(ArrowUp, 0x48, E0) \
  X(PageUp, 0x49, E0) \
  X(ArrowLeft, 0x4B, E0) \
  X(ArrowRight, 0x4D, E0) \
  X(End, 0x4F, E0) \
  X(ArrowDown, 0x50, E0) \
  X(PageDown, 0x51, E0) \
  X(Insert, 0x52, E0) \
  X(Delete, 0x53, E0) \
  X(ContextMenu, 0x5D, E0) \
  X(SuperLeft, 0x1D, TEK) \
  X(Meta, 0x1D, TEK) \
  X(SuperRight, 0x1D, E0) \
  X(Pause, 0x00, YOK) \
  X(Fn, 0x00, YOK) \
  X(FnLock, 0x00, YOK) \
  X(Help, 0x00, YOK) \
  X(IntlRo, 0x00, YOK) \
  X(IntlYen, 0x00, YOK) \
  X(Convert, 0x00, YOK) \
  X(NonConvert, 0x00, YOK) \
  X(KanaMode, 0x00, YOK) \
  X(Lang1, 0x00, YOK) \
  X(Lang2, 0x00, YOK) \
  X(Lang3, 0x00, YOK) \
  X(Lang4, 0x00, YOK) \
  X(Lang5, 0x00, YOK) \
  X(Hiragana, 0x00, YOK) \
  X(Katakana, 0x00, YOK) \
  X(F13, 0x00, YOK) \
  X(F14, 0x00, YOK) \
  X(F15, 0x00, YOK) \
  X(F16, 0x00, YOK) \
  X(F17, 0x00, YOK) \
  X(F18, 0x00, YOK) \
  X(F19, 0x00, YOK) \
  X(F20, 0x00, YOK) \
  X(F21, 0x00, YOK) \
  X(F22, 0x00, YOK) \
  X(F23, 0x00, YOK) \
  X(F24, 0x00, YOK) \
  X(F25, 0x00, YOK) \
  X(F26, 0x00, YOK) \
  X(F27, 0x00, YOK) \
  X(F28, 0x00, YOK) \
  X(F29, 0x00, YOK) \
  X(F30, 0x00, YOK) \
  X(F31, 0x00, YOK) \
  X(F32, 0x00, YOK) \
  X(F33, 0x00, YOK) \
  X(F34, 0x00, YOK) \
  X(F35, 0x00, YOK) \
  X(NumpadBackspace, 0x00, YOK) \
  X(NumpadClear, 0x00, YOK) \
  X(NumpadClearEntry, 0x00, YOK) \
  X(NumpadComma, 0x00, YOK) \
  X(NumpadEqual, 0x00, YOK) \
  X(NumpadHash, 0x00, YOK) \
  X(NumpadMemoryAdd, 0x00, YOK) \
  X(NumpadMemoryClear, 0x00, YOK) \
  X(NumpadMemoryRecall, 0x00, YOK) \
  X(NumpadMemoryStore, 0x00, YOK) \
  X(NumpadMemorySubtract, 0x00, YOK) \
  X(NumpadParenLeft, 0x00, YOK) \
  X(NumpadParenRight, 0x00, YOK) \
  X(NumpadStar, 0x00, YOK) \
  X(BrowserBack, 0x00, YOK) \
  X(BrowserFavorites, 0x00, YOK) \
  X(BrowserForward, 0x00, YOK) \
  X(BrowserHome, 0x00, YOK) \
  X(BrowserRefresh, 0x00, YOK) \
  X(BrowserSearch, 0x00, YOK) \
  X(BrowserStop, 0x00, YOK) \
  X(Eject, 0x00, YOK) \
  X(LaunchApp1, 0x00, YOK) \
  X(LaunchApp2, 0x00, YOK) \
  X(LaunchMail, 0x00, YOK) \
  X(MediaPlayPause, 0x00, YOK) \
  X(MediaSelect, 0x00, YOK) \
  X(MediaStop, 0x00, YOK) \
  X(MediaTrackNext, 0x00, YOK) \
  X(MediaTrackPrevious, 0x00, YOK) \
  X(Power, 0x00, YOK) \
  X(Sleep, 0x00, YOK) \
  X(AudioVolumeDown, 0x00, YOK) \
  X(AudioVolumeMute, 0x00, YOK) \
  X(AudioVolumeUp, 0x00, YOK) \
  X(WakeUp, 0x00, YOK) \
  X(Hyper, 0x00, YOK) \
  X(Turbo, 0x00, YOK) \
  X(Abort, 0x00, YOK) \
  X(Resume, 0x00, YOK) \
  X(Suspend, 0x00, YOK) \
  X(Again, 0x00, YOK) \
  X(Copy, 0x00, YOK) \
  X(Cut, 0x00, YOK) \
  X(Find, 0x00, YOK) \
  X(Open, 0x00, YOK) \
  X(Paste, 0x00, YOK) \
  X(Props, 0x00, YOK) \
  X(Select, 0x00, YOK) \
  X(Undo, 0x00, YOK)

enum class Kod : std::uint8_t {
#define PV_TUS_ADI(ad, kod, tur) ad,
  PV_TUSLAR(PV_TUS_ADI)
#undef PV_TUS_ADI
  Son_  // number of keys; not a key
};


inline constexpr std::size_t KOD_SAYISI = static_cast<std::size_t>(Kod::Son_);

struct TaramaKodu {
  std::uint8_t kod = 0;
  bool genis = false;  // E0-prefixed key
  bool operator==(const TaramaKodu&) const = default;
};

// The set-1 make code of a key, or nothing for keys the host is never sent.
std::optional<TaramaKodu> tarama_kodu(Kod kod);

// The key's W3C `code` name ("KeyA"); empty for `Son_` and beyond.
std::string_view kod_adi(Kod kod);
// The key with that W3C name, if it is one of ours.
std::optional<Kod> ad_ile(std::string_view ad);

}  // namespace pelovard::pencere::tuslar
