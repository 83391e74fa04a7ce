// The shared painters: buttons, chips, tag pills, icons and initials.
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <string>

#include "arayuz/kit/tema.hpp"

namespace pelovard::arayuz::tema {

namespace {

ImVec2 topla(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }

// A widget id from the caller's stable key, never from the text shown.
void kimlik_it(std::string_view anahtar) { ImGui::PushID(anahtar.data(), anahtar.data() + anahtar.size()); }

}  // namespace

// A fixed width replaces the padded text width, but the minimum still wins over both. Text 40 wide
// with a `pay.x` of 12 gives 64, which a minimum of 88 raises to 88.
ImVec2 Dugme::boyut() const {
  const ImVec2 t = olc(yazi);
  ImVec2 b{t.x + 2 * pay.x, t.y + 2 * pay.y};
  if (sabit_en > 0) b.x = sabit_en;
  return {std::max(b.x, en_az.x), std::max(b.y, en_az.y)};
}

// Places an invisible ImGui item first and then paints over its rectangle, so the state that picks
// the colours is this frame's own. Painting takes no layout space of its own.
Yanit Dugme::ekle(std::string_view anahtar) const {
  const ImVec2 b = boyut();
  kimlik_it(anahtar);
  // ImGui reports a disabled item as neither hovered nor clicked, so the themed border stays idle
  // and no hand cursor appears.
  ImGui::BeginDisabled(!etkin);
  Yanit y;
  // The label is the same for every button, so only the pushed key tells them apart: keys must
  // differ within one id scope. ImGui asserts that neither side of the size is zero.
  y.tiklandi = ImGui::InvisibleButton("dugme", b);
  y.uzerinde = ImGui::IsItemHovered();
  y.basili = ImGui::IsItemActive();
  ImGui::EndDisabled();
  ImGui::PopID();
  y.sol_ust = ImGui::GetItemRectMin();
  y.sag_alt = ImGui::GetItemRectMax();
  if (y.uzerinde && el_imleci) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

  const float soluk = etkin ? 1.0f : 0.5f;  // a disabled button is drawn at half opacity
  ImDrawList* boya = ImGui::GetWindowDrawList();
  if (dolgu) boya->AddRectFilled(y.sol_ust, y.sag_alt, dolgu->carp(soluk).imgui(), yaricap);
  std::optional<Renk> cizgi;
  switch (kenar) {
    case Kenar::Yok: break;
    case Kenar::Sabit: cizgi = kenarlar[0]; break;
    // Pressed is tested before hovered because a pressed button is usually hovered too; the
    // indices follow the order idle, hovered, pressed.
    case Kenar::Tema: cizgi = kenarlar[y.basili ? 2 : y.uzerinde ? 1 : 0]; break;
  }
  if (cizgi) kenar_ciz(boya, y.sol_ust, y.sag_alt, cizgi->carp(soluk), yaricap);
  const ImVec2 t = olc(yazi);
  // Centres the text in the final size, not the padded one: text 60 wide in a button 88 wide
  // starts 14 from the left.
  const ImVec2 konum{y.sol_ust.x + (b.x - t.x) / 2, orta_ust(yazi, y.sol_ust.y + b.y / 2)};
  yazi_boya(boya, yazi, konum, yazi_rengi.carp(soluk));
  return y;
}

// The border is the only sign of hovering or pressing, as `ekle` paints the same fill in all three
// states.
Dugme ana_dugme(const Renkler& r, std::string_view yazi) {
  // Idle, hovered and pressed borders of the theme.
  Dugme d{kalin(yazi, 13.5f), beyaz, r.vurgu, Dugme::Kenar::Tema, 8, {r.kenar, r.vurgu.carp(0.6f), r.koyu ? beyaz : siyah}};
  d.en_az = {88, 36};
  return d;
}

// With `Kenar::Sabit`, `ekle` reads only the first border colour. The zero minimum width leaves
// the width to the text and padding.
Dugme ikinci_dugme(const Renkler& r, std::string_view yazi) {
  Dugme d{duz(yazi, 13.0f), r.yazi, r.yuzey, Dugme::Kenar::Sabit, 8, {r.kenar, r.kenar, r.kenar}};
  d.en_az = {0, 36};
  return d;
}

Dugme kucuk_dugme(const Renkler& r, std::string_view yazi) {
  Dugme d{duz(yazi, 12.5f), r.yazi, r.yuzey, Dugme::Kenar::Sabit, 7, {r.kenar, r.kenar, r.kenar}};
  d.en_az = {0, 28};
  return d;
}

// Opening adds a fill and an outline but leaves the size alone, since `boyut` reads neither; the
// neighbours do not shift.
Dugme noktali_dugme(const Renkler& r, bool acik) {
  Dugme d{duz("   ", 12.0f), r.yazi, std::nullopt, Dugme::Kenar::Yok, 7, {r.kenar, r.kenar, r.kenar}};
  if (acik) {
    d.dolgu = r.yuzey;
    d.kenar = Dugme::Kenar::Sabit;
  }
  d.en_az = {32, 28};
  return d;
}

// No padding, so the clickable area hugs the text. The border colours can be left out because
// `Kenar::Yok` never reads them.
Dugme baglanti_dugmesi(Renk renk, std::string_view yazi) {
  Dugme d{duz(yazi, 12.0f), renk, std::nullopt, Dugme::Kenar::Yok, 0};
  d.pay = {0, 0};
  d.el_imleci = true;
  return d;
}

Yanit cip(const Renkler& r, std::string_view anahtar, std::string_view yazi, bool secili, std::optional<Renk> nokta) {
  const ZenginYazi y = duz(yazi, 12.0f);
  const ImVec2 t = olc(y);
  // Eleven on each side of the text, plus 13 for a dot. With a dot, the circle covers 11 to 18
  // from the left and the text starts at 24, which again leaves 11 on the right.
  const ImVec2 b{t.x + 22 + (nokta ? 13.0f : 0.0f), 26};
  kimlik_it(anahtar);
  Yanit c;
  c.tiklandi = ImGui::InvisibleButton("cip", b);
  c.uzerinde = ImGui::IsItemHovered();
  c.basili = ImGui::IsItemActive();
  ImGui::PopID();
  c.sol_ust = ImGui::GetItemRectMin();
  c.sag_alt = ImGui::GetItemRectMax();
  if (c.uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

  ImDrawList* boya = ImGui::GetWindowDrawList();
  // Selection wins over hovering: a selected chip swaps to the text colour as its fill and takes
  // the surface colour for its label, so hovering does not change it.
  const Renk dolgu = secili ? r.yazi : (c.uzerinde ? r.yuzey2 : r.yuzey);
  const Renk cizgi = secili ? r.yazi : r.kenar;
  // The radius is half the height of 26, which makes the ends round.
  boya->AddRectFilled(c.sol_ust, c.sag_alt, dolgu.imgui(), 13);
  kenar_ciz(boya, c.sol_ust, c.sag_alt, cizgi, 13);
  const float orta = (c.sol_ust.y + c.sag_alt.y) / 2;
  float x = c.sol_ust.x + 11;
  if (nokta) {
    boya->AddCircleFilled({c.sol_ust.x + 14.5f, orta}, 3.5f, nokta->imgui());
    x = c.sol_ust.x + 24;
  }
  yazi_boya(boya, y, {x, orta_ust(y, orta)}, secili ? r.yuzey : r.yazi2);
  return c;
}

EtiketRenkleri etiket_renkleri(EtiketRengi renk, bool koyu) {
  struct Satir {
    std::uint32_t acik_yazi, acik_dolgu, koyu_yazi, koyu_dolgu;
  };
  // Indexed by the enum's value, so the rows must keep the order of `EtiketRengi`; a new colour
  // needs its row at the same place.
  static constexpr std::array<Satir, 6> tablo{{
      {0x1F4FD1, 0xE5ECFF, 0xA9BDFF, 0x1C2445},  // Mavi
      {0x0B7A50, 0xE1F5EC, 0x6EE7B0, 0x10291E},  // Yesil
      {0x8A5A00, 0xFCF0D2, 0xF5C46A, 0x2E2410},  // Sari
      {0xB42318, 0xFDE7E5, 0xFF9A90, 0x33191A},  // Kirmizi
      {0x6B3FC9, 0xEFE8FD, 0xC7B2FF, 0x261C40},  // Mor
      {0x475467, 0xEEF0F4, 0xB4BBCA, 0x1B2029},  // Gri
  }};
  // A value past the end takes the last row: 9 becomes 5, the grey one.
  const Satir& s = tablo[std::min<std::size_t>(static_cast<std::size_t>(renk), tablo.size() - 1)];
  return koyu ? EtiketRenkleri{Renk::opak(s.koyu_yazi), Renk::opak(s.koyu_dolgu)}
              : EtiketRenkleri{Renk::opak(s.acik_yazi), Renk::opak(s.acik_dolgu)};
}

// `y` is the pill's vertical middle, not its top, and the pill is 20 high. The returned width lets
// a caller place what follows: text 40 wide gives 62, made of 16 before the text and 6 after it.
float etiket_ciz(ImDrawList* boya, const Renkler& r, std::string_view yazi, EtiketRengi renk, float x, float y) {
  const EtiketRenkleri e = etiket_renkleri(renk, r.koyu);
  const ZenginYazi k = kalin(yazi, 11.5f);
  const ImVec2 t = olc(k);
  const float en = t.x + 22;
  boya->AddRectFilled({x, y - 10}, {x + en, y + 10}, e.dolgu.imgui(), 10);
  boya->AddCircleFilled({x + 9, y}, 3, e.yazi.imgui());
  yazi_boya(boya, k, {x + 16, orta_ust(k, y)}, e.yazi);
  return en;
}

// Thickness follows the icon size but stops shrinking below a scale of 0.9, so small icons stay
// legible: 16 gives 1.5, 32 gives 3, and 12 gives 1.35 instead of 1.125.
float simge_cizgi_eni(float boyut) { return 1.5f * std::max(boyut / 16.0f, 0.9f); }

// Shapes are laid out on a grid of 16 units whose origin is the icon's centre at (`x`, `y`); `n`
// scales a grid offset to the screen. At size 32 the offset (3, 1.5) lands 6 right and 3 down.
void simge(ImDrawList* boya, Simge tur, Renk renk, float x, float y, float boyut) {
  const float s = boyut / 16.0f;
  const float w = simge_cizgi_eni(boyut);
  const ImU32 c = renk.imgui();
  const ImVec2 m{x, y};
  auto n = [&](float dx, float dy) { return topla(m, {dx * s, dy * s}); };
  // Outer points at radius 7 every 72° from the top, inner points at radius 2.9.
  static constexpr std::array<std::array<float, 2>, 10> yildiz{{{0, -7},
                                                                {1.7046f, -2.3462f},
                                                                {6.6574f, -2.1631f},
                                                                {2.7581f, 0.8962f},
                                                                {4.1145f, 5.6631f},
                                                                {0, 2.9f},
                                                                {-4.1145f, 5.6631f},
                                                                {-2.7581f, 0.8962f},
                                                                {-6.6574f, -2.1631f},
                                                                {-1.7046f, -2.3462f}}};
  switch (tur) {
    case Simge::Yildiz:
      // Ten triangles from the centre keep the concave star filled correctly.
      for (std::size_t k = 0; k < yildiz.size(); ++k) {
        const auto& a = yildiz[k];
        // The modulo pairs the tenth point with the first, closing the star.
        const auto& b = yildiz[(k + 1) % yildiz.size()];
        boya->AddTriangleFilled(m, n(a[0], a[1]), n(b[0], b[1]), c);
      }
      break;
    case Simge::YildizCizgi: {
      std::array<ImVec2, 10> p;
      for (std::size_t k = 0; k < p.size(); ++k) p[k] = n(yildiz[k][0], yildiz[k][1]);
      boya->AddPolyline(p.data(), static_cast<int>(p.size()), c, ImDrawFlags_Closed, 1.2f * std::max(s, 0.9f));
      break;
    }
    case Simge::Saat:
      // A segment count of 0 lets ImGui choose one from the radius.
      boya->AddCircle(m, 6.5f * s, c, 0, w);
      boya->AddLine(m, n(0, -3.8f), c, w);
      boya->AddLine(m, n(3, 1.5f), c, w);
      break;
    case Simge::Arama:
      boya->AddCircle(n(-1.5f, -1.5f), 4.8f * s, c, 0, w);
      boya->AddLine(n(2, 2), n(6, 6), c, w);
      break;
    case Simge::UcNokta:
      // The spacing scales freely while the radius has the same 0.9 floor as the lines: at size 12
      // the dots are 3.75 apart with radius 1.44.
      for (float dx : {-5.0f, 0.0f, 5.0f}) boya->AddCircleFilled(n(dx, 0), 1.6f * std::max(s, 0.9f), c);
      break;
  }
}

// Takes the first character of each of the first two words and uppercases them: "uzak masa destek"
// gives "UM". An empty or blank name gives an empty string, as does a failed conversion.
std::string bas_harfler(std::string_view ad) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(ad.data());
  const auto n = static_cast<std::int32_t>(ad.size());
  std::u16string ilkler;
  int parca = 0;
  // Starts true so that the first word counts without a space before it.
  bool bosluk_sonrasi = true;
  for (std::int32_t i = 0; i < n && parca < 2;) {
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    if (c < 0) c = 0xFFFD;  // a broken byte stands for one character
    if (u_isUWhiteSpace(c)) {
      bosluk_sonrasi = true;
      continue;
    }
    if (bosluk_sonrasi) {
      // A character beyond U+FFFF takes two UTF-16 units, so `k` ends as 1 or 2.
      UChar b[2];
      std::int32_t k = 0;
      U16_APPEND_UNSAFE(b, k, c);
      ilkler.append(reinterpret_cast<const char16_t*>(b), static_cast<std::size_t>(k));
      ++parca;
    }
    bosluk_sonrasi = false;
  }
  if (ilkler.empty()) return {};
  // Root locale: the language-independent mapping (i → I, ß → SS).
  UErrorCode e = U_ZERO_ERROR;
  // Two characters are at most four units, and uppercasing turns one character into three at most,
  // so 16 leaves room.
  UChar buyuk[16];
  const std::int32_t m = u_strToUpper(buyuk, 16, reinterpret_cast<const UChar*>(ilkler.data()),
                                      static_cast<std::int32_t>(ilkler.size()), "", &e);
  if (U_FAILURE(e)) return {};
  // One UTF-16 unit needs at most three UTF-8 bytes, and one more leaves room for the terminator:
  // two units reserve 7 bytes. The string is cut to the written length afterwards.
  std::string sonuc(static_cast<std::size_t>(m) * 3 + 1, '\0');
  std::int32_t uzunluk = 0;
  e = U_ZERO_ERROR;
  u_strToUTF8(sonuc.data(), static_cast<std::int32_t>(sonuc.size()), &uzunluk, buyuk, m, &e);
  if (U_FAILURE(e)) return {};
  sonuc.resize(static_cast<std::size_t>(uzunluk));
  return sonuc;
}

}  // namespace pelovard::arayuz::tema
