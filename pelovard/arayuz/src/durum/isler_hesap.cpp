// Jobs of the account, the background service and updates, the number renewal and
// the online state of a book entry. Every job answers with exactly one message; the
// periodic update check is the one long-lived thread, told to stop when the window goes.

#include <chrono>

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "arayuz/durum/arayuz.hpp"
#include "cekirdek/sabitler.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/numara.hpp"
#include "temel/sistem.hpp"

namespace pelovard::arayuz {

namespace asio = boost::asio;

namespace {

constexpr auto denetim_araligi = std::chrono::hours(6);
constexpr auto ilerleme_araligi = std::chrono::milliseconds(500);
constexpr int ilerleme_sayisi = 600;

std::optional<guncelleme::Surum> yeniyse(guncelleme::Surum s) {
  if (!guncelleme::yeni_mi(s, cekirdek::sabitler::yapi_numarasi)) return std::nullopt;
  return s;
}

// Repaints while a download runs, so that its progress moves without input.
asio::awaitable<void> ilerleme_tiktak(std::shared_ptr<Yenileyici> y) {
  asio::steady_timer saat(co_await asio::this_coro::executor);
  for (int i = 0; i < ilerleme_sayisi; ++i) {
    saat.expires_after(ilerleme_araligi);
    co_await saat.async_wait(asio::use_awaitable);
    if (y) y->iste();
  }
}

}  // namespace

// ---------------------------------------------------------------- book client jobs

void Arayuz::takma_ad_ver(std::optional<std::string> ad) {
  if (!defter_istemcisi) return;
  const std::uint32_t n = numara.value_or(0);
  isler_->baslat_kendi(
      [istemci = defter_istemcisi, ad = std::move(ad), n](const Isler::Gonder& gonder) {
        std::lock_guard kilit(istemci->kilit);
        Ya<std::optional<std::string>> sonuc;
        if (!ad) {
          if (auto r = istemci->istemci.json("DELETE", "ad"); !r) sonuc = std::unexpected(r.error().mesaj);
        } else if (auto r = istemci->istemci.ad_ver(*ad, n); r) {
          sonuc = std::move(*r);
        } else {
          sonuc = std::unexpected(r.error().mesaj);
        }
        gonder(Mesaj::TakmaAd{std::move(sonuc)});
      },
      [](std::string e) { return Mesaj{Mesaj::TakmaAd{std::unexpected(std::move(e))}}; });
}

void Arayuz::kisileri_yukle() {
  if (!defter_istemcisi) return;
  isler_->baslat(
      [istemci = defter_istemcisi]() -> Mesaj {
        cekirdek::Sonuc<std::vector<defter::Kisi>> r;
        {
          std::lock_guard kilit(istemci->kilit);
          r = istemci->istemci.kisiler();
        }
        if (!r) return Mesaj::Kisiler{std::unexpected(r.error().mesaj)};
        std::vector<FirmaKisisi> v;
        for (auto& k : *r) v.push_back({std::move(k.id), std::move(k.ad), k.ben});
        return Mesaj::Kisiler{std::move(v)};
      },
      [](std::string e) { return Mesaj{Mesaj::Kisiler{std::unexpected(std::move(e))}}; });
}

void Arayuz::mdm_yukle() {
  if (!defter_istemcisi) return;
  isler_->baslat(
      [istemci = defter_istemcisi]() -> Mesaj {
        cekirdek::Sonuc<std::pair<std::vector<defter::CsvSatiri>, std::size_t>> r;
        {
          std::lock_guard kilit(istemci->kilit);
          r = istemci->istemci.mdm_bilgisayarlari();
        }
        if (!r) return Mesaj::Mdm{std::unexpected(r.error().mesaj)};
        return Mesaj::Mdm{std::pair(std::move(r->first), static_cast<std::uint32_t>(r->second))};
      },
      [](std::string e) { return Mesaj{Mesaj::Mdm{std::unexpected(std::move(e))}}; });
}

void Arayuz::numarayi_yenile() {
  // Sample mode never touches this computer's identity.
  if (ornek) return;
  if (defter_istemcisi) {
    std::lock_guard kilit(defter_istemcisi->kilit);
    (void)defter_istemcisi->istemci.json("DELETE", "ad");
  }
  // The files go and the program starts again once this window has closed the orderly
  // way (its host, sessions and jobs ended, the port free): the new process must not
  // meet anything of this one.
  numarayi_yenileyerek_ac();
  if (postaci_.yenileyici()) postaci_.yenileyici()->iste();
}

// ---------------------------------------------------------------- service

void Arayuz::hizmet_kur_kaldir(bool kur) {
  std::vector<std::string> args = kur ? std::vector<std::string>{"hizmet", "kur", "--veri", veri.string()}
                                      : std::vector<std::string>{"hizmet", "kaldir"};
  isler_->baslat(
      [args = std::move(args)]() -> Mesaj {
        if (auto r = sistem::yonetici_olarak_calistir_bekle(args); !r) return Mesaj::Hizmet{r.error().mesaj};
        return Mesaj::Hizmet{std::nullopt};
      },
      [](std::string e) { return Mesaj{Mesaj::Hizmet{std::move(e)}}; });
}

// ---------------------------------------------------------------- updates

void Arayuz::guncellemeleri_denetle() {
  if (std::holds_alternative<ElleDenetim::Denetleniyor>(elle_denetim) ||
      std::holds_alternative<Guncelleme::Indiriliyor>(guncelleme) ||
      std::holds_alternative<Guncelleme::Kuruluyor>(guncelleme)) {
    return;
  }
  elle_denetim = ElleDenetim::Denetleniyor{};
  isler_->baslat(
      []() -> Mesaj {
        auto r = guncelleme::sunucudaki();
        if (!r) return Mesaj::ElleDenetimSonucu{std::unexpected(r.error().mesaj)};
        return Mesaj::ElleDenetimSonucu{yeniyse(std::move(*r))};
      },
      [](std::string e) { return Mesaj{Mesaj::ElleDenetimSonucu{std::unexpected(std::move(e))}}; });
}

void Arayuz::guncelleme_denetle() {
  if (denetci_) return;
  denetci_ = std::make_shared<Denetci>();
  // Detached: it shares only its own state, and the window's end tells it to stop.
  std::thread([d = denetci_, p = postaci_]() mutable {
    for (;;) {
      // A failed check is silent; the next one is six hours later.
      if (auto r = guncelleme::sunucudaki()) p.gonder(Mesaj::GuncellemeVar{yeniyse(std::move(*r))});
      std::unique_lock k(d->m);
      if (d->cv.wait_for(k, denetim_araligi, [&d] { return d->dur; })) break;
    }
    std::lock_guard k(d->m);
    d->bitti = true;
    if (d->birakildi) Isler::birakilan_ekle(-1);
    d->cv.notify_all();
  }).detach();
}

void Arayuz::guncellemeyi_indir() {
  const auto* var = std::get_if<Guncelleme::Var>(&guncelleme);
  if (!var) return;
  guncelleme::Surum kayit = var->surum;
  auto alinan = std::make_shared<std::atomic<std::uint64_t>>(0);
  guncelleme = Guncelleme::Indiriliyor{kayit, alinan};
  isler_->baslat(
      [kayit, alinan, hucre = indirilen_, dur = durdur_]() -> Mesaj {
        auto r = guncelleme::indir(kayit, *alinan, dur.get());
        if (!r) return Mesaj::GuncellemeIlerleme{std::unexpected(r.error().mesaj)};
        {
          std::lock_guard k(hucre->m);
          hucre->kayit = r->kayit;
        }
        return Mesaj::GuncellemeIlerleme{r->yol};
      },
      [](std::string e) { return Mesaj{Mesaj::GuncellemeIlerleme{std::unexpected(std::move(e))}}; });
  if (gorevler_) gorevler_->baslat(ilerleme_tiktak(postaci_.yenileyici()));
}

void Arayuz::kurulumu_baslat(std::filesystem::path goruntu, std::optional<guncelleme::Surum> indirilen) {
  // The record the download was checked against (a newer one may have been published
  // meanwhile), else the one the download was started for.
  std::optional<guncelleme::Surum> kayit;
  {
    std::lock_guard k(indirilen_->m);
    kayit = std::exchange(indirilen_->kayit, std::nullopt);
  }
  if (!kayit) kayit = std::move(indirilen);
  isler_->baslat_kendi(
      [goruntu = std::move(goruntu), kayit = std::move(kayit)](const Isler::Gonder& gonder) {
        // The image is installed only against the record it was checked with.
        if (!kayit) {
          gonder(Mesaj::GuncellemeIlerleme{std::unexpected(std::string(guncelleme::tutmuyor_metni))});
          return;
        }
        // Returns only when it did not install (success ends the process).
        const cekirdek::Hata h = guncelleme::kur(goruntu, *kayit);
        gonder(Mesaj::GuncellemeIlerleme{std::unexpected(h.mesaj)});
      },
      [](std::string e) { return Mesaj{Mesaj::GuncellemeIlerleme{std::unexpected(std::move(e))}}; });
}

// ---------------------------------------------------------------- sharing lists

void Arayuz::bilgisayarlarimi_yukle() {
  if (!hesap || !acik || !hesap->kisisel(*acik)) {
    bilgisayarlarim.reset();
    return;
  }
  isler_->baslat(
      [anahtar = *acik]() -> Mesaj {
        auto r = hesap::paylasim::bilgisayarlarim(anahtar);
        if (!r) return Mesaj::Bilgisayarlarim{std::unexpected(r.error().mesaj)};
        return Mesaj::Bilgisayarlarim{std::move(*r)};
      },
      [](std::string e) { return Mesaj{Mesaj::Bilgisayarlarim{std::unexpected(std::move(e))}}; });
}

void Arayuz::paylasim_kisilerini_yukle(std::uint32_t n) {
  isler_->baslat(
      [anahtar = acik, n]() -> Mesaj {
        if (!anahtar) return Mesaj::PaylasimKisileri{n, std::unexpected(std::string(kimlik_yok_metni))};
        auto r = hesap::paylasim::kisiler(*anahtar, n);
        if (!r) return Mesaj::PaylasimKisileri{n, std::unexpected(r.error().mesaj)};
        return Mesaj::PaylasimKisileri{n, std::move(*r)};
      },
      [n](std::string e) {
        return Mesaj{Mesaj::PaylasimKisileri{n, std::unexpected(std::move(e))}};
      });
}

// ---------------------------------------------------------------- online state

std::optional<bool> Arayuz::durum(const defter::KayitIcerik& icerik) const {
  if (icerik.tur != defter::Tur::Vard) return std::nullopt;
  const auto n = cekirdek::kimlik::numara_coz(icerik.adres);
  if (!n) return std::nullopt;
  for (const auto& b : yerel_ag) {
    if (b.numara == *n) return true;
  }
  if (durumlar.empty()) return std::nullopt;
  if (const auto i = durumlar.find(*n); i != durumlar.end()) return i->second;
  return std::nullopt;
}

}  // namespace pelovard::arayuz
