// Input injection on X11 through XTest.
//
// Characters without a key of their own are typed through spare key codes whose
// keysyms are set for the moment: a small pool, each code reused for the character
// it already carries, restored once idle for a while and when the applier goes.
#pragma once

#include <memory>
#include <string>

#include "cekirdek/girdi.hpp"
#include "platform/x11.hpp"

namespace platform::x11 {

// The applier host mode uses on a real X display: the platform-free decisions over
// an XTest target on a connection of its own. An error when the display does not
// open or has no XTest (input is then not allowed).
cekirdek::Sonuc<std::unique_ptr<cekirdek::girdi::GirdiUygulayici>> girdi_uygulayici();

// The XTest target alone, for tests that drive it directly.
cekirdek::Sonuc<std::unique_ptr<cekirdek::girdi::GirdiHedefi>> girdi_hedefi();

// The X keyboard layout in use ("us", "tr", "de(nodeadkeys)"), or "bilinmiyor".
std::string duzen_kimligi();

}  // namespace platform::x11
