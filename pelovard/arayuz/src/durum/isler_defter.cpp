// Jobs of the company book and of sharing. A book job holds the one shared client's
// lock from its first request to its answer, so book jobs run one at a time and their
// answers arrive in the order they won the lock; a failed operation is answered with
// its error and the service is not asked for the book again.
#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"

namespace pelovard::arayuz {

namespace {

// The book after an operation, or the operation's error text.
Ya<defter::Defter> defter_isi_calistir(defter::Istemci& ist, const Arayuz::DefterIslemi& islem) {
  if (!ist.ham) {
    auto ilk = ist.yukle();
    if (!ilk) return std::unexpected(ilk.error().mesaj);
    if (auto r = islem(ist); !r) return std::unexpected(r.error().mesaj);
    return ist.ac();
  }
  if (auto r = islem(ist); !r) return std::unexpected(r.error().mesaj);
  auto d = ist.yukle();
  if (!d) return std::unexpected(d.error().mesaj);
  return std::move(*d);
}

}  // namespace

void Arayuz::defter_isi(DefterIslemi islem, std::uint64_t is) {
  if (!defter_istemcisi) return;
  defter_mesgul = true;
  isler_->baslat_kendi(
      [istemci = defter_istemcisi, islem = std::move(islem), is](const Isler::Gonder& gonder) {
        std::lock_guard kilit(istemci->kilit);
        gonder(Mesaj::Defter{defter_isi_calistir(istemci->istemci, islem), is});
      },
      [is](std::string e) { return Mesaj{Mesaj::Defter{std::unexpected(std::move(e)), is}}; });
}

void Arayuz::paylasim_isi(std::uint32_t pc, std::string basari, PaylasimIslemi islem) {
  const auto anahtar = acik;
  const std::uint32_t numara_ = pc;
  isler_->baslat(
      [numara = numara_, basari = std::move(basari), islem = std::move(islem), anahtar]() -> Mesaj {
        // Without this computer's identity no device call is made.
        if (!anahtar) return Mesaj::PaylasimSonucu{numara, std::unexpected(std::string(kimlik_yok_metni))};
        if (auto r = islem(*anahtar); !r) {
          using S = cekirdek::OturumSonu;
          const bool kalici = r.error().son == S::SifreGerekli || r.error().son == S::SifreYanlis;
          return Mesaj::PaylasimSonucu{numara, std::unexpected(r.error().mesaj), kalici};
        }
        return Mesaj::PaylasimSonucu{numara, basari};
      },
      [numara = numara_](std::string e) {
        return Mesaj{Mesaj::PaylasimSonucu{numara, std::unexpected(std::move(e))}};
      });
}

void Arayuz::defteri_ac() {
  std::optional<defter::Istemci> ist;
  if (acik) ist = defter::Istemci::yeni(*acik);
  if (!ist) {
    defter_istemcisi.reset();
    defter.reset();
    return;
  }
  defter_istemcisi = std::make_shared<DefterIstemcisi>();
  defter_istemcisi->istemci = std::move(*ist);
  defter_isi([](defter::Istemci&) -> cekirdek::Sonuc<void> { return {}; });
}

void Arayuz::kayit_kaydet(std::optional<std::string> id, std::optional<std::string> grup, defter::KayitIcerik icerik) {
  defter_isi([id = std::move(id), grup = std::move(grup), icerik = std::move(icerik)](defter::Istemci& i) {
    return i.kayit_kaydet(id, grup, icerik);
  });
}

void Arayuz::sifreyi_kaydet(std::string adres, std::string ad, std::string sifre) {
  defter_isi([adres = std::move(adres), ad = std::move(ad),
              sifre = std::move(sifre)](defter::Istemci& i) -> cekirdek::Sonuc<void> {
    auto r = i.sifre_kaydet(adres, ad, sifre);
    if (!r) return cekirdek::hata(r.error());
    return {};
  });
}

}  // namespace pelovard::arayuz
