// The modal dialogs of the main window: one variant per dialog with the dialog's own
// state. A payload owns everything it holds and refers to nothing in `Arayuz`, so closing
// a dialog (dropping the value) discards what the user typed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "defter/defter.hpp"
#include "hesap/paylasim.hpp"

namespace pelovard::arayuz {
class Arayuz;
}

namespace pelovard::arayuz::pencereler {

// The entry editor's form.
struct KayitForm {
  defter::KayitIcerik icerik;
  std::string port;  // the port field's text; replaces icerik.port when saved
  std::string sifre;
  std::string yeni_etiket;
  std::optional<std::string> id;       // none for a new entry
  std::optional<std::string> grup_id;  // none: "Şubesiz"
  std::optional<std::string> hata;
  bool mesgul = false;

  static KayitForm yeni(std::optional<std::string> grup_id, std::optional<defter::KayitIcerik> icerik);
  static KayitForm duzenle(const defter::Kayit& kayit);
};

// The alias dialog's form.
struct TakmaAdForm {
  std::string ad;  // the part before "@" being edited
  std::optional<std::string> mevcut;
  std::optional<std::string> hata;
  bool mesgul = false;

  static TakmaAdForm yeni(std::optional<std::string> mevcut);
};

// A book import: the rows to add, each with its branch name (empty: no branch).
using Aday = std::pair<std::string, defter::KayitIcerik>;

struct CsvForm {
  std::string yol;  // the chosen file as displayed; empty before one is chosen
  std::vector<Aday> satirlar;
  std::optional<std::string> hata;
  bool mesgul = false;
  bool okunuyor = false;  // the file is being read on a job (`Mesaj::Csv` ends it)
  bool windows_1254 = false;  // the file was read as Windows-1254 (the preview says so)

  // The form for a file whose reading has started on a job of `a`.
  static CsvForm okunacak(Arayuz& a, const std::string& yol);
};

struct SilinecekTurleri {
  struct Kayit {
    std::string id;
    std::string ad;
  };
  struct Sube {
    std::string id;
    std::string ad;
    bool ozel = false;
  };
};
struct Silinecek : SilinecekTurleri, std::variant<SilinecekTurleri::Kayit, SilinecekTurleri::Sube> {
  using variant::variant;
};

// A sign-in through the browser: the address opened, the provider's name and the flag
// that cancels the wait.
struct SosyalGiris {
  std::string adres;
  std::string saglayici;
  std::shared_ptr<std::atomic<bool>> iptal = std::make_shared<std::atomic<bool>>(false);
};

struct PencereTurleri {
  struct SifreliBaglan {
    std::string hedef;
    std::string sifre;
    std::optional<std::string> ad;
    bool kaydet = true;  // "Şifreyi kaydet"
    bool odak = true;    // focus the password field on the next frame
    // Why nothing could keep the password (no book vault open, no key store): the box
    // is then off and greyed, with this under it.
    std::optional<std::string> kaydedilemez;
  };
  struct Giris {
    std::string eposta, sifre, kod, ad;
    std::optional<std::string> bilet, hata;
    std::optional<std::pair<std::string, std::string>> kurulum;
    std::optional<SosyalGiris> sosyal;
    bool mesgul = false, hesap_ac = false, hesap_acildi = false;
  };
  struct KaliciSifre {
    std::string sifre, tekrar;
    std::optional<std::string> hata;
    bool bekliyor = false;
  };
  struct Kayit {
    KayitForm form;
  };
  struct Sube {
    struct Kisi {
      std::string id;
      std::string metin;
      bool ben = false;
      bool secili = false;
    };
    std::string ad, sifre, sifre_tekrar;
    std::optional<std::string> grup_id;
    std::optional<std::vector<Kisi>> kisiler;
    std::optional<std::string> hata;
    bool ozel = false, mesgul = false;
  };
  struct KasaSifresi {
    std::string sifre, sifre_tekrar;
    std::optional<std::string> hata;
    bool mesgul = false;
  };
  struct TakmaAd {
    TakmaAdForm form;
  };
  struct Csv {
    CsvForm form;
  };
  struct Mdm {
    std::vector<Aday> adaylar;
    std::optional<std::string> hata;
    std::size_t toplam = 0;
    bool yukleniyor = false, mesgul = false;
  };
  struct Etiketler {
    std::vector<defter::Etiket> etiketler;
    std::string yeni;
    std::optional<std::string> hata;
    defter::Renk renk = defter::Renk::Mavi;
    bool mesgul = false;
  };
  struct NumaraYenile {};
  struct Sil {
    Silinecek silinecek;
  };
  struct Gozetimsiz {
    std::optional<std::string> hata;
    bool kurulu = false, mesgul = false;
  };
  struct GorunenAd {
    std::string ad;
    std::optional<std::string> hata;  // a failed write, shown; the dialog stays open
  };
  struct BaglantiIstegi {
    std::string metin;
    std::chrono::steady_clock::time_point baslangic;
    std::uint64_t id = 0;
  };
  struct Paylasim {
    std::string ad, eposta;
    std::optional<std::vector<hesap::paylasim::Kisi>> kisiler;
    std::optional<std::pair<std::string, bool>> mesaj;  // text, is an error
    std::optional<std::string> kalici_sifre;
    std::optional<std::uint32_t> sure_dk;
    std::uint32_t numara = 0;
    bool yalniz_izleme = false, sor = false, mesgul = false, yalniz_firma_ici = false, sifre_alani = false;
  };
};

struct Pencere
    : PencereTurleri,
      std::variant<PencereTurleri::SifreliBaglan, PencereTurleri::Giris, PencereTurleri::KaliciSifre,
                   PencereTurleri::Kayit, PencereTurleri::Sube, PencereTurleri::KasaSifresi, PencereTurleri::TakmaAd,
                   PencereTurleri::Csv, PencereTurleri::Mdm, PencereTurleri::Etiketler, PencereTurleri::NumaraYenile,
                   PencereTurleri::Sil, PencereTurleri::Gozetimsiz, PencereTurleri::GorunenAd,
                   PencereTurleri::BaglantiIstegi, PencereTurleri::Paylasim> {
  using variant::variant;

  // A worker's error for the open dialog: dialogs with an error field show it and stop
  // being busy; the others drop it.
  void hata(std::string metin);
  // While busy a dialog keeps its spinner and does not close on Escape or a click
  // outside; deleting always counts as busy.
  bool mesgul() const;

  // The book job this dialog started and waits for (0: none). Only that job's result
  // closes the dialog or reaches its error line; a new dialog starts with none.
  std::uint64_t is = 0;
};

using SifreliBaglan = Pencere::SifreliBaglan;
using BaglantiIstegi = Pencere::BaglantiIstegi;

}  // namespace pelovard::arayuz::pencereler
