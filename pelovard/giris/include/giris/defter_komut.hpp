// The terminal's address-book command: `pelovard defter` lists the company book;
// `--ad <alias>` registers this computer's alias, `--csv <file>` imports a
// spreadsheet, `--kasa-ac` and `--kasa-kur` open or set up the vault with the password
// read as one line from standard input (only its line end is removed: spaces at
// either end are part of the password).
#pragma once

#include "cekirdek/hata.hpp"
#include "giris/komutlar.hpp"

namespace pelovard::giris {

cekirdek::Sonuc<void> defter(const Argumanlar& args);

}  // namespace pelovard::giris
