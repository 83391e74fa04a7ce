// When the X capture grabs the screen. Pictures keep a pace (at most one an interval
// for changes of any size), but a small change need not wait for the pace's next tick:
// a marker that flips, a key's echo, a clock's digits are grabbed as they happen, a few
// times an interval at most, so that they reach the viewer without the interval's wait.
// What the pace holds back is what costs: large changes (a moving picture, a scrolling
// terminal) and changes that come in a stream without pause.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "cekirdek/zaman.hpp"

namespace platform::x11 {

// A change of at most this many 64-pixel tiles counts as small.
inline constexpr std::size_t kucuk_degisim_karo = 16;
// A change counts as isolated when nothing changed this long before it began.
inline constexpr cekirdek::Sure sakin_araligi = std::chrono::milliseconds(8);
// A small change this soon after input is grabbed out of pace even when it is not
// isolated: the key's echo may land just after a moving picture's frame, and a busy
// machine may draw it long after the key.
inline constexpr cekirdek::Sure girdi_yakinligi = std::chrono::milliseconds(250);
// Grabs out of pace between two paced ones, for small changes.
inline constexpr int azami_erken = 4;
// Grabs out of pace after one input for changes of any size (the first change after
// the input may be another program's).
inline constexpr int azami_acele = 3;
// The least time between two grabs out of pace and the grab before them.
inline constexpr cekirdek::Sure en_kisa_ara = std::chrono::milliseconds(2);

struct TempoDurumu {
  cekirdek::Zaman simdi{};
  cekirdek::Zaman son_tempo{};  // the last grab on the pace
  cekirdek::Zaman son_kapma{};  // the last grab of any kind
  cekirdek::Sure aralik{};      // the pace
  bool kirli = false;           // something to grab: damage, the pointer, a request for the screen
  bool hasar_var = true;        // the server reports damage (without it, every interval is grabbed)
  // The damage not grabbed yet is all there is to grab, and it touches at most
  // `kucuk_degisim_karo` tiles.
  bool kucuk = false;
  bool sakin = false;                 // that damage began after `sakin_araligi` without any
  bool girdi_yakin = false;           // input applied within `girdi_yakinligi`
  bool girdi_taze = false;            // input applied a moment ago (`GirdiAni::taze`)
  bool hasar_girdiden_sonra = false;  // damage came since that input
  int erken_kalan = 0;                // grabs for small changes left before the next paced one
  int acele_kalan = 0;                // grabs for any change left for the last input
};

enum class Kapma {
  bekle,    // nothing now
  tempoda,  // the pace's grab; the next pace starts now
  erken,    // a small change, out of pace
  acele,    // a change after input, out of pace
};

// What to do at `d.simdi`.
constexpr Kapma kapma_karari(const TempoDurumu& d) {
  if (!d.kirli && d.hasar_var) return Kapma::bekle;
  if (d.simdi >= d.son_tempo + d.aralik) return Kapma::tempoda;
  if (!d.kirli || !d.hasar_var || d.simdi < d.son_kapma + en_kisa_ara) return Kapma::bekle;
  if (d.kucuk && d.erken_kalan > 0 && (d.sakin || d.girdi_yakin || d.girdi_taze)) return Kapma::erken;
  if (d.acele_kalan > 0 && d.girdi_taze && d.hasar_girdiden_sonra) return Kapma::acele;
  return Kapma::bekle;
}

}  // namespace platform::x11
