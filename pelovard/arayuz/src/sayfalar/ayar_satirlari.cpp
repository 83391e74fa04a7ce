// The settings page's building blocks: the row with its lock badge, the toggle, the
// status text, the segmented choice, the theme miniature, the spinner and the dates.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "arayuz/sayfalar/ayar_sayfasi.hpp"

namespace pelovard::arayuz::ayar_sayfasi {

namespace {

constexpr std::string_view rozet_metni = "Firmanız yönetiyor";
constexpr float rozet_yatay = 7, rozet_dikey = 2;

// Uses the same text, size and padding as rozet, so satir can reserve the height before the badge
// is drawn.
ImVec2 rozet_boyutu() {
  const ImVec2 t = tema::olc(tema::duz(rozet_metni, 11.5f));
  return {t.x + 2 * rozet_yatay, t.y + 2 * rozet_dikey};
}

void rozet(ImDrawList* boya, const Renkler& r, ImVec2 p) {
  const ImVec2 b = rozet_boyutu();
  boya->AddRectFilled(p, {p.x + b.x, p.y + b.y}, r.amber.carp(0.16f).imgui(), 5);
  tema::yazi_boya(boya, tema::duz(rozet_metni, 11.5f), {p.x + rozet_yatay, p.y + rozet_dikey}, r.amber);
}

}  // namespace

// Without a policy nothing is locked. The approval prompt is locked when the policy demands it,
// clipboard and files when the policy forbids them; a policy that allows them leaves the choice to
// the user.
Kilitler kilitler(const std::optional<host::MdmAyari>& mdm) {
  if (!mdm) return {};
  return {mdm->onay, !mdm->pano, !mdm->dosya};
}

// Measures the controls and the wrapped text first, picks the layout, and then draws both at
// computed positions. The list's order runs from the right: the first control stands at the right
// edge.
void satir(const Renkler& r, std::string_view baslik, std::string_view aciklama, bool kilitli,
           const std::vector<Kontrol>& kontroller) {
  constexpr float yatay = 16, dikey = 13, aralik = 8, metin_araligi = 12;
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float en = ImGui::GetContentRegionAvail().x;

  float denetim_eni = 0, denetim_boyu = 0;
  for (const auto& k : kontroller) {
    denetim_eni += k.boyut.x;
    denetim_boyu = std::max(denetim_boyu, k.boyut.y);
  }
  // Gaps between the controls plus the distance to the text: two toggles of 40 need 80 + 8 + 8 +
  // 12 = 108. The test for an empty list also keeps size() - 1 from wrapping around.
  if (!kontroller.empty()) denetim_eni += aralik * static_cast<float>(kontroller.size() - 1) + aralik + metin_araligi;

  const float sol = p.x + yatay, sag = p.x + en - yatay;
  // Where the controls would leave the text too narrow a column (a window below its
  // minimum size), they go on a line of their own under it.
  constexpr float metin_en_az = 150;
  // With those 108 pixels, a row 300 wide leaves 268 - 108 = 160 for the text and stays on one
  // line; at 280 only 140 are left and the controls go underneath.
  const bool alt_alta = !kontroller.empty() && sag - denetim_eni - sol < metin_en_az;
  // At least 1, so that the wrap width does not reach zero or below in a tiny window.
  const float metin_eni = std::max(1.0f, alt_alta ? sag - sol : sag - denetim_eni - sol);
  const auto bas = tema::kalin(baslik, 13.5f);
  const ImVec2 bb = tema::olc(bas);
  const float satir_boyu = kilitli ? std::max(bb.y, rozet_boyutu().y) : bb.y;
  const auto acik = tema::duz(aciklama, 12.5f);
  const ImVec2 ab = tema::sarili_olc(acik, metin_eni);
  const float metin_boyu = satir_boyu + 2 + ab.y;
  const float ic = alt_alta ? metin_boyu + aralik + denetim_boyu : std::max(metin_boyu, denetim_boyu);
  const float ust = p.y + dikey;

  // Controls from the right edge leftwards, each centred on the row (or on their own
  // line); wider than the row, they start at its left edge.
  float x = alt_alta ? std::max(sag, sol + denetim_eni - aralik - metin_araligi) : sag;
  const float denetim_ust = alt_alta ? ust + metin_boyu + aralik : ust;
  const float denetim_alani = alt_alta ? denetim_boyu : ic;
  // `x` is the right edge of the next control and moves left by its width and the gap. Each
  // closure draws at the cursor set just before it.
  for (const auto& k : kontroller) {
    ImGui::SetCursorScreenPos({x - k.boyut.x, denetim_ust + (denetim_alani - k.boyut.y) / 2});
    k.ciz();
    x -= k.boyut.x + aralik;
  }

  // Beside the controls the text block is centred on the row's height; with the controls
  // underneath it starts at the top.
  const float my = alt_alta ? ust : ust + (ic - metin_boyu) / 2;
  tema::yazi_boya(boya, bas, {sol, my + (satir_boyu - bb.y) / 2}, r.yazi);
  if (kilitli) rozet(boya, r, {sol + bb.x + aralik, my + (satir_boyu - rozet_boyutu().y) / 2});
  tema::sarili_boya(boya, acik, {sol, my + satir_boyu + 2}, r.soluk, metin_eni);

  // The controls moved the cursor, so the row is claimed again from its start as one item: a
  // content height of 40 gives 13 + 40 + 13 = 66.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy({en, dikey + ic + dikey});
}

// The line is drawn above each row but the first, so none appears at the card's top or bottom
// edge. The qualified call is needed because this method's name hides the free function.
void Kart::satir(std::string_view baslik, std::string_view aciklama, bool kilitli,
                 const std::vector<Kontrol>& kontroller) {
  if (!ilk_) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    tema::yatay_cizgi(ImGui::GetWindowDrawList(), p.x, p.x + ImGui::GetContentRegionAvail().x, p.y, r_.kenar);
  }
  ilk_ = false;
  ayar_sayfasi::satir(r_, baslik, aciklama, kilitli, kontroller);
}

