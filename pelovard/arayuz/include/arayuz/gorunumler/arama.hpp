// Turkish case folding and the address book's search, shared by the pages. Both are
// pure and cheap enough to run once per entry per frame.
#pragma once

#include <string>
#include <string_view>

#include "defter/defter.hpp"

namespace pelovard::arayuz::gorunumler {

// Lower case under Turkish rules: "I" → "ı" and "İ" → "i" first, then the Unicode
// default full lower-case mapping (so a final capital sigma becomes "ς"). Invalid UTF-8
// is read as U+FFFD.
std::string kucuk(std::string_view metin);

// Whether `kayit` matches the typed search `arama`: every word must match, in any order.
// A word of one or two ASCII digits is a number and must equal one of the numbers in the
// entry's name (leading zeros dropped); any other word must occur in the folded name,
// address, address without spaces, tags and `sube_adi`. No words match everything.
bool eslesir(std::string_view arama, const defter::Kayit& kayit, std::string_view sube_adi);

}  // namespace pelovard::arayuz::gorunumler
