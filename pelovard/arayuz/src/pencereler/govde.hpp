// The dialog bodies, one per dialog kind, each drawn inside the modal frame.
#pragma once

#include "arayuz/pencereler/pencereler.hpp"
#include "arayuz/pencereler/turler.hpp"

namespace pelovard::arayuz::pencereler {

void kayit(KayitForm& f, Kare& k);
void sube(Pencere::Sube& s, Kare& k);
void sil(Silinecek& s, Kare& k);
void kasa_sifresi(Pencere::KasaSifresi& s, Kare& k);
void etiket(Pencere::Etiketler& e, Kare& k);
void csv(CsvForm& f, Kare& k);
void mdm(Pencere::Mdm& m, Kare& k);

// Six swatches, one per tag colour; a click chooses one.
void renk_sec(std::string_view anahtar, bool koyu, defter::Renk& renk);

// The branch names of import rows, sorted by bytes, each once; `bos_da` counts the
// empty name too.
std::size_t sube_sayisi(const std::vector<Aday>& satirlar, bool bos_da);

}  // namespace pelovard::arayuz::pencereler
