// Text for the viewer's overlays: the one user-interface font, measuring and drawing a
// line of text with anti-aliasing, the text form of byte counts, and the cleaning and
// fitting of texts that come from the host.
//
// The font is the embedded Geist face, with the embedded DejaVu face for characters
// Geist lacks (and in its place should Geist not parse). A size of S pixels scales the
// face so that ascent minus descent spans S pixels; outlines are drawn unhinted at their
// exact fractional position. A font handle is shared and cheap to copy, but FreeType
// faces are not thread-safe: use a handle on the window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pencere/tuval.hpp"

namespace pelovard::pencere::arac_cubugu {

class YaziYuzu;
using Yazi = std::shared_ptr<YaziYuzu>;

// Parses the embedded faces again; stops the program with "gömülü yazı" if even the
// fallback face does not parse.
Yazi yazi_yukle();
// The process-wide handle, loaded on first use.
Yazi yazi_yukle_onbellek();

// Width of the text in pixels at the size; 0 for the empty text.
double olc(const Yazi& yazi, std::string_view metin, float boyut);
// Draws the text with its vertical centre at y, starting at x; returns its width.
double yaz(Tuval& tuval, const Yazi& yazi, std::string_view metin, std::uint32_t renk, float boyut, double x, double y);

// "0,5 KB", "150 MB", "5,0 GB": KB, MB or GB of 1024, one decimal below 100.
std::string boyut_metni(std::uint64_t bayt);

// Text from outside as it may be drawn or shown in a title: control characters (C0,
// DEL, C1) and invalid UTF-8 become U+FFFD, and at most `sinir` characters are kept.
inline constexpr std::size_t METIN_SINIRI = 4096;
std::string temiz_metin(std::string_view metin, std::size_t sinir = METIN_SINIRI);

// The characters of a UTF-8 text (invalid bytes become U+FFFD).
std::u32string karakterler(std::string_view metin);
std::string utf8(std::u32string_view metin);

// Fitting a text into a width by dropping characters at one end. A text that fits
// stays as it is; one of fewer than `kisa` characters is kept whole (with "…" before
// it when `kisa_isaretli`); otherwise characters are dropped while the rest (with the
// "…" counted when `uc_olculur`) is wider than the limit and more than `en_az` remain,
// and the "…" is put on the cut side when `uc_eklenir`. One pass measures every
// candidate, and only the last `SIGDIRMA_SINIRI` characters on the kept side take
// part, so a name of any length costs bounded time.
enum class Kirp : std::uint8_t { Bas, Son };  // the side whose characters are dropped
struct Sigdirma {
  Kirp kirp = Kirp::Bas;
  std::size_t kisa = 0;
  std::size_t en_az = 0;
  bool uc_olculur = false;
  bool uc_eklenir = true;
  bool kisa_isaretli = false;
};
inline constexpr std::size_t SIGDIRMA_SINIRI = 1024;
std::string sigdir(const Yazi& yazi, std::string_view metin, float boyut, double sinir, const Sigdirma& kural);

}  // namespace pelovard::pencere::arac_cubugu