// Moves at constant speed and stops at 0 or 1; a negative time counts as none. Half of
// anahtar_suresi is a step of 0.5: from 0.7 it ends at 1 when turning on and at 0.2 when turning
// off.
float anahtar_adimi(float t, bool hedef, float saniye) {
  const float adim = std::max(0.0f, saniye) / anahtar_suresi;
  return hedef ? std::min(1.0f, t + adim) : std::max(0.0f, t - adim);
}

namespace {
// Builds the same id as the button in anahtar, so it has to be called with the same window and id
// stack, and with `kimlik` not already pushed.
ImGuiID anahtar_kimligi(std::string_view kimlik) {
  ImGui::PushID(kimlik.data(), kimlik.data() + kimlik.size());
  const ImGuiID id = ImGui::GetID("anahtar");
  ImGui::PopID();
  return id;
}
}  // namespace

// The default of -1 marks a toggle that has not been drawn yet, which comes back as an empty
// result instead of a position.
std::optional<float> anahtar_konumu(std::string_view kimlik) {
  const float t = ImGui::GetStateStorage()->GetFloat(anahtar_kimligi(kimlik), -1);
  if (t < 0) return std::nullopt;
  return t;
}

// Flips `deger` on a click and returns true in that frame only. The colour changes at once, while
// the knob follows over the next frames.
bool anahtar(const Renkler& r, std::string_view kimlik, bool& deger, bool etkin) {
  const ImVec2 b{40, 22};
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::PushID(kimlik.data(), kimlik.data() + kimlik.size());
  // A disabled toggle is still hovered, never clicked.
  ImGui::BeginDisabled(!etkin);
  const bool tik = ImGui::InvisibleButton("anahtar", b) && etkin;
  ImGui::EndDisabled();
  ImGui::PopID();
  if (tik) deger = !deger;

  // The knob's travel: the first sight of a toggle shows it at rest.
  float* t = ImGui::GetStateStorage()->GetFloatRef(anahtar_kimligi(kimlik), -1);
  // `t` points into ImGui's storage and stays valid only until a new key is added there, so
  // nothing may add one before its last use below.
  const float hedef = deger ? 1.0f : 0.0f;
  *t = *t < 0 ? hedef : anahtar_adimi(*t, deger, ImGui::GetIO().DeltaTime);
  // Asks for another frame until the knob arrives; otherwise the movement could stop halfway when
  // no input comes.
  if (*t != hedef) kit().yeniden_ciz(0);

  ImDrawList* boya = ImGui::GetWindowDrawList();
  const ImVec2 q{p.x + b.x, p.y + b.y};
  const Renk iz = deger ? r.vurgu : r.kenar;
  boya->AddRectFilled(p, q, (etkin ? iz : iz.carp(0.5f)).imgui(), 11);
  // The knob's centre slides from 11 to 29 pixels inside the 40 wide track, in proportion to *t.
  const float cx = (p.x + 11) * (1 - *t) + (q.x - 11) * *t;
  const Renk dugme = etkin ? beyaz : Renk{0xCC, 0xCC, 0xCC, 0xCC};
  boya->AddCircleFilled({cx, p.y + b.y / 2}, 8, dugme.imgui(), 24);
  return tik;
}

