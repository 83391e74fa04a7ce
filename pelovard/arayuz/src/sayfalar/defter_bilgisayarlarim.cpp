// The sidebar's sections of the user's own computers and of the computers others share
// with the user, from the sharing service's last answer.
#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/sayfalar/defter_sayfasi.hpp"
#include "cekirdek/kimlik.hpp"
#include "defter_ortak.hpp"

namespace pelovard::arayuz::defter_sayfasi {

namespace {

// A number without an entry in the map counts as off, so these sections draw "unknown" and "off"
// alike, unlike the entry list, which has a separate dot for unknown.
bool acik_mi(const Arayuz& a, std::uint32_t numara) {
  const auto it = a.durumlar.find(numara);
  return it != a.durumlar.end() && it->second;
}

// Fills a popup that bilgisayarlarim has already begun and will end. Choices are queued in ey and
// not carried out here.
void kendi_menusu(const hesap::paylasim::KendiPc& pc, std::vector<Eylem>& ey) {
  // The number as the click and the book write it, so the recent record matches.
  const std::string numara = cekirdek::kimlik::numara_metni(pc.numara);
  // A computer is not offered a connection to itself; the click on the row in bilgisayarlarim has
  // the same guard, and the two should stay in step.
  if (!pc.bu_bilgisayar && ImGui::MenuItem("Bağlan")) ey.push_back(Eylem::HedefeBaglan{numara, pc.ad});
  // The caption tells whether there is something to manage: with 3 shares it reads "Paylaşım (3
  // kişi)…", with none "Paylaş…". Both lead to the same action.
  const std::string paylas =
      pc.paylasim_sayisi > 0 ? fmt::format("Paylaşım ({} kişi)…", pc.paylasim_sayisi) : std::string("Paylaş…");
  if (ImGui::MenuItem(paylas.c_str())) ey.push_back(Eylem::KendiPcPaylas{pc.ad, pc.numara});
  // Removal from the account is offered only for computers with uzak set; for the others the menu
  // ends with the sharing item.
  if (pc.uzak) {
    ImGui::Separator();
    if (ImGui::MenuItem("Hesabımdan çıkar")) ey.push_back(Eylem::HesabimdanCikar{pc.ad, pc.numara});
    if (ImGui::IsItemHovered()) ic::ipucu("Adres defterinden bağladığınız bilgisayar; paylaşımları da kaldırılır");
  }
}

// One row of the shared section: an invisible button 42 high takes the mouse, and dot, badge and
// texts are painted over it. Its widget ids are the same in each row, so the caller must push an
// id of its own around the call.
void paylasilan(const Arayuz& a, const Renkler& r, const hesap::paylasim::PaylasilanPc& pc, std::vector<Eylem>& ey) {
  const float en = ImGui::GetContentRegionAvail().x;
  // ImGui refuses a button of zero width, hence the minimum of 1 in a collapsed sidebar.
  const bool tik = ImGui::InvisibleButton("paylasilan", {std::max(en, 1.0f), 42});
  // Hover, right click and rectangle describe the last submitted item, so they are read before
  // anything else is submitted.
  const bool uzerinde = ImGui::IsItemHovered();
  const bool sag_tik = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  const ImVec2 p0 = ImGui::GetItemRectMin(), p1 = ImGui::GetItemRectMax();
  ImDrawList* boya = ImGui::GetWindowDrawList();
  if (uzerinde) {
    boya->AddRectFilled(p0, p1, (r.koyu ? r.yuzey : r.alan).imgui(), 8);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  const float orta = (p0.y + p1.y) / 2;
  boya->AddCircleFilled({p0.x + 15, orta - 7}, 3.5f, (acik_mi(a, pc.numara) ? r.yesil : r.pasif).imgui());
  // An exact comparison: with another value there is no badge, and the tooltip says "Tam denetim".
  const bool izleme = pc.izin == "izleme";
  float rozet_eni = 0;
  if (izleme) {
    const tema::ZenginYazi z = tema::duz("izleme", 11);
    const ImVec2 t = tema::olc(z);
    rozet_eni = t.x;
    const float sag = p1.x - 10, ust = orta - 16;
    boya->AddRectFilled({sag - t.x - 10, ust}, {sag, ust + t.y + 4}, (r.koyu ? r.alan : r.yuzey2).imgui(), 5);
    tema::yazi_boya(boya, z, {sag - t.x - 10 + 5, ust + 2}, r.soluk);
  }
  const float kirp = p1.x - rozet_eni - 16;
  ic::yazi_ortala(boya, tema::duz(ic::gor(pc.ad), 13), p0.x + 27, orta - 7, r.yazi2, kirp);
  ic::yazi_ortala(boya, tema::duz(ic::gor(fmt::format("{} paylaştı", pc.paylasan)), 11.5f), p0.x + 27, orta + 9,
                  r.soluk, kirp);
  const std::string numara = cekirdek::kimlik::numara_metni(pc.numara);
  if (uzerinde) {
    ic::ipucu(fmt::format("{} · {}{} · tıklayınca şifresiz bağlanılır", numara,
                          izleme ? "Yalnız izleme" : "Tam denetim", pc.sor ? " · her bağlantıda sorulur" : ""));
  }
  if (tik) ey.push_back(Eylem::HedefeBaglan{cekirdek::kimlik::numara_metni(pc.numara), pc.ad});
  // The popup's id is formed under the row id that the caller pushed, so opening and drawing it
  // must both happen inside that scope.
  if (sag_tik) ImGui::OpenPopup("paylasilan-menusu");
  if (ic::menu_ac("paylasilan-menusu")) {
    if (ImGui::MenuItem("Bağlan")) ey.push_back(Eylem::HedefeBaglan{cekirdek::kimlik::numara_metni(pc.numara), pc.ad});
    if (ImGui::MenuItem("Listemden kaldır")) ey.push_back(Eylem::ListemdenKaldir{pc.paylasim_id, pc.ad});
    ic::menu_bitir();
  }
}

}  // namespace

// Draws nothing until the service has answered. The user's own computers appear only if the answer
// allows sharing and lists some; the shared ones need only a list that is not empty, so either
// section can stand alone.
void bilgisayarlarim(Arayuz& a, const Renkler& r, std::vector<Eylem>& ey) {
  if (!a.bilgisayarlarim) return;
  // A copy: a click may replace the answer before the frame ends.
  const hesap::paylasim::Bilgisayarlarim b = *a.bilgisayarlarim;
  if (b.paylasabilir && !b.kendi.empty()) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 12);
    bolum_basligi(r, "Bilgisayarlarım");
    for (std::size_t i = 0; i < b.kendi.size(); ++i) {
      const hesap::paylasim::KendiPc& pc = b.kendi[i];
      // The position serves as the id scope, which keeps the equal "kendi" and "kendi-menusu" of
      // different rows apart.
      ImGui::PushID(static_cast<int>(i));
      // This computer is shown as on without a lookup; the others depend on the last known states.
      const Renk nokta = pc.bu_bilgisayar || acik_mi(a, pc.numara) ? r.yesil : r.pasif;
      const std::string ad = ic::gor(pc.ad);
      const std::string etiket = pc.bu_bilgisayar ? fmt::format("{} (bu)", ad) : ad;
      // Zero shares give an empty text instead of "0 kişi".
      const std::string sayi = pc.paylasim_sayisi > 0 ? fmt::format("{} kişi", pc.paylasim_sayisi) : std::string();
      const tema::Yanit y = oge(r, "kendi", nokta, etiket, sayi, false, false);
      // The test refers to the last item oge submitted, so it has to stay directly after that
      // call.
      const bool sag_tik = ImGui::IsItemClicked(ImGuiMouseButton_Right);
      if (y.uzerinde) {
        ic::ipucu(pc.bu_bilgisayar
                      ? std::string("Bu bilgisayar")
                      : fmt::format("{} · tıklayınca şifresiz bağlanılır", cekirdek::kimlik::numara_metni(pc.numara)));
      }
      // The row of this computer still reacts to hover and right click, but a left click on it
      // does nothing.
      if (y.tiklandi && !pc.bu_bilgisayar)
        ey.push_back(Eylem::HedefeBaglan{cekirdek::kimlik::numara_metni(pc.numara), pc.ad});
      if (sag_tik) ImGui::OpenPopup("kendi-menusu");
      if (ic::menu_ac("kendi-menusu")) {
        kendi_menusu(pc, ey);
        ic::menu_bitir();
      }
      ImGui::PopID();
    }
  }
  if (!b.paylasilanlar.empty()) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 12);
    bolum_basligi(r, "Benimle paylaşılanlar");
    for (std::size_t i = 0; i < b.paylasilanlar.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      paylasilan(a, r, b.paylasilanlar[i], ey);
      ImGui::PopID();
    }
  }
}

}  // namespace pelovard::arayuz::defter_sayfasi
