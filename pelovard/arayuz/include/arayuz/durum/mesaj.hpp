// What reaches the main window from other threads: one `Mesaj` per result, sent on the
// worker channel and applied at the start of the next frame in arrival order. Error
// texts inside messages are user texts made by the sender. The index of a variant is
// its place below.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "arayuz/kit/kit.hpp"
#include "cekirdek/asenkron.hpp"
#include "cekirdek/host_ayari.hpp"
#include "cekirdek/kesif.hpp"
#include "defter/defter.hpp"
#include "guncelleme/guncelleme.hpp"
#include "hesap/hesap.hpp"
#include "hesap/paylasim.hpp"

namespace pelovard::arayuz {

// A result, or the user text of its failure.
template <class T>
using Ya = std::expected<T, std::string>;

// A person of the company, for the branch dialog; `ben` is the signed-in user.
struct FirmaKisisi {
  std::string id;
  std::string ad;
  bool ben = false;
};

struct MesajTurleri {
  struct Host {
    cekirdek::oturum::HostOlayi olay;
  };
  struct YerelAg {
    std::vector<cekirdek::kesif::Bulunan> bulunanlar;
  };
  struct Baglandi {
    std::uint64_t id = 0;
    std::uint32_t numara = 0;
    std::string ad;
  };
  struct KaliciKullanildi {
    std::uint64_t id = 0;
  };
  struct OturumBitti {
    std::uint64_t id = 0;
    std::optional<std::string> metin;
    cekirdek::OturumSonu son = cekirdek::OturumSonu::Diger;  // the child's "@son" marker
  };
  struct Giris {
    Ya<std::optional<hesap::Hesap>> sonuc;
  };
  struct KodGerekli {
    std::string bilet;
  };
  struct KurulumGerekli {
    std::string bilet, gizli, adres;
  };
  struct HesapAcildi {
    std::optional<std::string> hata;
  };
  struct Defter {
    Ya<defter::Defter> sonuc;
    std::uint64_t is = 0;  // the job that sent it (`Pencere::is`); 0: no dialog waits
  };
  struct Kisiler {
    Ya<std::vector<FirmaKisisi>> sonuc;
  };
  struct Mdm {
    Ya<std::pair<std::vector<std::pair<std::string, defter::KayitIcerik>>, std::uint32_t>> sonuc;
  };
  struct Csv {  // a CSV file read for the import dialog
    std::string yol;
    Ya<std::vector<std::pair<std::string, defter::KayitIcerik>>> sonuc;
    bool windows_1254 = false;  // the bytes were not UTF-8 and were read as Windows-1254
  };
  struct Hizmet {
    std::optional<std::string> hata;
  };
  struct OnayIstegi {
    std::uint64_t id = 0;
    std::string metin;
  };
  struct OnayGeriAlindi {
    std::uint64_t id = 0;
  };
  struct GuncellemeVar {
    std::optional<guncelleme::Surum> surum;
  };
  struct ElleDenetimSonucu {
    Ya<std::optional<guncelleme::Surum>> sonuc;
  };
  struct GuncellemeIlerleme {
    Ya<std::filesystem::path> sonuc;
  };
  struct TakmaAd {
    Ya<std::optional<std::string>> sonuc;
  };
  struct Durumlar {
    std::map<std::uint32_t, bool> durumlar;
  };
  struct Bilgisayarlarim {
    Ya<hesap::paylasim::Bilgisayarlarim> sonuc;
  };
  struct PaylasimKisileri {
    std::uint32_t numara = 0;
    Ya<std::vector<hesap::paylasim::Kisi>> sonuc;
  };
  struct PaylasimSonucu {
    std::uint32_t numara = 0;
    Ya<std::string> sonuc;
    bool kalici_sifre_gerekli = false;  // refused for want of the right permanent password
  };
  // Another start of the program asked this window to come forward, with its target.
  struct OneGel {
    std::optional<std::string> hedef;
  };
};

struct Mesaj
    : MesajTurleri,
      std::variant<MesajTurleri::Host, MesajTurleri::YerelAg, MesajTurleri::Baglandi, MesajTurleri::KaliciKullanildi,
                   MesajTurleri::OturumBitti, MesajTurleri::Giris, MesajTurleri::KodGerekli,
                   MesajTurleri::KurulumGerekli, MesajTurleri::HesapAcildi, MesajTurleri::Defter, MesajTurleri::Kisiler,
                   MesajTurleri::Mdm, MesajTurleri::Hizmet, MesajTurleri::OnayIstegi, MesajTurleri::OnayGeriAlindi,
                   MesajTurleri::GuncellemeVar, MesajTurleri::ElleDenetimSonucu, MesajTurleri::GuncellemeIlerleme,
                   MesajTurleri::TakmaAd, MesajTurleri::Durumlar, MesajTurleri::Bilgisayarlarim,
                   MesajTurleri::PaylasimKisileri, MesajTurleri::PaylasimSonucu, MesajTurleri::Csv,
                   MesajTurleri::OneGel> {
  using variant::variant;
};

// A worker's way back to the window: the channel's sender and the repaint handle.
// Every send is followed by a repaint request; a send after the window is gone is
// dropped. Copies are independent senders; any thread.
class Postaci {
 public:
  Postaci(cekirdek::asenkron::Gonderici<Mesaj> gonderici, std::shared_ptr<Yenileyici> yenileyici)
      : gonderici_(std::move(gonderici)), yenileyici_(std::move(yenileyici)) {}
  void gonder(Mesaj m) {
    (void)gonderici_.dene(std::move(m));
    if (yenileyici_) yenileyici_->iste();
  }
  const std::shared_ptr<Yenileyici>& yenileyici() const { return yenileyici_; }

 private:
  cekirdek::asenkron::Gonderici<Mesaj> gonderici_;
  std::shared_ptr<Yenileyici> yenileyici_;
};

}  // namespace pelovard::arayuz
