// The terminal's update commands: `guncelleme-anahtar <anahtar>` makes (once) and
// prints the update key, `guncelleme-imzala <surum.json> <anahtar>` prints the
// signature of a version record, `guncelleme-denetle` checks what the service offers.
#pragma once

#include "cekirdek/hata.hpp"
#include "giris/komutlar.hpp"

namespace pelovard::giris {

cekirdek::Sonuc<void> guncelleme_anahtar(const Argumanlar& args);
cekirdek::Sonuc<void> guncelleme_imzala(const Argumanlar& args);
cekirdek::Sonuc<void> guncelleme_denetle(const Argumanlar& args);

}  // namespace pelovard::giris
