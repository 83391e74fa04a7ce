// The history view: the recent connections of this computer and the computers of the
// local network, each one click from connecting; the plain list row they share.
#include <fmt/format.h>

#include <algorithm>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/gorunumler/cerceve.hpp"
#include "arayuz/gorunumler/gorunumler.hpp"
#include "cekirdek/kimlik.hpp"

namespace pelovard::arayuz::gorunumler {

// Keeps the address text short: an IPv6 value loses its zone suffix, so fe80::1%2 is listed as
// fe80::1. The scope is cleared on a copy, so adres keeps it.
std::string ip_metni(const cekirdek::kesif::Adres& adres) {
  const auto ip = adres.address();
  if (ip.is_v6()) {
    // Without the scope, as the address is shown, not dialled.
    auto v6 = ip.to_v6();
    v6.scope_id(0);
    return v6.to_string();
  }
  return ip.to_string();
}

// Draws one list row and reports whether it was clicked on this frame. An invisible button 40 high
// takes the input and the layout space, and everything visible is then painted over its rectangle
// through the draw list. An en of zero or less means the width left in the window.
bool basit_satir(std::string_view anahtar, const Renkler& r, std::string_view baslik, std::string_view alt,
                 std::optional<std::string_view> sag, Nokta nokta, float en) {
  if (en <= 0) en = ImGui::GetContentRegionAvail().x;
  // ImGui asserts on an invisible button of zero width, so a squeezed window still gets 1.
  en = std::max(1.0f, en);
  ImGui::PushID(anahtar.data(), anahtar.data() + anahtar.size());
  const bool tik = ImGui::InvisibleButton("satir", {en, 40});
  ImGui::PopID();
  // The item queries refer to the last submitted item, so they must come before any other widget
  // is added.
  const bool uzerinde = ImGui::IsItemHovered();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* boya = ImGui::GetWindowDrawList();
  if (uzerinde) boya->AddRectFilled(a, b, r.yuzey.imgui(), 8);
  float x = a.x + 8;
  const float y = (a.y + b.y) / 2;
  if (nokta != Nokta::Yok) {
    boya->AddCircleFilled({x + 4, y}, 4, (nokta == Nokta::Cevrimici ? r.yesil : r.pasif).imgui());
    x += 16;
  }
  yazi_yerlestir(boya, tema::kalin(baslik, 13), {x, y - 8}, 0, r.yazi);
  yazi_yerlestir(boya, {alt, Aile::Mono, 11.5f}, {x, y + 9}, 0, r.soluk);
  float sag_x = b.x - 8;
  // On hover the connect hint takes the right edge and the text in sag moves 70 left: with b.x =
  // 500 the hint ends at 492 and sag at 422 instead of 492.
  if (uzerinde) {
    yazi_yerlestir(boya, tema::duz("Bağlan →", 12.5f), {sag_x, y}, 1, r.vurgu);
    sag_x -= 70;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  if (sag) yazi_yerlestir(boya, tema::duz(*sag, 12), {sag_x, y}, 1, r.soluk);
  return tik;
}

// Queues the reconnection to a recent entry. An address book record with the same target and the
// same kind is preferred and opened by its id; the first match wins. Without a book or a match,
// only the target and name are passed on.
void son_baglan(const Arayuz& a, const SonBaglanti& s, std::vector<Eylem>& ey) {
  if (a.defter) {
    const auto& k = a.defter->kayitlar;
    const auto it = std::find_if(
        k.begin(), k.end(), [&](const defter::Kayit& x) { return x.icerik.adres == s.hedef && x.icerik.tur == s.tur; });
    if (it != k.end()) {
      ey.push_back(Eylem::KaydaBaglan{it->id});
      return;
    }
  }
  ey.push_back(Eylem::HedefeBaglan{s.hedef, s.ad});
}

void gecmis(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  (void)kit;
  const float alan = ImGui::GetContentRegionAvail().x;
  // The column keeps 36 free on each side, between 420 and 860 wide. An alan of 700 gives 628 and
  // an offset of 36, 1000 gives 860 and 70; at 400 it stays 420 with offset 0 and runs past the
  // edge.
  const float en = std::min(860.0f, std::max(420.0f, alan - 72));
  const float x0 = ImGui::GetCursorPosX() + std::max(0.0f, (alan - en) / 2);
  ImGui::SetCursorPosX(x0);
  ImGui::BeginGroup();
  // An item without height that fixes the group's width at en. The next line takes back the item
  // spacing this one adds.
  ImGui::Dummy({en, 0});
  bosluk(26 - ImGui::GetStyle().ItemSpacing.y);
  tema::yaz(tema::kalin("Son bağlantılar", 21), r.yazi);
  tema::yaz(tema::duz("Bu bilgisayardan yapılan son 12 bağlantı · tıklayınca yeniden bağlanır", 12.5f), r.soluk);
  bosluk(10);

  const std::vector<SonBaglanti> sonlar = a.son_baglantilar;
  if (sonlar.empty()) tema::yaz(tema::duz("Henüz bağlantı yok.", 13), r.soluk);
  for (std::size_t i = 0; i < sonlar.size(); ++i) {
    const auto& s = sonlar[i];
    const std::string alt = fmt::format("{} · {}", defter::tur_kodu(s.tur), guvenli_ad(s.hedef));
    const std::string zaman = ne_zaman(s.zaman);
    // Each row passes the same key to basit_satir, so the index has to tell their buttons apart.
    ImGui::PushID(static_cast<int>(i));
    const bool tik = basit_satir("son", r, guvenli_ad(s.ad), alt, zaman, Nokta::Yok, en);
    ImGui::PopID();
    // The row shows names passed through guvenli_ad, but son_baglan gets the raw entry, because it
    // compares hedef with the book's addresses.
    if (tik) son_baglan(a, s, ey);
  }

  bosluk(26);
  {
    const tema::ZenginYazi b = tema::kalin("Bu ağda", 21);
    const std::string sayi = fmt::format("{} Pelo Vard", a.yerel_ag.size());
    const tema::ZenginYazi s = tema::duz(sayi, 12.5f);
    const tema::Dugme d = tema::kucuk_dugme(r, "Yeniden tara");
    const float boy = std::max({tema::olc(b).y, d.boyut().y});
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* boya = ImGui::GetWindowDrawList();
    const float orta = p.y + boy / 2;
    yazi_yerlestir(boya, b, {p.x, orta}, 0, r.yazi);
    yazi_yerlestir(boya, s, {p.x + tema::olc(b).x + 8, orta}, 0, r.soluk);
    // While a scan runs the spinner stands in for the button, so no second scan can be queued from
    // here.
    if (a.taraniyor) {
      donen_canli({p.x + en - 7, orta}, 14, r.vurgu);
    } else {
      ImGui::SetCursorScreenPos({p.x + en - d.boyut().x, orta - d.boyut().y / 2});
      if (d.ekle("yeniden-tara").tiklandi) ey.push_back(Eylem::YenidenTara{});
    }
    // Text painted through the draw list takes no layout space, so the cursor returns to the
    // line's start and one item claims the whole heading.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy({en, boy});
  }
  bosluk(8);
  const std::vector<cekirdek::kesif::Bulunan> yerel = a.yerel_ag;
  if (yerel.empty()) tema::yaz(tema::duz("Bu ağda açık Pelo Vard bulunamadı.", 13), r.soluk);
  for (std::size_t i = 0; i < yerel.size(); ++i) {
    const auto& y = yerel[i];
    const std::string numara = cekirdek::kimlik::numara_metni(y.numara);
    const std::string alt = fmt::format("{} · {}", numara, ip_metni(y.adres));
    ImGui::PushID(static_cast<int>(i));
    const bool tik = basit_satir("yerel", r, guvenli_ad(y.ad), alt, std::nullopt, Nokta::Cevrimici, en);
    ImGui::PopID();
    // The connection goes to the number; the IP address is only shown.
    if (tik) ey.push_back(Eylem::HedefeBaglan{numara, guvenli_ad(y.ad)});
  }
  bosluk(20);
  ImGui::Dummy({0, 0});
  ImGui::EndGroup();
}

}  // namespace pelovard::arayuz::gorunumler
