// The look of the main window: the theme preference ("tema.txt"), the frame palette
// `Renkler`, the light and dark looks installed into ImGui, the fonts, and the shared
// painters (buttons, chips, tag pills, icons, bold text, initials).
//
// GUI thread only. Painters draw text only as text (never as a printf format) and take
// their widget ids from stable keys the caller gives, never from the text they show.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "arayuz/kit/kit.hpp"
#include "arayuz/kit/renk.hpp"

namespace pelovard::arayuz {

// The frame palette: 23 opaque colours and the dark flag, rebuilt every frame.
struct Renkler {
  Renk zemin, yuzey, yuzey2, alan, kenar, ayrac_rengi, yazi, yazi2, soluk, vurgu, vurgu_zemin, yesil, pasif, kirmizi,
      amber, kutu_zemin, eslesme_zemin, yan_zemin, baglanti_rengi, koyu_kart, koyu_kart_kenar, koyu_kart_soluk,
      koyu_kart_yesil;
  bool koyu = false;

  static Renkler yap(bool koyu);
};

namespace tema {

inline constexpr std::string_view tema_dosyasi = "tema.txt";

// Reads "tema.txt" in the data folder: exactly "koyu" or "acik" after trimming
// Unicode white space; anything else, or no readable file, is the system preference.
Tercih tercih_oku(const std::filesystem::path& veri_klasoru);
// Writes the word (no line break, replacing the file; a failed write is ignored) and
// sets the preference of the window at once.
void tercih_yaz(Kit& kit, const std::filesystem::path& veri_klasoru, Tercih tercih);
// The word a preference is stored as.
std::string_view tercih_sozcugu(Tercih tercih);

// Installs the light and the dark look with the spacing and text styles.
void gorunum(Kit& kit);
// Registers the three faces (with DejaVu behind each) and sets the body font.
void yazi_tipleri(Kit& kit);

// Start-up of the main window, in this order: fonts, looks, then the stored
// preference becomes the window's. The quick-support window installs fonts and looks
// only and follows the system.
void ana_pencere_baslangici(Kit& kit, const std::filesystem::path& veri_klasoru);
void destek_baslangici(Kit& kit);
// Sample-data mode may show the other theme without storing it: the theme "acik" or
// "koyu" of `PELOVARD_TEMA` when `PELOVARD_ORNEK` is set; otherwise nothing.
std::optional<Tercih> ornek_tercihi(const std::optional<std::string>& ornek, const std::optional<std::string>& tema);

// Text in a family at a size: `kalin` is the bold text of the whole interface.
struct ZenginYazi {
  std::string_view metin;
  Aile aile = Aile::Duz;
  float boyut = YaziKaydi::govde;
};
inline ZenginYazi kalin(std::string_view metin, float boyut) { return {metin, Aile::Kalin, boyut}; }
inline ZenginYazi duz(std::string_view metin, float boyut) { return {metin, Aile::Duz, boyut}; }

// Size of the text as laid out.
ImVec2 olc(const ZenginYazi& y);
// Paints text at a position (no layout); the text is taken literally.
void yazi_boya(ImDrawList* boya, const ZenginYazi& y, ImVec2 konum, Renk renk);
// Lays the text out as an item of the current window.
void yaz(const ZenginYazi& y, Renk renk);
// The text cut at a character boundary with "…" so that it is at most `en` wide (the
// whole text when it fits; "…" alone, or nothing, when even that is too wide).
std::string kisalt(const ZenginYazi& y, float en);

// Wrapped text. Lines break at spaces to fit `en` (a word longer than the line breaks
// where it must) and at line breaks, and follow each other at the font's row height
// (ascender to descender), not at its nominal size, which would let the accents and
// cedillas of one line touch the next. Recorded whole at its top left.
float satir_araligi(const ZenginYazi& y);
ImVec2 sarili_olc(const ZenginYazi& y, float en);
void sarili_boya(ImDrawList* boya, const ZenginYazi& y, ImVec2 konum, Renk renk, float en);
// Lays the wrapped text out as one item of width `en`.
void sarili_ciz(const ZenginYazi& y, Renk renk, float en);
// The top of a one-line text whose letters look centred on `orta`: the band from the
// capital letters' top to the baseline is centred, not the line box, which holds the
// descenders and the font's spacing above and would put the letters low.
float orta_ust(const ZenginYazi& y, float orta);

// What ImGui 1.86 has no setting for, drawn by the painters with the theme's values:
// the pop-up and menu shadow, the hovered and selection borders, the link colour.
struct Golge {
  ImVec2 kayma{0, 8};
  float bulaniklik = 24;
  Renk renk;  // black, alpha 40 (light) or 140 (dark)
};
Golge golge(const Renkler& r);
Renk uzerinde_kenar(const Renkler& r);  // vurgu × 0.6
Renk secim_kenari(const Renkler& r);    // vurgu
Renk kopru_rengi(const Renkler& r);     // vurgu
// Paints the shadow of a panel (its rectangle and corner radius) behind where the
// panel will be drawn.
void golge_ciz(ImDrawList* boya, const Renkler& r, ImVec2 sol_ust, ImVec2 sag_alt, float yaricap);
// The shadows of this frame's pop-ups and menus (dialogs have none), each painted on
// the window beneath it. Called once at the end of the frame's drawing.
void acilir_golgeleri(const Renkler& r);
// Crisp 1-pixel lines. A stroke centred on a pixel edge covers two pixels at half
// strength; these snap to whole pixels and fill exactly one row, one column, or the
// outermost ring of pixels of a rectangle, whatever fractions the layout left.
// A horizontal line filling the pixel row whose top edge is `y` (rounded), from `x0`
// to `x1`.
void yatay_cizgi(ImDrawList* boya, float x0, float x1, float y, Renk renk);
// A vertical line filling the pixel column that starts at `x` (rounded), from `y0` to `y1`.
void dikey_cizgi(ImDrawList* boya, float x, float y0, float y1, Renk renk);
// A border of `kalinlik` whole pixels lying inside the rectangle [sol_ust, sag_alt)
// (corners rounded to whole pixels), with rounded corners of `yaricap`.
void kenar_ciz(ImDrawList* boya, ImVec2 sol_ust, ImVec2 sag_alt, Renk renk, float yaricap = 0, int kalinlik = 1);
// The rectangle with its corners on whole pixels, as `kenar_ciz` draws it: a fill
// under such a border meets it without a fraction of a pixel beyond it.
ImVec2 piksele(ImVec2 nokta);

// Over the last item: its border when it is active (pressed, or a field being edited:
// the selection border) or hovered.
void son_oge_kenari(const Renkler& r, float yaricap = 7);

// A widget's answer for this frame.
struct Yanit {
  bool tiklandi = false;
  bool uzerinde = false;
  bool basili = false;
  ImVec2 sol_ust, sag_alt;
};

// A button described by a painter; the caller adds it where it wants it.
struct Dugme {
  enum class Kenar : std::uint8_t { Tema, Sabit, Yok };
  ZenginYazi yazi;
  Renk yazi_rengi;
  std::optional<Renk> dolgu;  // none: no background
  Kenar kenar = Kenar::Tema;
  float yaricap = 7;
  // Border when idle, hovered and pressed (Tema), or always the first (Sabit).
  std::array<Renk, 3> kenarlar{};
  ImVec2 en_az{0, 0};
  ImVec2 pay{12, 6};  // padding around the caption
  bool el_imleci = false;
  bool etkin = true;
  float sabit_en = 0;  // 0: from the caption

