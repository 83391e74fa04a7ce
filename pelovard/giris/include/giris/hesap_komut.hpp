// The terminal's account command: `pelovard giris <e-posta>` reads the password (and
// then a two-step code when the service asks) from standard input.
#pragma once

#include "cekirdek/hata.hpp"
#include "giris/komutlar.hpp"

namespace pelovard::giris {

cekirdek::Sonuc<void> giris(const Argumanlar& args);

}  // namespace pelovard::giris