// The text is measured before it moves into the closure, which owns it because drawing comes
// later. A dot adds 8 for itself and 8 for the gap.
Kontrol durum(Renk yazi, Renk nokta, std::string metin, bool noktali) {
  const ImVec2 t = tema::olc(tema::duz(metin, 12.5f));
  const float aralik = 8;
  const ImVec2 boyut{t.x + (noktali ? 8 + aralik : 0), std::max(t.y, noktali ? 8.0f : 0.0f)};
  return {boyut, [=, metin = std::move(metin)] {
            const ImVec2 p = ImGui::GetCursorScreenPos();
            ImDrawList* boya = ImGui::GetWindowDrawList();
            float x = p.x;
            if (noktali) {
              boya->AddCircleFilled({x + 4, p.y + boyut.y / 2}, 3.5f, nokta.imgui(), 12);
              x += 8 + aralik;
            }
            tema::yazi_boya(boya, tema::duz(metin, 12.5f), {x, p.y + (boyut.y - t.y) / 2}, yazi);
            ImGui::Dummy(boyut);
          }};
}

// Three pixels of margin on each side and 26 around each label: texts 20 and 30 wide give 6 + 46 +
// 56 = 108. parcali repeats the cell width, so the two must change together.
ImVec2 parcali_boyutu(const std::vector<std::string_view>& etiketler) {
  float en = 6;
  for (auto e : etiketler) en += tema::olc(tema::duz(e, 13)).x + 26;
  return {en, 32};
}

// Reports the cell clicked in this frame and changes nothing itself; the caller stores the choice.
// With `secili` empty no cell is highlighted.
std::optional<std::size_t> parcali(const Renkler& r, std::string_view kimlik, std::optional<std::size_t> secili,
                                   const std::vector<std::string_view>& etiketler) {
  const ImVec2 b = parcali_boyutu(etiketler);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* boya = ImGui::GetWindowDrawList();
  boya->AddRectFilled(p, {p.x + b.x, p.y + b.y}, r.alan.imgui(), 9);
  std::optional<std::size_t> tiklanan;
  float x = p.x + 3;
  ImGui::PushID(kimlik.data(), kimlik.data() + kimlik.size());
  ImGui::PushID("parcali");
  for (std::size_t i = 0; i < etiketler.size(); ++i) {
    // Measured in the plain weight even for the chosen cell, which is drawn bold, so the cells do
    // not shift when the choice changes.
    const float en = tema::olc(tema::duz(etiketler[i], 13)).x + 26;
    const ImVec2 a{x, p.y + 3}, z{x + en, p.y + 29};
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::InvisibleButton("hucre", {en, 26})) tiklanan = i;
    const bool uzerinde = ImGui::IsItemHovered();
    ImGui::PopID();
    if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const bool bu = secili == i;
    if (bu) {
      boya->AddRectFilled(a, z, (r.koyu ? r.yuzey : beyaz).imgui(), 7);
    } else if (uzerinde) {
      boya->AddRectFilled(a, z, r.yuzey2.imgui(), 7);
    }
    const tema::ZenginYazi y = bu ? tema::kalin(etiketler[i], 13) : tema::duz(etiketler[i], 13);
    const ImVec2 t = tema::olc(y);
    tema::yazi_boya(boya, y, {a.x + (en - t.x) / 2, a.y + (26 - t.y) / 2}, bu ? r.yazi : r.soluk);
    x += en;
  }
  ImGui::PopID();
  ImGui::PopID();
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(b);
  return tiklanan;
}

