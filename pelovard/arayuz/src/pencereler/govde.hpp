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
void giris(Pencere::Giris& g, Kare& k);
void paylasim_penceresi(Pencere::Paylasim& p, Kare& k);
void sifreli_baglan(Pencere::SifreliBaglan& s, Kare& k);
void kalici_sifre(Pencere::KaliciSifre& s, Kare& k);
void takma_ad(TakmaAdForm& f, Kare& k);
void gorunen_ad(Pencere::GorunenAd& g, Kare& k);
void numara_yenile(Kare& k);
void gozetimsiz(Pencere::Gozetimsiz& g, Kare& k);
void baglanti_istegi(Pencere::BaglantiIstegi& b, Kare& k);

// The "ya da" separator: two lines in `cizgi` either side of the text in `yazi`.
void ayrac(Renk cizgi, Renk yazi);
// A turning arc of the given size (asks for the next frame itself).
void donen(Renk renk, float boyut);
// A frameless text button at 12 in `renk`; true when clicked.
bool metin_dugmesi(std::string_view anahtar, std::string_view yazi, Renk renk);

// Six swatches, one per tag colour; a click chooses one.
void renk_sec(std::string_view anahtar, bool koyu, defter::Renk& renk);

// The branch names of import rows, sorted by bytes, each once; `bos_da` counts the
// empty name too.
std::size_t sube_sayisi(const std::vector<Aday>& satirlar, bool bos_da);

}  // namespace pelovard::arayuz::pencereler
