/*
 * Supplies drawing and text helpers for ImGui views: a padded frame, a narrowed column,
 * letter-spaced text, a spinner, a soft shadow, and trimming, upper-casing and cleaning of UTF-8.
 * The frame and the column work by scope: the constructor changes the current window's layout
 * state and the destructor puts it back, so they must end in the same window and in reverse order
 * of creation. Helpers that take part in the layout reserve their space with a dummy item and
 * paint straight into the draw list; the others paint at the coordinates they are given.
 */
#include "arayuz/gorunumler/cerceve.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelovard::arayuz::gorunumler {

// The height is unknown until the content has been laid out, so the content goes to channel 1 and
// channel 0 is kept for the background painted by the destructor. A width of zero or less takes
// all the width available.
Cerceve::Cerceve(Pay pay, std::optional<Renk> dolgu, std::optional<Renk> cizgi, float yaricap, float en,
                 float en_az_boy)
    : boya_(ImGui::GetWindowDrawList()),
      pay_(pay),
      dolgu_(dolgu),
      cizgi_(cizgi),
      yaricap_(yaricap),
      en_(en > 0 ? en : ImGui::GetContentRegionAvail().x),
      en_az_boy_(en_az_boy) {
  p0_ = ImGui::GetCursorScreenPos();
  ic_en_ = std::max(0.0f, en_ - pay_.sol - pay_.sag);
  bolucu_.Split(boya_, 2);
  bolucu_.SetCurrentChannel(boya_, 1);
  ImGui::SetCursorScreenPos({p0_.x + pay_.sol, p0_.y + pay_.ust});
  ImGui::BeginGroup();
  ImGui::PushItemWidth(ic_en_);
  sutun_.emplace(p0_.x + pay_.sol, ic_en_);
}

// Undoes the constructor's steps in reverse; the group has to be closed before its rectangle can
// be read as the content's extent.
Cerceve::~Cerceve() {
  sutun_.reset();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  const ImVec2 icerik = ImGui::GetItemRectMax();
  // The minimum height includes the padding. With the top at 100, a bottom padding of 8 and a
  // minimum of 40, content ending at 120 gives max(120, 132) + 8 = 140, a height of 40; content
  // ending at 150 gives 158.
  const float alt = std::max(icerik.y, p0_.y + std::max(0.0f, en_az_boy_ - pay_.alt)) + pay_.alt;
  const ImVec2 b{p0_.x + en_, std::max(alt, p0_.y + pay_.ust + pay_.alt)};
  bolucu_.SetCurrentChannel(boya_, 0);
  // The fill on the border's whole pixels: a fraction beyond them would blur its edges.
  if (dolgu_ && dolgu_->a) boya_->AddRectFilled(tema::piksele(p0_), tema::piksele(b), dolgu_->imgui(), yaricap_);
  if (cizgi_ && cizgi_->a) {
    tema::kenar_ciz(boya_, p0_, b, *cizgi_, yaricap_);
  }
  bolucu_.Merge(boya_);
  // Goes back to the corner and submits the frame as one item, so that the layout continues below
  // the padding too, not just below the content.
  ImGui::SetCursorScreenPos(p0_);
  ImGui::Dummy({en_, b.y - p0_.y});
}

// With `sol` at 140, the window at 100 and an indent of 8, `girinti_` is 32 and new lines start at
// 100 + 40 = 140. Both right edges are saved and then set to `sol + en`.
Sutun::Sutun(float sol, float en) {
  ImGuiWindow* p = ImGui::GetCurrentWindow();
  eski_icerik_ = p->ContentRegionRect.Max.x;
  eski_is_ = p->WorkRect.Max.x;
  // New lines start at Pos.x + Indent.x (ImGui::Indent(0) would indent by the
  // style's default instead of nothing).
  girinti_ = sol - p->Pos.x - p->DC.Indent.x;
  p->DC.Indent.x += girinti_;
  ImGui::SetCursorScreenPos({sol, ImGui::GetCursorScreenPos().y});
  p->ContentRegionRect.Max.x = sol + en;
  p->WorkRect.Max.x = sol + en;
}

