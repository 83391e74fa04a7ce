// Stage stamps for measuring where a keystroke's way to the screen goes: with
// PELOVARD_ASAMA_IZI naming a file, each stamp appends "<monotonic µs> <stage>" to
// it as one line in one write (host and viewer may share the file); without it a
// stamp costs one test of a flag read once.
#pragma once

#include <string_view>

namespace cekirdek::asama {

// Whether stamps are written in this process.
bool acik();
// Appends the stage `ad` with the time now.
void damga(std::string_view ad);

}  // namespace cekirdek::asama
