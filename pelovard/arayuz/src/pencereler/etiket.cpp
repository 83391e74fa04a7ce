// The company's tags: names and colours edited on a copy, saved as a whole.
#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "govde.hpp"
#include "sira.hpp"

namespace pelovard::arayuz::pencereler {

std::vector<defter::Etiket> kaydedilecek_etiketler(const std::vector<defter::Etiket>& etiketler) {
  std::vector<defter::Etiket> v;
  for (const auto& e : etiketler) {
    if (bos_degil(e.ad)) v.push_back(e);
  }
  return v;
}

void renk_sec(std::string_view anahtar, bool koyu, defter::Renk& renk) {
  ImGui::PushID(anahtar.data(), anahtar.data() + anahtar.size());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, ImGui::GetStyle().ItemSpacing.y});
  const float ust = ImGui::GetCursorPosY();  // the caller may have centred the first one on its row
  for (int i = 0; i < 6; ++i) {
    if (i) {
      ImGui::SameLine();
      ImGui::SetCursorPosY(ust);
    }
    ImGui::PushID(i);
    const bool tik = ImGui::InvisibleButton("renk", {18, 18});
    ImGui::PopID();
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 m{a.x + 9, a.y + 9};
    // The swatch is the tag's text colour of the theme.
    const auto c = tema::etiket_renkleri(static_cast<tema::EtiketRengi>(i), koyu).yazi.imgui();
    ImDrawList* boya = ImGui::GetWindowDrawList();
    boya->AddCircleFilled(m, 7, c);
    if (static_cast<int>(renk) == i) boya->AddCircle(m, 9, c, 0, 1.5f);
    if (tik) renk = static_cast<defter::Renk>(i);
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void etiket(Pencere::Etiketler& e, Kare& k) {
  const Renkler& r = k.r;
  tema::yaz(tema::kalin("Etiketler", 17), r.yazi);
  sarili_yaz(tema::duz("Firmadaki herkes aynı etiketleri ve renkleri görür.", 12.5f), r.soluk, -1);
  ImGui::Dummy({0, 10 - 8});
  const float renkler_eni = 6 * 18 + 5 * 4;
  std::optional<std::size_t> silinen;
  for (std::size_t i = 0; i < e.etiketler.size(); ++i) {
    auto& t = e.etiketler[i];
    ImGui::PushID(static_cast<int>(i));
    Sira sira(8);
    sira.oge(160);
    const float ust = ImGui::GetCursorPosY();
    alan("etiket-ad", t.ad, {.en = 160, .pay = {8, 5}});
    const float satir = ImGui::GetItemRectSize().y;
    sira.oge(renkler_eni);
    sira.ortala(ust + satir / 2, 18);
    renk_sec("etiket-renk", r.koyu, t.renk);
    // "Sil" centres its letters on its own middle: that middle goes where the letters of
    // the field's text have theirs (the field's line box, under its margin of 5, holds
    // the descenders too).
    const tema::Dugme sil_dugmesi = tema::baglanti_dugmesi(r.soluk, "Sil");
    const tema::ZenginYazi alan_yazisi = tema::duz("Sil", YaziKaydi::govde);
    const float harf_ortasi = ust + 5 + (100 - tema::orta_ust(alan_yazisi, 100));
    sira.oge(sil_dugmesi.boyut().x);
    sira.ortala(harf_ortasi, sil_dugmesi.boyut().y);
    if (sil_dugmesi.ekle("etiket-sil").tiklandi) silinen = i;
    sira.bitir();
    ImGui::PopID();
  }
  if (silinen) e.etiketler.erase(e.etiketler.begin() + static_cast<std::ptrdiff_t>(*silinen));
  ImGui::Dummy({0, 4 - 8});
  {
    Sira sira(8);
    sira.oge(160);
    alan("yeni-etiket", e.yeni, {.en = 160, .pay = {8, 5}, .ipucu = "Yeni etiket"});
    sira.oge(renkler_eni);
    renk_sec("yeni-renk", r.koyu, e.renk);
    const tema::Dugme ekle = tema::kucuk_dugme(r, "Ekle").etkinlik(bos_degil(e.yeni));
    sira.oge(ekle.boyut().x);
    if (ekle.ekle("etiket-ekle").tiklandi && bos_degil(e.yeni)) {
      e.etiketler.push_back({kirp(e.yeni), e.renk});
      e.yeni.clear();
    }
  }
  hata(r.kirmizi, e.hata);
  const AltSonucu a = alt(r, "Kaydet", true, e.mesgul);
  if (a.ana) {
    e.mesgul = true;
    k.defter_isi(DefterIsi::EtiketleriKaydet{kaydedilecek_etiketler(e.etiketler)});
  }
  k.kapat |= a.vazgec;
}

}  // namespace pelovard::arayuz::pencereler
