// Import of address-book entries from a spreadsheet's CSV text: separator guessed
// from the header line, column names in Turkish or English in any order, ragged
// rows allowed. The reader bounds what a file can make it hold; the file itself is
// read only when it is a regular file within the size bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cekirdek/hata.hpp"
#include "defter/defter.hpp"

namespace pelovard::defter {

// One accepted row: its group name (empty when none) and its entry.
using CsvSatiri = std::pair<std::string, KayitIcerik>;

// An address book exported from a spreadsheet is far below these; a file beyond any
// of them is not one and is refused whole, as soon as the reader meets the excess.
inline constexpr std::size_t azami_csv_boyutu = 16 << 20;
inline constexpr std::size_t azami_csv_satiri = 100'000;  // data records, the header not counted
inline constexpr std::size_t azami_csv_hucresi = 64;      // cells in one record
inline constexpr std::size_t azami_hucre_boyu = 4096;     // bytes of one cell

// How a file's bytes became text: UTF-8 when they are UTF-8 (a few damaged bytes
// become U+FFFD), otherwise the Turkish Windows code page (1254) that spreadsheets in
// Turkey save CSV files in.
enum class CsvKodlamasi : std::uint8_t { Utf8, Windows1254 };

// The text of a CSV file's bytes, leading byte-order marks dropped. A UTF-16 file is
// refused with a sentence saying so.
cekirdek::Sonuc<std::string> csv_metni(std::string_view bayt, CsvKodlamasi* kodlama = nullptr);

// The rows of a CSV file's bytes (read through `csv_metni`); `kodlama`, when given,
// says how they were read.
cekirdek::Sonuc<std::vector<CsvSatiri>> csv_oku(std::string_view bayt, CsvKodlamasi* kodlama = nullptr);

// The bytes of a CSV file to import: only a regular file (a FIFO or a device would
// never end) of at most `azami_csv_boyutu` bytes. Errors are Turkish sentences.
cekirdek::Sonuc<std::string> csv_dosyasi(const std::filesystem::path& yol);
// `csv_dosyasi` and then `csv_oku`. Blocks on the disk: not for a window's thread.
cekirdek::Sonuc<std::vector<CsvSatiri>> csv_dosyasi_oku(const std::filesystem::path& yol,
                                                        CsvKodlamasi* kodlama = nullptr);

}  // namespace pelovard::defter
