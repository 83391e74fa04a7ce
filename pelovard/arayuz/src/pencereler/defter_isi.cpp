#include "arayuz/pencereler/defter_isi.hpp"

#include "temel/ziyaret.hpp"

namespace pelovard::arayuz::pencereler {

namespace {

// The client's answers that carry a value (a new id, a count) count as success here:
// the reload that follows every job shows what changed.
template <class T>
cekirdek::Sonuc<void> bos(cekirdek::Sonuc<T> s) {
  if (!s) return cekirdek::hata(std::move(s.error()));
  return {};
}
}  // namespace

cekirdek::Sonuc<void> uygula(defter::Istemci& i, const DefterIsi& is) {
  return std::visit(
      Ziyaret{
          [&](const DefterIsi::KayitKaydet& k) { return i.kayit_kaydet(k.id, k.grup_id, k.icerik); },
          [&](const DefterIsi::GrupKaydet& g) { return bos(i.grup_kaydet(g.id, g.ad)); },
          [&](const DefterIsi::OzelGrupEkle& o) { return bos(i.ozel_grup_ekle(o.ad, o.sifre, o.kisiler)); },
          [&](const DefterIsi::GrupKasaDegistir& g) { return i.grup_kasa_degistir(g.grup_id, g.sifre, g.kisiler); },
          [&](const DefterIsi::KasaKur& k) { return i.kasa_kur(k.sifre); },
          [&](const DefterIsi::EtiketleriKaydet& e) { return i.etiketleri_kaydet(e.etiketler); },
          [&](const DefterIsi::TopluEkle& t) { return bos(i.toplu_ekle(t.satirlar)); },
      },
      static_cast<const DefterIsi::variant&>(is));
}

}  // namespace pelovard::arayuz::pencereler