Sutun::~Sutun() {
  ImGuiWindow* p = ImGui::GetCurrentWindow();
  p->ContentRegionRect.Max.x = eski_icerik_;
  p->WorkRect.Max.x = eski_is_;
  // Takes away the difference rather than restoring a saved value, so an indent changed in between
  // is kept.
  p->DC.Indent.x -= girinti_;
}

namespace {
// Calls `f` with the bytes of one code point at a time. A malformed sequence is passed on as a
// piece of its own, and a combining mark is separate from its base letter.
template <class F>
void harf_harf(std::string_view metin, F&& f) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(metin.data());
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(metin.size(), INT32_MAX));
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t bas = i;
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    (void)c;
    f(metin.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(i - bas)));
  }
}
}  // namespace

// The gap goes between characters, not after the last: widths 5, 6 and 5 with a gap of 2 give 20.
ImVec2 aralikli_olc(const tema::ZenginYazi& y, float aralik) {
  float en = 0, boy = 0;
  bool ilk = true;
  harf_harf(y.metin, [&](std::string_view h) {
    const ImVec2 b = tema::olc({h, y.aile, y.boyut});
    en += b.x + (ilk ? 0 : aralik);
    boy = std::max(boy, b.y);
    ilk = false;
  });
  // Empty text has no width but still gets a height, measured from the text as a whole.
  if (ilk) boy = tema::olc(y).y;
  return {en, boy};
}

void aralikli_yaz(const tema::ZenginYazi& y, float aralik, Renk renk) {
  const ImVec2 b = aralikli_olc(y, aralik);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(b);
  ImDrawList* boya = ImGui::GetWindowDrawList();
  Kit& k = kit();
  // Recorded whole, painted character by character.
  if (k.yazi_kaydi) k.yazi_kaydi->push_back({std::string(y.metin), y.aile, y.boyut, p, renk.imgui()});
  ImFont* f = k.yazilar().al(y.aile, y.boyut);
  float x = p.x;
  harf_harf(y.metin, [&](std::string_view h) {
    boya->AddText(f, y.boyut, {x, p.y}, renk.imgui(), h.data(), h.data() + h.size());
    // Advances by the same measure as `aralikli_olc`, so the painted text fills the space reserved
    // for it.
    x += tema::olc({h, y.aile, y.boyut}).x + aralik;
  });
}

void donen_boya(ImDrawList* boya, ImVec2 merkez, float boyut, Renk renk) {
  donen_boya(boya, merkez, boyut, renk, ImGui::GetTime());
}

void donen_boya(ImDrawList* boya, ImVec2 merkez, float boyut, Renk renk, double saat) {
  const float r = boyut / 2 - 1;
  const auto t = static_cast<float>(saat);
  const float bas = t * 6.0f;
  constexpr int parca = 24;
  boya->PathClear();
  for (int i = 0; i <= parca; ++i) {
    const float a = bas + static_cast<float>(i) / parca * std::numbers::pi_v<float> * 1.5f;
    boya->PathLineTo({merkez.x + std::cos(a) * r, merkez.y + std::sin(a) * r});
  }
  boya->PathStroke(renk.imgui(), 0, std::max(1.5f, boyut / 9));
}

void donen(Renk renk, float boyut) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy({boyut, boyut});
  donen_canli({p.x + boyut / 2, p.y + boyut / 2}, boyut, renk);
}

// The box reaches 2 pixels past the half size on each side, which leaves room for the line's
// thickness. The callback captures its values by copy, so it does not depend on this call's
// locals.
void donen_canli(ImVec2 merkez, float boyut, Renk renk) {
  const float y = boyut / 2 + 2;
  kit().canli({merkez.x - y, merkez.y - y}, {merkez.x + y, merkez.y + y},
              [merkez, boyut, renk](ImDrawList& boya, double saat) {
                donen_boya(&boya, merkez, boyut, renk, saat);
                return 0.0;  // it turns with every frame the window gives it
              });
}

