// Small drawing helpers shared by the address-book page's painters (one translation
// unit each); internal to the page.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/tema.hpp"
#include "temel/satir.hpp"

namespace pelovard::arayuz::defter_sayfasi::ic {

// An entry's online state as the page draws it: 0 offline, 1 online, 2 unknown.
inline std::uint8_t durum(const Arayuz& a, const defter::KayitIcerik& k) {
  const std::optional<bool> d = a.durum(k);
  return !d ? 2 : *d ? 1 : 0;
}

// Book and service text as the window shows it.
inline std::string gor(std::string_view s) {
  return gorunur_metin(s);
}

// Text at a point, vertically centred on `orta_y`, clipped on the right at `sag` (none:
// not clipped). Returns the text's size.
ImVec2 yazi_ortala(ImDrawList* boya, const tema::ZenginYazi& y, float x, float orta_y, Renk renk,
                   std::optional<float> sag = std::nullopt, float sol_sinir = -1e30f);
// Text laid out as an item, horizontally centred in the current line of width `en`.
void ortali(const tema::ZenginYazi& y, Renk renk, float en);
// A tooltip of plain text (never a format).
void ipucu(std::string_view metin);
// A turning arc of the given size, as an item.
void donen(float boyut, Renk renk);
// A masked single-line field bound to `s`; true when it lost the focus in this frame
// with an Enter press.
bool sifre_alani(const char* kimlik, std::string& s, const char* ipucu_metni, float en, ImVec2 pay);
// The text colour of a tag colour in the current theme.
Renk etiket_yazisi(defter::Renk renk, bool koyu);
// True while the last copy had this key and less than 1.5 s have passed (also when
// the clock reads earlier than the copy).
bool kopyalandi_mi(const Arayuz& a, std::string_view anahtar);

// A menu opened with `ImGui::OpenPopup(kimlik)`, at least `en_az` wide, laid out with
// the window's item spacing whatever the list it opens from uses (rows and sidebar
// items sit without gaps); true while open, and then `menu_bitir` ends it.
bool menu_ac(const char* kimlik, float en_az = 0);
void menu_bitir();

// The current panel's 1-pixel separator along its right (`sag`) or left edge, over its
// whole height: drawn outside the panel's clip rectangle, which its padding narrows.
void kenar_cizgisi(Renk renk, bool sag);

// A framed block: fill and 1-px stroke behind content that starts `pay` inside and is
// `en` wide (content width). `bitir` paints the frame and leaves the cursor below it.
class Cerceve {
 public:
  Cerceve(float en, ImVec4 pay, Renk dolgu, std::optional<Renk> cizgi, float yaricap);
  ~Cerceve();
  Cerceve(const Cerceve&) = delete;
  Cerceve& operator=(const Cerceve&) = delete;
  float icerik_eni() const { return en_; }

 private:
  ImVec2 p0_;
  float en_;
  ImVec4 pay_;  // left, top, right, bottom
  Renk dolgu_;
  std::optional<Renk> cizgi_;
  float yaricap_;
  ImDrawListSplitter bolucu_;
};

}  // namespace pelovard::arayuz::defter_sayfasi::ic
