// Input injection on X11 through XTest.
//
// Characters without a key of their own are typed through spare key codes whose
// keysyms are set for the moment: a small pool, each code reused for the character
// it already carries, restored once idle for a while and when the applier goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cekirdek/girdi.hpp"
#include "cekirdek/zaman.hpp"
#include "platform/x11.hpp"

namespace platform::x11 {

// The applier host mode uses on a real X display: the platform-free decisions over
// an XTest target on a connection of its own. An error when the display does not
// open or has no XTest (input is then not allowed).
cekirdek::Sonuc<std::unique_ptr<cekirdek::girdi::GirdiUygulayici>> girdi_uygulayici();

// The XTest target alone, for tests that drive it directly; `saat` paces the lending of
// key codes to characters.
cekirdek::Sonuc<std::unique_ptr<cekirdek::girdi::GirdiHedefi>> girdi_hedefi(
    std::shared_ptr<cekirdek::Saat> saat = cekirdek::gercek_saat());

// The X keyboard layout in use ("us", "tr", "de(nodeadkeys)"), or "bilinmiyor".
std::string duzen_kimligi();

// Follows the keyboard layout while the program runs (a new keymap as setxkbmap loads
// one, a switch between the groups of one keymap), on a connection and a thread of its
// own: `degisti` is called on that thread with the new id each time it differs from the
// last one seen. Stops and joins when destroyed; a display that goes away ends the
// watch quietly.
class DuzenIzleyici {
 public:
  // Nothing when the display does not open or has no XKB.
  static std::unique_ptr<DuzenIzleyici> baslat(std::function<void(const std::string&)> degisti);
  ~DuzenIzleyici();
  DuzenIzleyici(const DuzenIzleyici&) = delete;
  DuzenIzleyici& operator=(const DuzenIzleyici&) = delete;

  struct Ic;
  explicit DuzenIzleyici(std::unique_ptr<Ic> ic);

 private:
  std::unique_ptr<Ic> ic_;
};

}  // namespace platform::x11
