// The toolbar over the entry list (search, new entry, the "more" menu, tag chips), the
// small this-computer card of the sidebar and the padlock.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/sayfalar/baglan.hpp"
#include "arayuz/sayfalar/defter_sayfasi.hpp"
#include "cekirdek/kimlik.hpp"
#include "defter_ortak.hpp"

namespace pelovard::arayuz::defter_sayfasi {

// Everything in the row is placed by screen position from its start p, so the parts may be
// submitted in an order other than left to right. Search text and tag choice are written straight
// into a, while whatever opens a window or loads data is queued in ey. orta calls this before it
// filters, so liste holds all entries of the view and the chips do not vanish once one of them is
// chosen.
void arac_cubugu(Arayuz& a, const Renkler& r, const defter::Defter& d, const std::vector<const defter::Kayit*>& liste,
                 std::vector<Eylem>& ey) {
  const float W = ImGui::GetContentRegionAvail().x;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  constexpr float boy = 36;

  // The right-hand group first: its width leaves the rest of the row to the field.
  tema::Dugme daha = tema::noktali_dugme(r, true);
  daha.en_az = {36, 36};
  tema::Dugme yeni{tema::kalin("+ Bilgisayar", 13), beyaz, r.koyu ? r.vurgu : r.yazi, tema::Dugme::Kenar::Yok, 9};
  yeni.en_az = {0, 36};
  yeni.el_imleci = true;
  // Both buttons are measured before anything is drawn, because the field gets what they leave.
  // With buttons 36 and 110 wide, W = 700 gives min(420, 538) = 420, and W = 300 gives min(220,
  // 138) = 138; below 40 the field does not shrink further.
  const ImVec2 db = daha.boyut(), yb = yeni.boyut();

  // Search field.
  // Never under the buttons, however narrow the page.
  const float alan_eni =
      std::max(40.0f, std::min(std::clamp(W - 150, 220.0f, 420.0f), W - db.x - 8 - yb.x - 8));
  // The 32 at the left keeps the typed text clear of the magnifier, which is painted 17 from the
  // field's edge further down. The 9 above and below is the 18 in alan_boyu, so the two numbers
  // have to change together.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {32, 9});
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, r.soluk.imgui());
  const float alan_boyu = ImGui::GetFontSize() + 18;
  ImGui::SetCursorScreenPos({p.x, p.y + (boy - alan_boyu) / 2});
  ImGui::SetNextItemWidth(alan_eni);
  ImGui::InputTextWithHint("##genel-arama", "Ad, numara, şube ya da etiket ara", &a.arama);
  // The request is read and cleared in one step, so it takes the focus in one frame and not in the
  // ones after it.
  if (std::exchange(a.arama_odagi, false)) son_alani_odakla();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // ImGui's text field lets go of the keyboard in the very frame Escape is pressed, so the active
  // test alone would miss that press; the deactivated test catches it.
  const bool odakli = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
  if (odakli && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) a.arama.clear();
  const ImVec2 f0 = ImGui::GetItemRectMin(), f1 = ImGui::GetItemRectMax();
  tema::simge(ImGui::GetWindowDrawList(), tema::Simge::Arama, r.soluk, f0.x + 17, (f0.y + f1.y) / 2, 13);

  // "+ Bilgisayar" and the "more" button, from the right edge.
  ImGui::SetCursorScreenPos({p.x + W - db.x - 8 - yb.x, p.y + (boy - yb.y) / 2});
  if (yeni.ekle("yeni-kayit").tiklandi) {
    // A new entry starts in the branch on screen; in the other views it starts without one.
    std::optional<std::string> grup;
    if (const auto* s = std::get_if<Gorunum::Sube>(&a.gorunum)) grup = s->id;
    ey.push_back(
        Eylem::PencereAc{pencereler::Pencere::Kayit{pencereler::KayitForm::yeni(std::move(grup), std::nullopt)}});
  }
  ImGui::SetCursorScreenPos({p.x + W - db.x, p.y + (boy - db.y) / 2});
  const tema::Yanit m = daha.ekle("daha");
  tema::simge(ImGui::GetWindowDrawList(), tema::Simge::UcNokta, r.yazi2, (m.sol_ust.x + m.sag_alt.x) / 2,
              (m.sol_ust.y + m.sag_alt.y) / 2, 15);
  if (m.tiklandi) ImGui::OpenPopup("arac-menusu");
  if (ic::menu_ac("arac-menusu", 220)) {
    if (ImGui::MenuItem("CSV'den içe aktar…")) ey.push_back(Eylem::PencereAc{pencereler::Pencere::Csv{}});
    if (ImGui::MenuItem("Pelo MDM'den al…")) ey.push_back(Eylem::MdmYukle{});
    if (ImGui::MenuItem("Etiketler…")) {
      pencereler::Pencere::Etiketler e;
      e.etiketler = d.etiketler;
      ey.push_back(Eylem::PencereAc{std::move(e)});
    }
    ic::menu_bitir();
  }
  // The buttons left the cursor at the right edge. Going back to p and claiming W × 36 lets the
  // next item start under the whole row.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy({W, boy});

