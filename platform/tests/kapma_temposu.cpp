// When the X capture grabs: on the pace, early for a small change, in a hurry after
// input, or not yet.
#include <gtest/gtest.h>

#include "platform/kapma_temposu.hpp"

namespace {

using namespace std::chrono_literals;
using platform::x11::Kapma;
using platform::x11::kapma_karari;
using platform::x11::TempoDurumu;

// 10 ms into a 33 ms pace whose last grab was the paced one, with a small isolated
// change waiting: the case each row changes one thing of.
TempoDurumu taban() {
  // Rows set times only relative to this instant or to each other, so their differences carry the
  // cases.
  const cekirdek::Zaman t0 = cekirdek::Zaman{} + 1000s;
  // Both last-grab times start equal: 10 ms have passed, 23 ms of the pace remain, and the 2 ms
  // gap that a later row finds just long enough is already met.
  return {.simdi = t0 + 10ms,
          .son_tempo = t0,
          .son_kapma = t0,
          .aralik = 33ms,
          .kirli = true,
          .hasar_var = true,
          .kucuk = true,
          .sakin = true,
          .girdi_yakin = false,
          .girdi_taze = false,
          .hasar_girdiden_sonra = false,
          .erken_kalan = 4,
          .acele_kalan = 0};
}

TEST(KapmaTemposu, Karar) {
  struct Durum {
    const char* ad;
    // A plain function pointer, so a row's lambda can't capture anything; it can only edit the
    // state it is handed.
    void (*degistir)(TempoDurumu&);
    Kapma beklenen;
  };
  const Durum durumlar[] = {
      {"a small isolated change goes out of pace", [](TempoDurumu&) {}, Kapma::erken},
      {"nothing changed", [](TempoDurumu& d) { d.kirli = false; }, Kapma::bekle},
      {"nothing changed, pace due",
       [](TempoDurumu& d) {
         // With damage reports available, a clean screen outranks the clock: 40 ms is past the 33
         // ms pace, yet no grab is due.
         d.kirli = false;
         d.simdi = d.son_tempo + 40ms;
       },
       Kapma::bekle},
      {"the pace is due", [](TempoDurumu& d) { d.simdi = d.son_tempo + 33ms; }, Kapma::tempoda},
      {"the pace is due for a large change",
       [](TempoDurumu& d) {
         // Exactly one interval after the last paced grab already counts as due, and size no
         // longer matters then.
         d.simdi = d.son_tempo + 33ms;
         d.kucuk = false;
       },
       Kapma::tempoda},
      {"a large change waits for the pace", [](TempoDurumu& d) { d.kucuk = false; }, Kapma::bekle},
      {"a small change in a stream of changes waits", [](TempoDurumu& d) { d.sakin = false; }, Kapma::bekle},
      {"... unless input came a moment ago",
       [](TempoDurumu& d) {
         d.sakin = false;
         d.girdi_taze = true;
       },
       Kapma::erken},
      {"... or not long ago",
       [](TempoDurumu& d) {
         d.sakin = false;
         d.girdi_yakin = true;
       },
       Kapma::erken},
      {"a large change not long after input waits",
       [](TempoDurumu& d) {
         // Everything a hurried grab needs except girdi_taze; girdi_yakin, enough for the small
         // change above, does not replace it.
         d.kucuk = false;
         d.girdi_yakin = true;
         d.hasar_girdiden_sonra = true;
         d.acele_kalan = 3;
       },
       Kapma::bekle},
      {"early grabs used up", [](TempoDurumu& d) { d.erken_kalan = 0; }, Kapma::bekle},
      {"too soon after the last grab", [](TempoDurumu& d) { d.son_kapma = d.simdi - 1ms; }, Kapma::bekle},
      {"just long enough after it", [](TempoDurumu& d) { d.son_kapma = d.simdi - 2ms; }, Kapma::erken},
      {"no damage reports: the pace alone",
       [](TempoDurumu& d) {
         // Without damage reports the small, isolated change left set by taban() earns no early
         // grab.
         d.hasar_var = false;
         d.kirli = false;
       },
       Kapma::bekle},
      {"no damage reports, pace due",
       [](TempoDurumu& d) {
         d.hasar_var = false;
         d.kirli = false;
         // 10 ms + 23 ms = 33 ms, so the pace is due, and kirli being false does not hold it back
         // here.
         d.simdi += 23ms;
       },
       Kapma::tempoda},
      {"a large change after input hurries",
       [](TempoDurumu& d) {
         d.kucuk = false;
         d.girdi_taze = true;
         d.hasar_girdiden_sonra = true;
         // taban() grants no hurried grabs, so the row must; the four early grabs left there don't
         // serve a large change, as the next row shows.
         d.acele_kalan = 3;
       },
       Kapma::acele},
      {"... not with its hurried grabs used up",
       [](TempoDurumu& d) {
         d.kucuk = false;
         d.girdi_taze = true;
         d.hasar_girdiden_sonra = true;
       },
       Kapma::bekle},
      {"... nor for damage from before the input",
       [](TempoDurumu& d) {
         d.kucuk = false;
         d.girdi_taze = true;
         // hasar_girdiden_sonra stays false from taban(), which alone turns the hurried grab into
         // a wait.
         d.acele_kalan = 3;
       },
       Kapma::bekle},
      {"... nor once the input is old",
       [](TempoDurumu& d) {
         d.kucuk = false;
         d.hasar_girdiden_sonra = true;
         d.acele_kalan = 3;
       },
       Kapma::bekle},
  };
  for (const auto& d : durumlar) {
    // A fresh state for each row keeps one row's edits out of the next.
    TempoDurumu t = taban();
    d.degistir(t);
    EXPECT_EQ(kapma_karari(t), d.beklenen) << d.ad;
  }
}

}  // namespace