// `a` and `z` are the corners of the whole miniature, while `sol` and `sag` only clip it. Two
// calls with different clips and themes therefore line up exactly.
void tema_karti(ImDrawList* boya, ImVec2 a, ImVec2 z, float sol, float sag, bool koyu) {
  const float w = z.x - a.x;
  // The first colour is for the dark theme, the second for the light one.
  auto renk = [koyu](std::uint32_t k, std::uint32_t ac) { return Renk::opak(koyu ? k : ac).imgui(); };
  auto kutu = [&](float x, float y, float en, float boy) {
    return std::pair(ImVec2{a.x + x, a.y + y}, ImVec2{a.x + x + en, a.y + y + boy});
  };
  boya->PushClipRect({sol, a.y}, {sag, z.y}, true);
  boya->AddRectFilled(a, z, renk(0x0B1020, 0xFFFFFF), 8);
  auto [u0, u1] = kutu(10, 10, w - 20, 14);
  boya->AddRectFilled(u0, u1, renk(0x1C2541, 0xEEF0F4), 7);
  auto [g0, g1] = kutu(10, 34, w - 20, 18);
  boya->AddRectFilled(g0, g1, renk(0x121828, 0xFFFFFF), 5);
  boya->AddRect(g0, g1, renk(0x5B74FF, 0x2F54EB), 5, 0, 1);
  auto [d0, d1] = kutu(10, 62, 54, 20);
  boya->AddRectFilled(d0, d1, renk(0x16224D, 0x0F1A45), 5);
  auto [c0, c1] = kutu(70, 62, w - 80, 20);
  boya->AddRectFilled(c0, c1, renk(0x1A2238, 0xF6F7FA), 5);
  boya->PopClipRect();
}

// Reserves its square in the layout and leaves the drawing to the closure given to canli, which
// holds copies of all it needs.
void donen(Renk renk, float boyut) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy({boyut, boyut});
  const float yaricap = boyut / 2 - 1.5f;
  const ImVec2 m{p.x + boyut / 2, p.y + boyut / 2};
  kit().canli(p, {p.x + boyut, p.y + boyut}, [m, yaricap, renk](ImDrawList& boya, double saat) {
    const float zaman = static_cast<float>(saat);
    const float bas = zaman * 2 * std::numbers::pi_v<float>;
    // The arc's length swings between half of pi and one and a half pi, that is from 90 to 270
    // degrees, while its start makes a full turn for each unit of `saat`.
    const float yay = std::numbers::pi_v<float> * (1.0f + 0.5f * std::sin(zaman * 2.0f));
    boya.PathArcTo(m, yaricap, bas, bas + yay, 24);
    boya.PathStroke(renk.imgui(), 0, 3);
    return 0.0;
  });
}

std::string tarih_metni(std::int64_t unix_saniye) {
  // Whole days since 1970-01-01 (rounded down), then the civil date of that day.
  std::int64_t z = unix_saniye / 86400;
  // C++ division rounds towards zero, so one second before the epoch would give day 0. The
  // correction makes it day -1, which is 31.12.1969.
  if (unix_saniye % 86400 < 0) --z;
  // Moves day 0 to 1 March of year 0. With years that begin in March, the leap day falls at the
  // very end and does not disturb the month arithmetic.
  z += 719468;
  // A cycle of 400 years has 146097 days. The subtraction for negative values makes this division
  // round down as well.
  const std::int64_t devir = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t gun_devir = z - devir * 146097;
  // Takes the leap days out before dividing by 365. For the epoch the day in the cycle is 135080,
  // and (135080 - 92 + 3 - 0) / 365 gives year 369.
  const std::int64_t yil_devir = (gun_devir - gun_devir / 1460 + gun_devir / 36524 - gun_devir / 146096) / 365;
  const std::int64_t yil_gunu = gun_devir - (365 * yil_devir + yil_devir / 4 - yil_devir / 100);
  // Months counted from March as 0, since five of them in a row take 153 days. Day 306 of the
  // epoch's year gives 10, which is January, and the day comes out as 1.
  const std::int64_t ay_kodu = (5 * yil_gunu + 2) / 153;
  const std::int64_t gun = yil_gunu - (153 * ay_kodu + 2) / 5 + 1;
  const std::int64_t ay = ay_kodu < 10 ? ay_kodu + 3 : ay_kodu - 9;
  // January and February belong to the March year that began before them, so they get one more:
  // 369 + 4 * 400 + 1 = 1970.
  const std::int64_t yil = yil_devir + devir * 400 + (ay <= 2 ? 1 : 0);
  return fmt::format("{:02}.{:02}.{}", gun, ay, yil);
}

}  // namespace pelovard::arayuz::ayar_sayfasi
