// The one open modal dialog, drawn over the window, and the pieces every dialog body
// is made of (field caption, error line, button row, Enter test, text fields).
//
// GUI thread only. A body never waits on the network: it describes its book job
// (`DefterIsi`) and the window runs it; the result comes back as a worker message that
// reaches the dialog only if it is still the one that started the job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/durum/eylem.hpp"
#include "arayuz/kit/kit.hpp"
#include "arayuz/kit/tema.hpp"
#include "arayuz/pencereler/defter_isi.hpp"
#include "arayuz/pencereler/turler.hpp"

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

}  // namespace pelovard::arayuz::pencereler
