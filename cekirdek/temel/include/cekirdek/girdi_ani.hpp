// When the host last put a key or a button into its system. The picture that shows
// what it did is wanted at once, not at the next tick of the capture's pace: the
// capture grabs the screen's next changes right away and the capture thread does not
// sleep out its interval while the note is fresh. One note for the whole process:
// every session's input lands on the same screen.
#pragma once

#include <chrono>

#include "cekirdek/zaman.hpp"

namespace cekirdek::girdi_ani {

// How long after input the capture keeps hurrying.
inline constexpr Sure acele_suresi = std::chrono::milliseconds(50);

// Input is being applied now; wakes the waits below.
void bildir();
// The last input's time; the clock's epoch before any.
Zaman son();
// Whether input came within `acele_suresi` before `simdi`.
bool taze(Zaman simdi);
// Blocks until `bitis`, or only until input is fresh (see `taze`), whichever first.
void bekle(Zaman bitis);

}  // namespace cekirdek::girdi_ani
