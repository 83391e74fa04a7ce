// The one open modal dialog, drawn over the window, and the pieces every dialog body
// is made of (field caption, error line, button row, Enter test, text fields).
//
// GUI thread only. A body never waits on the network: it describes its book job
// (`DefterIsi`) and the window runs it; the result comes back as a worker message that
// reaches the dialog only if it is still the one that started the job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/durum/eylem.hpp"
#include "arayuz/kit/kit.hpp"
#include "arayuz/kit/tema.hpp"
#include "arayuz/pencereler/defter_isi.hpp"
#include "arayuz/pencereler/turler.hpp"
#include "cekirdek/hata.hpp"

namespace pelovard::arayuz {
class Arayuz;
}

namespace pelovard::arayuz::pencereler {

// Draws into the current window; painters read the state, edit their own fields and
// queue actions in `ey`.
void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey);

// What a dialog body works with in one frame: the state, the palette, the frame's close
// flag and actions, and the book job it started (set by `defter_isi`).
struct Kare {
  Arayuz& a;
  const Renkler& r;
  std::vector<Eylem>& ey;
  bool kapat = false;
  std::uint64_t is = 0;
  bool isi_birak = false;  // the dialog no longer waits for the job it started before

  // Starts the dialog's book job and remembers it as this dialog's.
  void defter_isi(DefterIsi is);
};

// The caption above a field: text 12 in `yazi2`.
void alan_basligi(const Renkler& r, std::string_view metin);
// The error line: text 12.5 in `renk`, wrapping at the content width; nothing without a
// text.
void hata(Renk renk, const std::optional<std::string>& metin);
// The button row: the primary button (a spinner while `mesgul`), "Vazgeç" to its left.
struct AltSonucu {
  bool ana = false;
  bool vazgec = false;
};
AltSonucu alt(const Renkler& r, std::string_view ana_yazi, bool etkin, bool mesgul);
// The Enter test for the last text field: it lost the keyboard focus in this frame and
// Enter was pressed in this frame.
bool girildi();

// A name as a dialog's title shows it: safe to draw and cut to 64 characters with "…",
// as everywhere else, so that a stored name of any length leaves the buttons on screen.
std::string baslik_adi(std::string_view ad);

// A wrapping label at the given width (<= 0: the rest of the row).
void sarili_yaz(const tema::ZenginYazi& y, Renk renk, float en);

// A single-line text field of a dialog. Characters outside the Basic Multilingual
// Plane (which this toolkit's 16-bit fields cannot hold) are carried through editing
// unchanged: see `alan.cpp`.
struct AlanAyari {
  float en = -1;  // -1: the rest of the row
  ImVec2 pay{10, 7};
  Aile aile = Aile::Duz;
  float boyut = YaziKaydi::govde;
  const char* ipucu = nullptr;
  bool gizli = false;  // masked
  std::size_t en_cok = 0;  // characters the field takes, typed or pasted (0: no limit)
};
// True when the text changed in this frame.
bool alan(std::string_view anahtar, std::string& metin, const AlanAyari& ayar);

// Code points outside the 16-bit range (and private-use ones, so that nothing is
// ambiguous) are shown to a field as private-use stand-ins from a table that only
// grows, and turned back after editing. None when the table is full.
std::optional<std::string> bmp_ye(std::string_view metin, std::vector<char32_t>& tablo);
std::string bmp_den(std::string_view metin, const std::vector<char32_t>& tablo);

// Unicode scalar values in a UTF-8 text (an invalid byte counts as one).
std::size_t karakter_sayisi(std::string_view metin);
// Any character other than Unicode white space.
bool bos_degil(std::string_view metin);
// Without Unicode white space at both ends.
std::string kirp(std::string_view metin);
// "+22" → 22; empty, out of range or not decimal → none.
std::optional<std::uint16_t> port_coz(std::string_view metin);

// ---- What the buttons do (pure, so that they are tested as tables)

// The entry as "Kaydet" sends it: name and address trimmed, the port parsed, the
// password only for the own protocol, no port or user name for it.
defter::KayitIcerik kaydedilecek(const KayitForm& f);
bool kaydedilebilir(const KayitForm& f);
// A branch password: at least 10 characters and the same twice.
bool sifre_gecerli(std::string_view sifre, std::string_view tekrar);
bool sube_kaydedilebilir(const Pencere::Sube& s);
// The job of the branch dialog's "Kaydet".
DefterIsi sube_isi(const Pencere::Sube& s);
// The tags "Kaydet" sends: those whose name is not blank, names as typed.
std::vector<defter::Etiket> kaydedilecek_etiketler(const std::vector<defter::Etiket>& etiketler);

// ---- Sign-in, sharing and this computer's dialogs

// A two-step code: exactly six ASCII digits, whatever else is typed around them.
bool kod_gecerli(std::string_view kod);
// The digits of a code, the only part the service is sent.
std::string kod_rakamlari(std::string_view kod);
bool giris_etkin(std::string_view eposta, std::string_view sifre);
// At least two characters of name once trimmed, and an e-mail with "@".
bool hesap_ac_etkin(std::string_view ad, std::string_view eposta);
// The page that renews a forgotten password at the account's web site `site` (which
// ends with "/"): the trimmed e-mail as its query when it has "@", percent-encoded.
std::string sifre_yenile_adresi(std::string_view site, std::string_view eposta);
// The account's web site: the account service's address without its "/api".
std::string hesap_sitesi();

// A QR code (error correction M, smallest version): modules per side and one byte
// per module, row by row, 1 for dark. None when the text does not fit.
struct QrKodu {
  int en = 0;
  std::vector<std::uint8_t> moduller;
};
std::optional<QrKodu> qr_kodu(std::string_view metin);
// The secret in groups of four characters joined by single spaces.
std::string dortlu_gruplar(std::string_view gizli);

// The share dialog: "Paylaş" needs an e-mail with "@" of at least 5 bytes trimmed and,
// when the computer must be linked first, a permanent password.
bool paylas_etkin(const Pencere::Paylasim& p, bool bagli);
// Linked: the number is one of the account's own computers.
bool bagli_mi(const Pencere::Paylasim& p, const std::optional<hesap::paylasim::Bilgisayarlarim>& b);
// A person's detail line: e-mail (when named), state, permission, approval, expiry.
std::string kisi_ayrintisi(const hesap::paylasim::Kisi& k);

// The permanent password: at least 8 characters.
bool kalici_etkin(std::string_view sifre);
// The alias: at least two bytes before "@" once trimmed.
bool takma_ad_etkin(std::string_view ad);
// The alias as sent: trimmed, lower case by the root Unicode mapping.
std::string takma_ad_gonderilecek(std::string_view ad);
// The display name field holds at most 60 characters.
inline constexpr std::size_t gorunen_ad_siniri = 60;
std::string ilk_karakterler(std::string_view metin, std::size_t n);
// Writes the trimmed name as the whole file, or deletes the file for a blank name.
cekirdek::Sonuc<void> gorunen_ad_kaydet(const std::filesystem::path& yol, std::string_view ad);

// The connection request: whole seconds left of 30 (never below 0).
inline constexpr double istek_suresi_sn = 30;
int kalan_saniye(double gecen_sn);
// The requester as the prompt names it: the name it chose, with control and
// bidirectional-formatting characters taken out, beside its authenticated number.
std::string istek_metni(std::string_view ad, std::uint32_t numara);

}  // namespace pelovard::arayuz::pencereler
