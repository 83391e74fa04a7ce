// The modal frame: takes the open dialog out of the state, shows it over the whole
// window, runs its body and puts it back unless it closed or was replaced.
#include "arayuz/pencereler/pencereler.hpp"

#include <imgui_internal.h>

#include <cmath>

#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/gorunumler/cerceve.hpp"
#include "govde.hpp"
#include "temel/ziyaret.hpp"

namespace pelovard::arayuz::pencereler {

namespace {

// The content width of each dialog.
float icerik_genisligi(const Pencere& p) {
  return std::visit(Ziyaret{
                        [](const Pencere::Kayit&) { return 480.0f; },
                        [](const Pencere::Csv&) { return 480.0f; },
                        [](const Pencere::Mdm&) { return 460.0f; },
                        [](const Pencere::Sube&) { return 440.0f; },
                        [](const Pencere::Sil&) { return 380.0f; },
                        [](const Pencere::SifreliBaglan&) { return 340.0f; },
                        [](const Pencere::Giris&) { return 380.0f; },
                        [](const Pencere::KaliciSifre&) { return 380.0f; },
                        [](const Pencere::TakmaAd&) { return 420.0f; },
                        [](const Pencere::NumaraYenile&) { return 400.0f; },
                        [](const Pencere::Gozetimsiz&) { return 440.0f; },
                        [](const Pencere::GorunenAd&) { return 400.0f; },
                        [](const Pencere::BaglantiIstegi&) { return 380.0f; },
                        [](const Pencere::Paylasim&) { return 460.0f; },
                        [](const auto&) { return 420.0f; },
                    },
                    static_cast<const Pencere::variant&>(p));
}

// The modal's identity: "pencere" and four flags, which only the sign-in dialog sets; a
// change gives it a fresh area.
std::string kimlik(const Pencere& p) {
  bool b[4] = {};
  if (const auto* g = std::get_if<Pencere::Giris>(&p)) {
    b[0] = g->sosyal.has_value();
    b[1] = g->hesap_ac;
    b[2] = g->bilet.has_value();
    b[3] = g->hesap_acildi;
  }
  return fmt::format("pencere{:d}{:d}{:d}{:d}", b[0], b[1], b[2], b[3]);
}

// The modal shown last frame is closed in the toolkit too when its dialog has gone (or
// changed identity): a modal left open would keep blocking the window beneath it.
void eski_modali_kapat(ImGuiID kalacak) {
  ImGuiStorage* st = ImGui::GetStateStorage();
  const ImGuiID anahtar = ImGui::GetID("##acik-modal");
  const auto onceki = static_cast<ImGuiID>(st->GetInt(anahtar, 0));
  st->SetInt(anahtar, static_cast<int>(kalacak));
  if (onceki == 0 || onceki == kalacak) return;
  ImGuiContext& g = *GImGui;
  for (int n = 0; n < g.OpenPopupStack.Size; ++n) {
    if (g.OpenPopupStack[n].PopupId == onceki) {
      ImGui::ClosePopupToLevel(n, true);
      return;
    }
  }
}

void govde(Pencere& p, Kare& k) {
  std::visit(Ziyaret{
                 [&](Pencere::Kayit& d) { kayit(d.form, k); },
                 [&](Pencere::Sube& d) { sube(d, k); },
                 [&](Pencere::Sil& d) { sil(d.silinecek, k); },
                 [&](Pencere::KasaSifresi& d) { kasa_sifresi(d, k); },
                 [&](Pencere::Etiketler& d) { etiket(d, k); },
                 [&](Pencere::Csv& d) { csv(d.form, k); },
                 [&](Pencere::Mdm& d) { mdm(d, k); },
                 [&](Pencere::BaglantiIstegi& b) { baglanti_istegi(b, k); },
                 [&](Pencere::SifreliBaglan& s) { sifreli_baglan(s, k); },
                 [&](Pencere::Giris& g) { giris(g, k); },
                 [&](Pencere::KaliciSifre& s) { kalici_sifre(s, k); },
                 [&](Pencere::TakmaAd& t) { takma_ad(t.form, k); },
                 [&](Pencere::NumaraYenile&) { numara_yenile(k); },
                 [&](Pencere::Gozetimsiz& g) { gozetimsiz(g, k); },
                 [&](Pencere::GorunenAd& g) { gorunen_ad(g, k); },
                 [&](Pencere::Paylasim& d) { paylasim_penceresi(d, k); },
             },
             static_cast<Pencere::variant&>(p));
}

}  // namespace

void Kare::defter_isi(DefterIsi i) {
  isi_birak = false;
  is = ++a.defter_is_sayaci;
  if (a.dis().defter_isi) a.dis().defter_isi(is, std::move(i));
}

void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  if (!a.pencere) {
    eski_modali_kapat(0);
    return;
  }
  Pencere p = std::move(*a.pencere);
  a.pencere.reset();

  const std::string ad = kimlik(p);
  const ImGuiID modal = ImGui::GetID(ad.c_str());
  eski_modali_kapat(modal);
  if (!ImGui::IsPopupOpen(ad.c_str())) ImGui::OpenPopup(ad.c_str());