  // Tag chips of the view's entries.
  const std::vector<std::string_view> adlar = etiket_adlari(liste);
  if (adlar.empty()) return;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 10);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, 6});
  const float sag = ImGui::GetCursorScreenPos().x + W;
  if (tema::cip(r, "tumu", "Tümü", !a.secili_etiket).tiklandi) a.secili_etiket.reset();
  // Two levels: the outer optional says that a chip was clicked, the inner one holds the new
  // choice. A click on the chosen chip gives an engaged outer with an empty inner, which clears
  // the filter.
  std::optional<std::optional<std::string>> yeni_secim;
  // Names past the limit get no chip. The list comes sorted, so it is the last ones that drop out,
  // and "Tümü" still clears a choice that has no chip.
  const std::size_t n = std::min(adlar.size(), cip_siniri);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string metin = ic::gor(adlar[i]);
    const float en = tema::olc(tema::duz(metin, 12)).x + 22 + 13;
    // SameLine shows where the chip would start, and NewLine takes that back if it would cross the
    // edge: from x = 300 with en = 75 and sag = 360, 375 is too far and the chip starts a new row.
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + en > sag) ImGui::NewLine();
    const bool secili = a.secili_etiket && *a.secili_etiket == adlar[i];
    // The chips share the id "cip", so the index keeps their clicks apart.
    ImGui::PushID(static_cast<int>(i));
    const Renk nokta = ic::etiket_yazisi(etiket_rengi(d, adlar[i]), r.koyu);
    if (tema::cip(r, "cip", metin, secili, nokta).tiklandi) {
      yeni_secim = secili ? std::optional<std::string>{} : std::optional<std::string>{std::string(adlar[i])};
    }
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  // Applied after the row: the names point into the book, not into the state.
  if (yeni_secim) a.secili_etiket = std::move(*yeni_secim);
}

// The small card is given its width and reserves its last line itself: the height is the taller of
// the copy button and the password text, and both are centred in it.
void bu_bilgisayar_kucuk(Arayuz& a, const Renkler& r, float en, std::vector<Eylem>& ey) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, 2});
  tema::yaz(tema::duz("BU BİLGİSAYAR", 10.5f), r.soluk);
  if (a.numara) {
    tema::yaz({cekirdek::kimlik::numara_metni(*a.numara), Aile::Mono, 15.5f}, r.yazi);
  } else {
    tema::yaz({"— — —", Aile::Mono, 15.5f}, r.yazi);
  }
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The key "baglanti" is also the one sent with the copy action below, which ties the changed
  // caption to that copy. The button is measured with the caption of this frame, so it stays flush
  // right when the word changes.
  tema::Dugme kopya =
      tema::baglanti_dugmesi(r.baglanti_rengi, ic::kopyalandi_mi(a, "baglanti") ? "Kopyalandı" : "Kopyala");
  const ImVec2 kb = kopya.boyut();
  float boy = kb.y;
  // Without a host there is no password to show, and the line keeps the button's height.
  if (a.host) {
    const std::string sifre = a.host->gecici_sifre->oku();
    ImDrawList* boya = ImGui::GetWindowDrawList();
    const ImVec2 t = ic::yazi_ortala(boya, tema::duz("Şifre", 12), p.x, p.y + 9, r.soluk);
    ic::yazi_ortala(boya, {sifre, Aile::Mono, 12.5f}, p.x + t.x + 6, p.y + 9, r.yazi, p.x + en - kb.x - 6);
    boy = std::max(boy, 18.0f);
  }
  ImGui::SetCursorScreenPos({p.x + en - kb.x, p.y + (boy - kb.y) / 2});
  const tema::Yanit y = kopya.ekle("bu-bilgisayar-kopyala");
  if (y.uzerinde) ic::ipucu("ID ve şifreyi kopyalar");
  if (y.tiklandi) {
    // The same text as the connect page's card copies.
    if (auto metin = baglan::kopya_metni(a)) ey.push_back(Eylem::Kopyala{std::move(*metin), "baglanti"});
  }
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy({en, boy});
  ImGui::PopStyleVar();
}

// Paints a padlock around (x, y): a frame 9 wide and 6.5 high centred 2 below y, then the bow
// above it. It only adds to the draw list, so the caller has to reserve the space.
void kilit_simgesi(ImDrawList* boya, float x, float y, Renk renk) {
  const ImU32 c = renk.imgui();
  boya->AddRect({x - 4.5f, y + 2 - 3.25f}, {x + 4.5f, y + 2 + 3.25f}, c, 1, 0, 1.3f);
  ImVec2 noktalar[9];
  for (int i = 0; i <= 8; ++i) {
    // The angle runs from π to 2π, and as y grows downwards the negative sine bends the bow up.
    // Point 0 is (x − 2.6, y − 1.2), point 4 is (x, y − 4) and point 8 is (x + 2.6, y − 1.2), so
    // both ends meet the frame's top at y − 1.25.
    const float t = std::numbers::pi_v<float> * (1 + static_cast<float>(i) / 8);
    noktalar[i] = {x + 2.6f * std::cos(t), y - 1.2f + 2.8f * std::sin(t)};
  }
  boya->AddPolyline(noktalar, 9, c, 0, 1.3f);
}

}  // namespace pelovard::arayuz::defter_sayfasi