// The full-screen clip lets the shadow spill outside the current window's clip. With `bulanik` at
// 20, `g` runs from 5 outside the shifted rectangle to 4 inside it.
void golge(ImDrawList* boya, ImVec2 a, ImVec2 b, float yaricap, ImVec2 kayma, float bulanik, Renk renk) {
  boya->PushClipRectFullScreen();
  constexpr int katman = 10;
  const float adim = bulanik / 2 / katman;
  // Each ring adds its share; the inner rings overlap, so the middle is darkest.
  const float pay = 1.0f / katman;
  for (int i = katman; i >= 1; --i) {
    const float g = adim * static_cast<float>(i) - bulanik / 4;
    const Renk k = renk.carp(pay * 0.9f);
    boya->AddRectFilled({a.x + kayma.x - g, a.y + kayma.y - g}, {b.x + kayma.x + g, b.y + kayma.y + g}, k.imgui(),
                        yaricap + std::max(0.0f, g));
  }
  boya->PopClipRect();
}

// `yatay` is the share of the width left of the point: 0 starts there, 0.5 centres, 1 ends there.
// Vertically the text is centred, and rounding keeps it on whole pixels.
void yazi_yerlestir(ImDrawList* boya, const tema::ZenginYazi& y, ImVec2 nokta, float yatay, Renk renk) {
  const ImVec2 t = tema::olc(y);
  tema::yazi_boya(boya, y, {std::round(nokta.x - t.x * yatay), std::round(nokta.y - t.y / 2)}, renk);
}

// Returns a view into `s`, so the result must not outlive that text. Malformed bytes count as
// content and stop the trimming; text of white space alone gives an empty view.
std::string_view kirp(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
  std::int32_t bas = 0;
  while (bas < n) {
    std::int32_t i = bas;
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    bas = i;
  }
  std::int32_t son = n;
  while (son > bas) {
    std::int32_t i = son;
    UChar32 c = 0;
    U8_PREV(p, bas, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    son = i;
  }
  return s.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(son - bas));
}

std::string buyuk(std::string_view metin) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(metin.data(), static_cast<int32_t>(metin.size())));
  // The root locale turns both "i" and "ı" into "I", whatever the system language. The text may
  // grow, as "ß" becomes "SS".
  u.toUpper(icu::Locale::getRoot());
  std::string s;
  u.toUTF8String(s);
  return s;
}

namespace {
// Picks out characters that would break the line or change the direction of the text around them.
bool atlanir(UChar32 c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1
  if (c == 0x2028 || c == 0x2029) return true;            // line and paragraph separators
  if (c == 0x061C || c == 0x200E || c == 0x200F) return true;
  if (c >= 0x202A && c <= 0x202E) return true;  // embeddings and overrides
  if (c >= 0x2066 && c <= 0x2069) return true;  // isolates
  return false;
}
}  // namespace

std::string guvenli_ad(std::string_view metin, std::size_t sinir) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(metin.data());
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(metin.size(), INT32_MAX));
  std::string s;
  // Room for four bytes per character plus the three of the ellipsis.
  s.reserve(std::min<std::size_t>(metin.size(), sinir * 4 + 3));
  std::size_t sayi = 0;
  for (std::int32_t i = 0; i < n;) {
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    // Replaced before the filter, since a negative value would pass its `c < 0x20` test and
    // vanish.
    if (c < 0) c = 0xFFFD;
    if (atlanir(c)) continue;
    // Checked after the filter, so the ellipsis appears only when another kept character follows:
    // with a limit of 3, "abc" and "abc\n" give "abc", and "abcd" gives "abc…".
    if (sayi == sinir) {
      s += "…";
      break;
    }
    char b[4];
    std::int32_t k = 0;
    U8_APPEND_UNSAFE(b, k, c);
    s.append(b, static_cast<std::size_t>(k));
    ++sayi;
  }
  return s;
}

}  // namespace pelovard::arayuz::gorunumler