  // The backdrop is drawn after the frame's painters, from the style then in force.
  ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 100.0f / 255.0f);
  const ImGuiIO& io = ImGui::GetIO();
  const float en = icerik_genisligi(p) + 2 * 22;
  ImGui::SetNextWindowPos({io.DisplaySize.x / 2, io.DisplaySize.y / 2}, ImGuiCond_Always, {0.5f, 0.5f});
  ImGui::SetNextWindowSizeConstraints({en, 0}, {en, io.DisplaySize.y});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {22, 22});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, r.yuzey.imgui());
  ImGui::PushStyleColor(ImGuiCol_Border, r.kenar.imgui());
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, IM_COL32(0, 0, 0, 0));
  Kare k{a, r, ey};
  const bool acik = ImGui::BeginPopupModal(ad.c_str(), nullptr,
                                           ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
  if (acik) {
    govde(p, k);
    // Escape and a click on the backdrop ask to close, but not while a pop-up of the
    // dialog (a combo list) is open or was open when the frame began: that gesture
    // was the pop-up's.
    ImGuiStorage* st = ImGui::GetStateStorage();
    const ImGuiID anahtar = ImGui::GetID("##ust-acik");
    const bool ust_acik = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    const bool onceden_acik = st->GetBool(anahtar, false);
    st->SetBool(anahtar, ust_acik);
    const ImVec2 p0 = ImGui::GetWindowPos();
    const ImVec2 b = ImGui::GetWindowSize();
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    const bool disari = ImGui::IsMouseClicked(0) && !ImGui::IsMouseHoveringRect(p0, {p0.x + b.x, p0.y + b.y}, false);
    if ((escape || disari) && !ust_acik && !onceden_acik && !p.mesgul()) {
      k.kapat = true;
      // The Escape that closed the dialog is not the page's (the target box's suggestions).
      if (escape) kit.tus_tuket(ImGui::GetKeyIndex(ImGuiKey_Escape));
    }
    if (k.kapat || a.pencere) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  (void)kit;
  if (k.kapat || a.pencere) return;
  if (k.isi_birak) p.is = 0;
  if (k.is != 0) p.is = k.is;
  a.pencere = std::move(p);
}

// ---------------------------------------------------------------- shared pieces

void alan_basligi(const Renkler& r, std::string_view metin) {
  tema::yaz(tema::duz(metin, 12), r.yazi2);
}

void hata(Renk renk, const std::optional<std::string>& metin) {
  if (metin) sarili_yaz(tema::duz(*metin, 12.5f), renk, -1);
}

// A turning arc in the primary button's place, a live region of the kit.
void donen(Renk renk, float boyut) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy({boyut, boyut});
  const ImVec2 m{p.x + boyut / 2, p.y + boyut / 2};
  kit().canli(p, {p.x + boyut, p.y + boyut}, [m, boyut, renk](ImDrawList& boya, double saat) {
    const float bas = static_cast<float>(saat) * 6.0f;
    boya.PathArcTo(m, boyut / 2 - 1.5f, bas, bas + 4.2f, 24);
    boya.PathStroke(renk.imgui(), 0, 2.0f);
    return 0.0;
  });
}

AltSonucu alt(const Renkler& r, std::string_view ana_yazi, bool etkin, bool mesgul) {
  ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});
  const tema::Dugme ana = tema::ana_dugme(r, ana_yazi).etkinlik(etkin);
  const tema::Dugme vazgec = tema::ikinci_dugme(r, "Vazgeç");
  const float bosluk = ImGui::GetStyle().ItemSpacing.x;
  const float ana_en = mesgul ? 18.0f : ana.boyut().x;
  const float boy = std::max(ana.boyut().y, vazgec.boyut().y);
  // Laid out from the right edge, each item centred on the row.
  const float sag = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  const float y = ImGui::GetCursorPosY();
  AltSonucu s;
  ImGui::SetCursorPos({sag - ana_en - bosluk - vazgec.boyut().x, y + (boy - vazgec.boyut().y) / 2});
  s.vazgec = vazgec.ekle("pencere-vazgec").tiklandi;
  if (mesgul) {
    ImGui::SetCursorPos({sag - ana_en, y + (boy - 18) / 2});
    donen(r.vurgu, 18);
  } else {
    ImGui::SetCursorPos({sag - ana_en, y + (boy - ana.boyut().y) / 2});
    s.ana = ana.ekle("pencere-ana").tiklandi && etkin;
  }
  // The row as one item: the dialog, sized to its content, ends at the buttons' bottom
  // edge plus its own margin (a cursor moved past the row would add the item spacing).
  ImGui::SetCursorPos({ImGui::GetCursorStartPos().x, y});
  ImGui::Dummy({0, boy});
  return s;
}

std::string baslik_adi(std::string_view ad) {
  return gorunumler::guvenli_ad(ad);
}

bool girildi() {
  return enter_ile_birakildi();
}

void sarili_yaz(const tema::ZenginYazi& y, Renk renk, float en) {
  if (en <= 0) en = ImGui::GetContentRegionAvail().x;
  tema::sarili_ciz(y, renk, en);
}

}  // namespace pelovard::arayuz::pencereler
