// Small drawing pieces the pages and views share: a framed area whose background is
// painted under content laid out first, a spinner, a soft shadow, texts anchored at a
// point, and the safe form of a name that came from another computer.
//
// GUI thread only.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "arayuz/kit/tema.hpp"

namespace pelovard::arayuz::gorunumler {

struct Pay {
  float sol = 0, sag = 0, ust = 0, alt = 0;
};

// Narrows the current window's content region to [sol, sol + en) in screen x while it
// lives, so that items asking for the available width get the column's. The cursor
// moves to `sol` on the current line.
class Sutun {
 public:
  Sutun(float sol, float en);
  ~Sutun();
  Sutun(const Sutun&) = delete;
  Sutun& operator=(const Sutun&) = delete;

 private:
  float eski_icerik_, eski_is_, girinti_;
};

// A frame with inner margins around the items laid out while it lives. The content
// goes into its own draw channel, so the fill and stroke can be painted under it once
// its height is known. The frame spans `en` (0: the whole available width) and at least
// `en_az_boy` with the margins; the layout continues below it.
class Cerceve {
 public:
  Cerceve(Pay pay, std::optional<Renk> dolgu, std::optional<Renk> cizgi = std::nullopt, float yaricap = 0, float en = 0,
          float en_az_boy = 0);
  ~Cerceve();
  Cerceve(const Cerceve&) = delete;
  Cerceve& operator=(const Cerceve&) = delete;

  // The content's width (the frame's less the margins).
  float ic_en() const { return ic_en_; }
  ImVec2 sol_ust() const { return p0_; }

 private:
  ImDrawListSplitter bolucu_;
  ImDrawList* boya_;
  Pay pay_;
  std::optional<Renk> dolgu_, cizgi_;
  float yaricap_, en_, en_az_boy_, ic_en_;
  ImVec2 p0_;
  std::optional<Sutun> sutun_;
};

// Text with extra space after every character (letter spacing), laid out as an item.
void aralikli_yaz(const tema::ZenginYazi& y, float aralik, Renk renk);
ImVec2 aralikli_olc(const tema::ZenginYazi& y, float aralik);

// Extra vertical space before the next item, on top of the item spacing.
inline void bosluk(float s) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + s);
}

// A turning arc of the given size (diameter) at the cursor, laid out as an item; asks
// for the next frame so that it keeps turning.
void donen(Renk renk, float boyut);
// The same painted around a centre.
void donen_boya(ImDrawList* boya, ImVec2 merkez, float boyut, Renk renk);
// The same at a moment of the frame clock.
void donen_boya(ImDrawList* boya, ImVec2 merkez, float boyut, Renk renk, double saat);
// The spinner as a live region of the kit: redrawn alone between the window's frames.
void donen_canli(ImVec2 merkez, float boyut, Renk renk);

// A blurred shadow of a rounded rectangle, stacked rings of falling alpha; drawn
// outside the window's clip rectangle.
void golge(ImDrawList* boya, ImVec2 a, ImVec2 b, float yaricap, ImVec2 kayma, float bulanik, Renk renk);

// Text anchored at a point: `yatay` 0 left, 0.5 centre, 1 right; vertically centred.
void yazi_yerlestir(ImDrawList* boya, const tema::ZenginYazi& y, ImVec2 nokta, float yatay, Renk renk);

// Trimmed of Unicode white space at both ends (bad bytes are not white space).
std::string_view kirp(std::string_view metin);

// Upper case by the Unicode default mapping (section headers).
std::string buyuk(std::string_view metin);

// Names from the local network, the shared address book or a connected peer, made safe
// to draw: control characters, line and paragraph separators and the bidirectional
// embedding, override and isolate marks are dropped, bad UTF-8 becomes U+FFFD, and more
// than `ad_siniri` characters are cut to that many with "…".
inline constexpr std::size_t ad_siniri = 64;
std::string guvenli_ad(std::string_view metin, std::size_t sinir = ad_siniri);

}  // namespace pelovard::arayuz::gorunumler
