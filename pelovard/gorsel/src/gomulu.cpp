// The font files, the window icon and the logo, built into the executable. The bytes live in
// read-only data and are never freed.
#include <span>
#include <string_view>

#include "gorsel/gomulu.hpp"

// The assembler copies the file between two global labels, and `extern "C"` keeps the C++ names
// equal to them. The zero byte gives the end label storage of its own, and `.previous` returns to
// the section the compiler was filling. Each `ad` can be used only once, as a repeated label would
// not assemble.
#define PV_GOMULU(ad, dosya)                                                                                \
  __asm__(".section .rodata\n.balign 16\n.global pv_" #ad "_bas\npv_" #ad "_bas:\n.incbin \"" PV_VERI_DIZINI \
          "/" dosya "\"\n.global pv_" #ad "_son\npv_" #ad "_son:\n.byte 0\n.previous\n");                   \
  extern "C" const unsigned char pv_##ad##_bas[];                                                            \
  extern "C" const unsigned char pv_##ad##_son[];

PV_GOMULU(geist, "Geist-Regular.ttf")
PV_GOMULU(geist_kalin, "Geist-SemiBold.ttf")
PV_GOMULU(geist_mono, "GeistMono-Medium.ttf")
PV_GOMULU(dejavu, "DejaVuSans.ttf")
PV_GOMULU(dejavu_mono, "DejaVuSansMono.ttf")
PV_GOMULU(simge, "simge.png")
PV_GOMULU(logo, "logo.png")

namespace pelovard::gorsel {

namespace {
// `son` is exclusive, so the closing zero byte is not counted: labels 1024 bytes apart give a span
// of 1024.
std::span<const unsigned char> aralik(const unsigned char* bas, const unsigned char* son) {
  return {bas, static_cast<std::size_t>(son - bas)};
}
}  // namespace

// Names match exactly; an unknown one gives an empty name and an empty span. The returned `ad`
// views a literal, so it outlives the caller's string.
GomuluYazi gomulu_yazi(std::string_view ad) {
  if (ad == "geist") return {"geist", aralik(pv_geist_bas, pv_geist_son)};
  if (ad == "geist-kalin") return {"geist-kalin", aralik(pv_geist_kalin_bas, pv_geist_kalin_son)};
  if (ad == "geist-mono") return {"geist-mono", aralik(pv_geist_mono_bas, pv_geist_mono_son)};
  if (ad == "dejavu") return {"dejavu", aralik(pv_dejavu_bas, pv_dejavu_son)};
  if (ad == "dejavu-mono") return {"dejavu-mono", aralik(pv_dejavu_mono_bas, pv_dejavu_mono_son)};
  return {};
}

std::span<const unsigned char> gomulu_simge() { return aralik(pv_simge_bas, pv_simge_son); }
std::span<const unsigned char> gomulu_logo() { return aralik(pv_logo_bas, pv_logo_son); }

}  // namespace pelovard::gorsel
