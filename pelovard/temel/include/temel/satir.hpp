// Text from a peer on a line that another process parses, or on a terminal: it must
// stay one line and say nothing to the terminal.
#pragma once

#include <string>
#include <string_view>

namespace pelovard {

// Control characters (C0, DEL, C1) and the Unicode line and paragraph separators become
// `yerine` (a space unless the caller wants them to show); bytes that are not UTF-8 become
// U+FFFD. A peer's name can then neither end the line it is printed on nor start a forged one.
std::string tek_satir(std::string_view metin, char32_t yerine = U' ');

// Text from a shared store shown in a window: as `tek_satir` (a space for each control
// character), and the invisible direction marks, embeddings, overrides and isolates are
// dropped, so a stored name cannot show its letters in another order than they are kept.
// With `satirlar` a line break ("\n") stays (a note of several lines).
std::string gorunur_metin(std::string_view metin, bool satirlar = false);

}  // namespace pelovard
