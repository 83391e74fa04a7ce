#include "cekirdek/mesaj.hpp"

namespace cekirdek::mesaj {

Sonuc<Kontrol> kontrol_coz(std::span<const std::uint8_t> govde) {
  ikili::Okuyucu o(govde);
  auto k = o.oku<Kontrol>();
  if (!k) return hata(k.error());
  if (auto* t = std::get_if<KontrolTurleri::Teklif>(&*k); t != nullptr && o.kalan() > 0) {
    // An appendix that does not decode is ignored like any other trailing bytes.
    if (auto ek = ikili::coz<dosya::TeklifEki>(o.kalanlar())) t->teklif.kip = ek->kip;
  }
  return k;
}

Baytlar teklif_govdesi(const dosya::DosyaTeklifi& teklif) {
  Baytlar govde = ikili::kodla(Kontrol(KontrolTurleri::Teklif{teklif}));
  if (teklif.kip) ikili::kodla_ekle(govde, dosya::TeklifEki{*teklif.kip});
  return govde;
}

}  // namespace cekirdek::mesaj
