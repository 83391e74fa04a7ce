// Import of address-book entries from a spreadsheet's CSV text: separator guessed
// from the header line, column names in Turkish or English in any order, ragged
// rows allowed. No I/O.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cekirdek/hata.hpp"
#include "defter/defter.hpp"

namespace pelovard::defter {

// One accepted row: its group name (empty when none) and its entry.
using CsvSatiri = std::pair<std::string, KayitIcerik>;

cekirdek::Sonuc<std::vector<CsvSatiri>> csv_oku(std::string_view metin);

}  // namespace pelovard::defter