  Dugme& etkinlik(bool e) {
    etkin = e;
    return *this;
  }
  Dugme& genislik(float en) {
    sabit_en = en;
    return *this;
  }
  ImVec2 boyut() const;
  // Adds the button to the current window under the stable key `anahtar`.
  Yanit ekle(std::string_view anahtar) const;
};

Dugme ana_dugme(const Renkler& r, std::string_view yazi);
Dugme ikinci_dugme(const Renkler& r, std::string_view yazi);
Dugme kucuk_dugme(const Renkler& r, std::string_view yazi);
Dugme noktali_dugme(const Renkler& r, bool acik);
Dugme baglanti_dugmesi(Renk renk, std::string_view yazi);
// A text link in the link colour, underlined while hovered.
Yanit kopru(const Renkler& r, std::string_view anahtar, std::string_view yazi, float boyut = 12.0f);

// A selectable chip in the current layout: text 12, height 26, width text + 22 (+ 13
// with a dot).
Yanit cip(const Renkler& r, std::string_view anahtar, std::string_view yazi, bool secili,
          std::optional<Renk> nokta = std::nullopt);

// Tag colours of the address book.
enum class EtiketRengi : std::uint8_t { Mavi, Yesil, Sari, Kirmizi, Mor, Gri };
struct EtiketRenkleri {
  Renk yazi, dolgu;
};
EtiketRenkleri etiket_renkleri(EtiketRengi renk, bool koyu);
// Paints one tag pill with its left edge at x and its centre at y; returns its width.
float etiket_ciz(ImDrawList* boya, const Renkler& r, std::string_view yazi, EtiketRengi renk, float x, float y);

enum class Simge : std::uint8_t { Yildiz, YildizCizgi, Saat, Arama, UcNokta };
// Paints the icon centred at (x, y).
void simge(ImDrawList* boya, Simge tur, Renk renk, float x, float y, float boyut);
// Stroke width of the outline icons at a size (1.5 × max(size / 16, 0.9)).
float simge_cizgi_eni(float boyut);

// Initials of a name: the first characters of its first two words, upper-cased by
// the language-independent Unicode mapping.
std::string bas_harfler(std::string_view ad);

}  // namespace tema
}  // namespace pelovard::arayuz
