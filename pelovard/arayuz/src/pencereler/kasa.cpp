// The vault password dialog: a new company key, every shared record sealed again.
#include "arayuz/durum/arayuz.hpp"
#include "govde.hpp"

namespace pelovard::arayuz::pencereler {

// Runs on each frame the dialog is shown; the button is enabled only while sifre_gecerli accepts
// both fields.
void kasa_sifresi(Pencere::KasaSifresi& s, Kare& k) {
  const Renkler& r = k.r;
  tema::yaz(tema::kalin("Kasa şifresini değiştir", 17), r.yazi);
  sarili_yaz(tema::duz("Yeni anahtar üretilir ve bütün ortak kayıtlar bu bilgisayarda yeniden şifrelenir. Eski "
                       "şifreyi bilen (ör. ayrılan çalışan) artık açamaz. Ekibinize yeni şifreyi verin.",
                       12.5f),
             r.soluk, -1);
  ImGui::Dummy({0, 10 - 8});
  alan_basligi(r, "Yeni kasa şifresi (en az 10 karakter)");
  alan("kasa-sifre", s.sifre, {.pay = {10, 8}, .gizli = true});
  alan_basligi(r, "Yeniden");
  alan("kasa-sifre-tekrar", s.sifre_tekrar, {.pay = {10, 8}, .gizli = true});
  hata(r.kirmizi, s.hata);
  const AltSonucu a = alt(r, "Değiştir", sifre_gecerli(s.sifre, s.sifre_tekrar), s.mesgul);
  // alt reports a click only when the button is enabled and the dialog is not busy, so nothing is
  // checked again here.
  if (a.ana) {
    s.mesgul = true;
    s.hata.reset();
    // defter_isi gives the job a number that ciz stores in the dialog after this body, and the
    // dialog stays open meanwhile.
    k.defter_isi(DefterIsi::KasaKur{s.sifre});
  }
  k.kapat |= a.vazgec;
}

}  // namespace pelovard::arayuz::pencereler
