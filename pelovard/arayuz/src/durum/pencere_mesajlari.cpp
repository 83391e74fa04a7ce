// Where worker results meet the open dialog: each is written into the dialog it
// belongs to while that dialog is open, and dropped otherwise; the window's own part
// of the same message (the account record, lists to reload) is done by `mesaj_uygula`.
#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "cekirdek/disk.hpp"
#include "temel/numara.hpp"

namespace pelovard::arayuz {

namespace {

using pencereler::Pencere;

// One function per message, so that a new `Mesaj` alternative without its own here
// does not compile; a message no dialog waits for says so with an empty body.
struct PencereIleticisi {
  Arayuz& a;
  Kit& kit;

  // The open dialog when it is a `T`.
  template <class T>
  T* acik() {
    return a.pencere ? std::get_if<T>(&*a.pencere) : nullptr;
  }

  void operator()(Mesaj::Csv& c) {
    auto* d = acik<Pencere::Csv>();
    // Only the form still waiting for this very file.
    if (!d || !d->form.okunuyor || d->form.yol != c.yol) return;
    d->form.okunuyor = false;
    if (!c.sonuc) {
      d->form.hata = std::move(c.sonuc.error());
      return;
    }
    d->form.satirlar = std::move(*c.sonuc);
    d->form.windows_1254 = c.windows_1254;
  }

  void operator()(Mesaj::Giris& g) {
    auto* d = acik<Pencere::Giris>();
    if (!d) return;
    if (!g.sonuc) {
      // Back from the browser: the window asks to be seen again.
      if (d->sosyal) {
        d->sosyal->iptal->store(true);
        d->sosyal.reset();
        kit.komut(Dikkat{false});
      }
      if (g.sonuc.error().empty()) {
        d->hata.reset();
      } else {
        d->hata = g.sonuc.error();
      }
      d->mesgul = false;
      return;
    }
    if (d->mesgul) {
      if (d->sosyal) kit.komut(Dikkat{false});
      a.pencere.reset();
    }
  }

  void operator()(Mesaj::KodGerekli& k) {
    auto* d = acik<Pencere::Giris>();
    if (!d) return;
    d->bilet = k.bilet;
    d->hata.reset();
    d->mesgul = false;
  }

  void operator()(Mesaj::KurulumGerekli& k) {
    auto* d = acik<Pencere::Giris>();
    if (!d) return;
    d->bilet = k.bilet;
    d->kurulum.emplace(k.gizli, k.adres);
    d->hata.reset();
    d->mesgul = false;
  }

  void operator()(Mesaj::HesapAcildi& h) {
    auto* d = acik<Pencere::Giris>();
    if (!d) return;
    d->mesgul = false;
    if (h.hata) {
      d->hata = *h.hata;
    } else {
      d->hesap_acildi = true;
    }
  }

  void operator()(Mesaj::TakmaAd& t) {
    auto* d = acik<Pencere::TakmaAd>();
    if (!d) return;
    d->form.mesgul = false;
    if (!t.sonuc) {
      d->form.hata = t.sonuc.error();
      return;
    }
    const std::optional<std::string>& yeni = *t.sonuc;
    if (a.host && a.host->takma_ad) {
      std::lock_guard kilit(a.host->takma_ad->kilit);
      a.host->takma_ad->ad = yeni;
    }
    std::error_code ec;
    if (yeni) {
      (void)cekirdek::disk::atomik_yaz(numara::takma_ad_dosyasi(), *yeni, 0600);
    } else {
      std::filesystem::remove(numara::takma_ad_dosyasi(), ec);
    }
    a.pencere.reset();
    a.bilgi_goster(yeni ? fmt::format("Takma ad: {}", *yeni) : std::string("Takma ad kaldırıldı"));
  }

  void operator()(Mesaj::Hizmet& h) {
    if (h.hata && a.pencere) a.pencere->hata(*h.hata);
  }

  void operator()(Mesaj::PaylasimKisileri& p) {
    auto* d = acik<Pencere::Paylasim>();
    if (!d || d->numara != p.numara) return;
    if (p.sonuc) {
      d->kisiler = *p.sonuc;
      return;
    }
    d->kisiler.emplace();
    if (!d->mesaj && !d->kalici_sifre) d->mesaj.emplace(p.sonuc.error(), true);
  }

  void operator()(Mesaj::PaylasimSonucu& p) {
    auto* d = acik<Pencere::Paylasim>();
    if (!d || d->numara != p.numara) return;
    d->mesgul = false;
    const bool hata_mi = !p.sonuc;
    const std::string& metin = hata_mi ? p.sonuc.error() : *p.sonuc;
    if (hata_mi && p.kalici_sifre_gerekli) {
      d->sifre_alani = true;
      d->kalici_sifre = std::string();
    }
    d->mesaj.emplace(metin, hata_mi);
  }

  // The window's own: no dialog waits for these (the branch and MDM dialogs are
  // filled by `mesaj_uygula`, which owns their lists).
  void operator()(Mesaj::Host&) {}
  void operator()(Mesaj::YerelAg&) {}
  void operator()(Mesaj::Baglandi&) {}
  void operator()(Mesaj::KaliciKullanildi&) {}
  void operator()(Mesaj::OturumBitti&) {}
  void operator()(Mesaj::Defter&) {}
  void operator()(Mesaj::Kisiler&) {}
  void operator()(Mesaj::Mdm&) {}
  void operator()(Mesaj::OnayIstegi&) {}
  void operator()(Mesaj::OnayGeriAlindi&) {}
  void operator()(Mesaj::GuncellemeVar&) {}
  void operator()(Mesaj::ElleDenetimSonucu&) {}
  void operator()(Mesaj::GuncellemeIlerleme&) {}
  void operator()(Mesaj::Durumlar&) {}
  void operator()(Mesaj::Bilgisayarlarim&) {}
  void operator()(Mesaj::OneGel&) {}
};

}  // namespace

void Arayuz::pencereye_ilet(Mesaj& m, Kit& kit) {
  std::visit(PencereIleticisi{*this, kit}, static_cast<Mesaj::variant&>(m));
}

void Arayuz::paylasim_ac(std::string ad, std::uint32_t no, std::optional<std::string> kalici_sifre,
                         std::optional<std::uint32_t> sure_dk, bool kisileri_yukle) {
  pencereler::Pencere::Paylasim p;
  p.ad = std::move(ad);
  p.numara = no;
  p.kalici_sifre = std::move(kalici_sifre);
  p.sure_dk = sure_dk;
  p.yalniz_firma_ici = bilgisayarlarim && bilgisayarlarim->yalniz_firma_ici;
  if (!kisileri_yukle) p.kisiler.emplace();
  pencere = std::move(p);
  if (kisileri_yukle) paylasim_kisilerini_yukle(no);
}

}  // namespace pelovard::arayuz
