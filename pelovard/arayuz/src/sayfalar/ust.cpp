// The top bar: the brand mark and wordmark on the left, the four tabs in the centre, the
// connection status with the sign-in button and theme menu (or the account menu) on the
// right. It keeps no state; menus are open or closed in the toolkit's memory.
#include "arayuz/sayfalar/ust.hpp"

#include <imgui_internal.h>

#include <array>
#include <fstream>
#include <sstream>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/gorunumler/cerceve.hpp"
#include "arayuz/kit/pelo_isareti.hpp"

namespace pelovard::arayuz::ust {

using gorunumler::yazi_yerlestir;

int secili_sekme(const Gorunum& g) {
  if (std::holds_alternative<Gorunum::Baglan>(g)) return 0;
  if (std::holds_alternative<Gorunum::Gecmis>(g)) return 2;
  if (std::holds_alternative<Gorunum::AyarSayfasi>(g)) return 3;
  return 1;
}

Gorunum sekme_hedefi(const Arayuz& a, int sekme) {
  switch (sekme) {
    case 1:
      return a.son_defter_gorunumu;
    case 2:
      return Gorunum::Gecmis{};
    case 3:
      return Gorunum::AyarSayfasi{};
    default:
      return Gorunum::Baglan{};
  }
}

std::optional<Durum> durum(const Arayuz& a) {
  if (!a.host) return std::nullopt;
  // Copied under the cell's lock; nothing is drawn while it is held.
  const host::SunucuDurumu s = a.host->sunucu_durumu ? a.host->sunucu_durumu->oku() : host::SunucuDurumu{};
  if (a.bagli_izleyici) return Durum{Nokta::Kirmizi, "Oturum açık", "Bu bilgisayara şu an bağlı biri var"};
  if (!s || s->first) {
    const bool yerel = a.host->yerel_ag && a.host->yerel_ag->load();
    return Durum{Nokta::Yesil, "Hazır",
                 yerel ? "Aktarım sunucusuna bağlı; internetten ve yerel ağdan bulunur"
                       : "Aktarım sunucusuna bağlı; internetten bulunur"};
  }
  Durum d{Nokta::Vurgu, "Yalnız yerel ağ", std::nullopt};
  if (!s->second.empty()) d.ipucu = gorunumler::guvenli_ad(s->second, 300);
  return d;
}

namespace {

constexpr std::array<const char*, 4> sekme_adlari{"Bağlan", "Adres defteri", "Geçmiş", "Ayarlar"};

// The tabs: their track centred on the bar's centre `orta_x` where it fits between `sol`
// and `sag`, moved aside where it does not, and with shortened captions where even that
// leaves too little room (a window below its minimum size).
void sekmeler(Arayuz& a, const Renkler& r, std::vector<Eylem>& ey, float y0, float orta_x, float sol, float sag) {
  std::array<float, 4> enler{};
  float toplam = 0;
  for (std::size_t i = 0; i < enler.size(); ++i) {
    enler[i] = tema::olc(tema::duz(sekme_adlari[i], 13)).x + 30;
    toplam += enler[i];
  }
  const float yer = std::max(0.0f, sag - sol);
  std::array<std::string, 4> adlar;
  for (std::size_t i = 0; i < adlar.size(); ++i) adlar[i] = sekme_adlari[i];
  if (toplam + 6 > yer) {
    // Each tab gives up room in proportion to its width; its caption is cut to fit.
    const float k = std::max(0.0f, yer - 6) / toplam;
    toplam = 0;
    for (std::size_t i = 0; i < enler.size(); ++i) {
      enler[i] = std::floor(enler[i] * k);
      adlar[i] = tema::kisalt(tema::kalin(sekme_adlari[i], 13), std::max(0.0f, enler[i] - 12));
      toplam += enler[i];
    }
  }
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const float iz_en = toplam + 6;
  const float iz_sol = std::clamp(orta_x - iz_en / 2, sol, std::max(sol, sag - iz_en));
  const ImVec2 t0{std::round(iz_sol), y0 + (bar_boyu - 36) / 2};
  boya->AddRectFilled(t0, {t0.x + iz_en, t0.y + 36}, (r.koyu ? r.yuzey : r.alan).imgui(), 18);
  const int secili = secili_sekme(a.gorunum);
  float x = t0.x + 3;
  ImGui::PushID("sekme");
  for (int i = 0; i < 4; ++i) {
    const auto n = static_cast<std::size_t>(i);
    const ImVec2 s0{x, t0.y + 3}, s1{x + std::max(1.0f, enler[n]), t0.y + 33};
    ImGui::SetCursorScreenPos(s0);
    ImGui::PushID(i);
    const bool tik = ImGui::InvisibleButton("sekme", {s1.x - s0.x, s1.y - s0.y});
    ImGui::PopID();
    const bool uzerinde = ImGui::IsItemHovered();
    if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (uzerinde && adlar[n] != sekme_adlari[n]) ImGui::SetTooltip("%s", sekme_adlari[n]);
    const ImVec2 m{(s0.x + s1.x) / 2, (s0.y + s1.y) / 2};
    if (i == secili) {
      boya->AddRectFilled({s0.x, s0.y + 1}, {s1.x, s1.y + 1}, IM_COL32(0, 0, 0, r.koyu ? 60 : 18), 15);
      boya->AddRectFilled(s0, s1, (r.koyu ? r.alan : beyaz).imgui(), 15);
      yazi_yerlestir(boya, tema::kalin(adlar[n], 13), m, 0.5f, r.yazi);
    } else {
      if (uzerinde) boya->AddRectFilled(s0, s1, (r.koyu ? r.yuzey2 : Renk::opak(0xE6E9F0)).imgui(), 15);
      yazi_yerlestir(boya, tema::duz(adlar[n], 13), m, 0.5f, r.soluk);
    }
    if (tik && i != secili) ey.push_back(Eylem::Git{sekme_hedefi(a, i)});
    x = s1.x;
  }
  ImGui::PopID();
}

// A toggle of the theme chooser: the selection fill and border when selected.
bool secim(const Renkler& r, const char* yazi, bool secili) {
  tema::Dugme d{tema::duz(yazi, YaziKaydi::dugme), r.yazi, std::nullopt, tema::Dugme::Kenar::Yok, 7};
  if (secili) {
    d.dolgu = r.vurgu.carp(0.35f);
    d.kenar = tema::Dugme::Kenar::Sabit;
    d.kenarlar = {r.vurgu, r.vurgu, r.vurgu};
  }
  d.pay = {8, 4};
  return d.ekle(yazi).tiklandi;
}

}  // namespace

void tema_secimi(Arayuz& a, Kit& kit, const Renkler& r) {
  tema::yaz(tema::duz("Tema", 12), r.soluk);
  const std::array<std::pair<const char*, Tercih>, 3> secenekler{
      {{"Sistem", Tercih::Sistem}, {"Açık", Tercih::Acik}, {"Koyu", Tercih::Koyu}}};
  std::optional<Tercih> secilen;
  for (std::size_t i = 0; i < secenekler.size(); ++i) {
    if (i) ImGui::SameLine(0, 4);
    if (secim(r, secenekler[i].first, kit.tercih == secenekler[i].second)) secilen = secenekler[i].second;
  }
  // Picking the selected one writes the file again too.
  if (secilen) {
    a.tema_sec(kit, *secilen);
    kit.yeniden_ciz(0);
  }
}

namespace {

void tema_menusu(Arayuz& a, Kit& kit, const Renkler& r) {
  tema_secimi(a, kit, r);
}

std::string gorunen_ad_oku(const std::filesystem::path& veri) {
  std::ifstream f(veri / "gorunen-ad.txt", std::ios::binary);
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return std::string(gorunumler::kirp(s.str()));
}

bool menu_dugmesi(const char* yazi) {
  return ImGui::Selectable(yazi, false);
}

void hesap_menusu(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  const auto& belge = a.hesap->belge;
  const std::string ad = belge.kullanici ? gorunumler::guvenli_ad(belge.kullanici->ad) : std::string{};
  tema::yaz(tema::kalin(ad, 13.5f), r.yazi);
  tema::yaz(tema::duz(gorunumler::guvenli_ad(belge.firma), 12), r.soluk);
  ImGui::Separator();
  if (belge.kullanici && menu_dugmesi("Takma ad…")) {
    ey.push_back(Eylem::PencereAc{pencereler::Pencere::TakmaAd{pencereler::TakmaAdForm::yeni(a.takma_ad())}});
    ImGui::CloseCurrentPopup();
  }
  if (menu_dugmesi("Görünen ad…")) {
    ey.push_back(Eylem::PencereAc{pencereler::Pencere::GorunenAd{gorunen_ad_oku(a.veri)}});
    ImGui::CloseCurrentPopup();
  }
  if (menu_dugmesi("Kalıcı şifre…")) {
    ey.push_back(Eylem::PencereAc{pencereler::Pencere::KaliciSifre{}});
    ImGui::CloseCurrentPopup();
  }
  if (a.defter && a.defter->kasa.kurulu && a.defter->kasa.yonetebilir && menu_dugmesi("Kasa şifresini değiştir…")) {
    ey.push_back(Eylem::PencereAc{pencereler::Pencere::KasaSifresi{}});
    ImGui::CloseCurrentPopup();
  }
  ImGui::Separator();
  tema_secimi(a, kit, r);
  ImGui::Separator();
  if (menu_dugmesi("Numaramı yenile…")) {
    ey.push_back(Eylem::PencereAc{pencereler::Pencere::NumaraYenile{}});
    ImGui::CloseCurrentPopup();
  }
  if (menu_dugmesi("Çıkış yap")) {
    ey.push_back(Eylem::CikisYap{});
    ImGui::CloseCurrentPopup();
  }
}

// A menu under a button (its rectangle), at least `en` wide.
template <class F>
void menu(const char* kimlik, ImVec2 d0, ImVec2 d1, float en, const Renkler& r, F&& icerik) {
  ImGui::SetNextWindowPos({d1.x, d1.y + 6}, ImGuiCond_Always, {1, 0});
  ImGui::SetNextWindowSizeConstraints({en, 0}, {FLT_MAX, FLT_MAX});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {12, 10});
  // The window's own fill is transparent: the shadow, fill and border are painted under
  // the content once its size is known.
  ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0, 0, 0, 0));
  const bool acik = ImGui::BeginPopup(kimlik);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar();
  (void)d0;
  if (!acik) return;
  // A menu is measured on its first frame and shown on the next: ask for that one.
  if (ImGui::IsWindowAppearing()) kit().yeniden_ciz(0);
  ImDrawList* boya = ImGui::GetWindowDrawList();
  ImDrawListSplitter bolucu;
  bolucu.Split(boya, 2);
  bolucu.SetCurrentChannel(boya, 1);
  icerik();
  const ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
  bolucu.SetCurrentChannel(boya, 0);
  gorunumler::golge(boya, p, {p.x + s.x, p.y + s.y}, 7, {0, 8}, 24,
                    Renk{0, 0, 0, static_cast<std::uint8_t>(r.koyu ? 140 : 40)});
  boya->PushClipRectFullScreen();
  boya->AddRectFilled(p, {p.x + s.x, p.y + s.y}, r.yuzey.imgui(), 7);
  tema::kenar_ciz(boya, p, {p.x + s.x, p.y + s.y}, r.kenar, 7);
  boya->PopClipRect();
  bolucu.Merge(boya);
  ImGui::EndPopup();
}

// The width of the status (0 when there is none).
float durum_eni(const Arayuz& a) {
  const auto d = durum(a);
  if (!d) return a.host_hatasi ? tema::olc(tema::duz("Bağlantı alınamıyor", 12.5f)).x : 0;
  return 8 + 7 + tema::olc(tema::duz(d->metin, 12.5f)).x;
}

void durum_ciz(const Arayuz& a, const Renkler& r, float& x, float orta) {
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const auto d = durum(a);
  if (!d) {
    if (!a.host_hatasi) return;
    const tema::ZenginYazi y = tema::duz("Bağlantı alınamıyor", 12.5f);
    const ImVec2 b = tema::olc(y);
    x -= b.x;
    ImGui::SetCursorScreenPos({x, orta - b.y / 2});
    tema::yaz(y, r.soluk);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gorunumler::guvenli_ad(*a.host_hatasi, 300).c_str());
    return;
  }
  const tema::ZenginYazi y = tema::duz(d->metin, 12.5f);
  const ImVec2 b = tema::olc(y);
  const float en = 8 + 7 + b.x;
  x -= en;
  const ImVec2 p{x, orta - std::max(8.0f, b.y) / 2};
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy({en, std::max(8.0f, b.y)});
  const Renk renk = d->nokta == Nokta::Kirmizi ? r.kirmizi : d->nokta == Nokta::Yesil ? r.yesil : r.vurgu;
  boya->AddCircleFilled({x + 4, orta}, 3.5f, renk.imgui());
  yazi_yerlestir(boya, y, {x + 15, orta}, 0, r.yazi2);
  if (d->ipucu && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", d->ipucu->c_str());
}

}  // namespace

void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  const std::size_t onceki = ey.size();
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float W = ImGui::GetContentRegionAvail().x;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, r.zemin.imgui4());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {22, 0});
  const bool acik = ImGui::BeginChild(
      "ust", {W, bar_boyu}, false,
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (acik) {
    ImDrawList* boya = ImGui::GetWindowDrawList();
    const ImVec2 w0 = ImGui::GetWindowPos();
    // The bar's own margins are inside it: nothing it paints is cut at the padding.
    boya->PushClipRect(w0, {w0.x + W, w0.y + bar_boyu}, false);
    tema::yatay_cizgi(boya, w0.x, w0.x + W, w0.y + bar_boyu - 1, r.ayrac_rengi);
    const float ic_sol = w0.x + 22, ic_en = W - 44;
    const float orta = w0.y + bar_boyu / 2;

    // The right side is laid out first: the tabs take what it and the brand leave.
    tema::Dugme giris{tema::kalin("Giriş yap", 13),
                      r.koyu ? r.zemin : beyaz,
                      r.yazi,
                      tema::Dugme::Kenar::Tema,
                      8,
                      {r.kenar, r.vurgu.carp(0.6f), r.koyu ? beyaz : siyah}};
    giris.en_az = {0, 32};
    tema::Dugme tema_d{tema::duz("Tema", 12.5f), r.yazi2, std::nullopt, tema::Dugme::Kenar::Yok, 8};
    tema_d.en_az = {0, 32};
    tema::Dugme hesap_d{tema::duz("     ", 13),   r.yazi, r.koyu ? r.alan : r.yazi,
                        tema::Dugme::Kenar::Tema, 17,     {r.kenar, r.vurgu.carp(0.6f), r.koyu ? beyaz : siyah}};
    hesap_d.en_az = {34, 34};
    hesap_d.pay = {0, 0};
    const float dugmeler_eni =
        a.hesap ? hesap_d.boyut().x + 14 : giris.boyut().x + 14 + tema_d.boyut().x + 14;
    const tema::ZenginYazi pelo = tema::kalin("pelo", 17), vard = tema::duz("Vard", 15);
    const float isaret_sonu = ic_sol + 30;
    const float kelime_sonu = isaret_sonu + 9 + tema::olc(pelo).x + 9 - 6 + tema::olc(vard).x;
    // Below the window's minimum width (a tiling window manager may ignore it) the
    // status goes first, then the wordmark, so that nothing overlaps.
    constexpr float sekme_en_az = 4 * 44 + 6, ara = 16;
    bool durum_var = true, kelime_var = true;
    auto sekme_sol = [&] { return (kelime_var ? kelime_sonu : isaret_sonu) + ara; };
    auto sekme_sag = [&] { return ic_sol + ic_en - dugmeler_eni - (durum_var ? durum_eni(a) : 0) - ara; };
    if (sekme_sag() - sekme_sol() < sekme_en_az) durum_var = false;
    if (sekme_sag() - sekme_sol() < sekme_en_az) kelime_var = false;
    sekmeler(a, r, ey, w0.y, ic_sol + ic_en / 2, sekme_sol(), sekme_sag());

    // Left: the brand mark and the wordmark, 9 apart.
    ImGui::SetCursorScreenPos({ic_sol, orta - 120.0f / 7 / 2});
    pelo_isareti::ciz(r);
    if (kelime_var) {
      float x = isaret_sonu + 9;
      yazi_yerlestir(boya, pelo, {x, orta}, 0, r.yazi);
      x += tema::olc(pelo).x + 9 - 6;
      yazi_yerlestir(boya, vard, {x, orta}, 0, r.baglanti_rengi);
    }

    // Right: from the right edge leftwards, 14 apart.
    float sag = ic_sol + ic_en;
    if (!a.hesap) {
      const ImVec2 gb = giris.boyut();
      sag -= gb.x;
      ImGui::SetCursorScreenPos({sag, orta - gb.y / 2});
      const tema::Yanit g = giris.ekle("giris-yap");
      if (g.uzerinde) ImGui::SetTooltip("%s", "Destek vermek ve adres defteri için firma hesabıyla girin");
      if (g.tiklandi) ey.push_back(Eylem::PencereAc{pencereler::Pencere::Giris{}});
      sag -= 14;

      const ImVec2 tb = tema_d.boyut();
      sag -= tb.x;
      ImGui::SetCursorScreenPos({sag, orta - tb.y / 2});
      // Frameless: nothing is painted behind or over the caption, hovered or not.
      const tema::Yanit t = tema_d.ekle("tema");
      if (t.tiklandi) ImGui::OpenPopup("tema-menusu");
      menu("tema-menusu", t.sol_ust, t.sag_alt, 180, r, [&] { tema_menusu(a, kit, r); });
      sag -= 14;
    } else {
      const ImVec2 hb = hesap_d.boyut();
      sag -= hb.x;
      ImGui::SetCursorScreenPos({sag, orta - hb.y / 2});
      const tema::Yanit h = hesap_d.ekle("hesap");
      const auto& belge = a.hesap->belge;
      const std::string ad = belge.kullanici ? belge.kullanici->ad : std::string{};
      yazi_yerlestir(boya, tema::kalin(tema::bas_harfler(ad), 12), {(h.sol_ust.x + h.sag_alt.x) / 2, orta}, 0.5f,
                     r.koyu ? r.yazi : beyaz);
      if (h.uzerinde) {
        ImGui::SetTooltip("%s", gorunumler::guvenli_ad(ad + " · " + belge.firma, 200).c_str());
      }
      if (h.tiklandi) ImGui::OpenPopup("hesap-menusu");
      menu("hesap-menusu", h.sol_ust, h.sag_alt, 240, r, [&] { hesap_menusu(a, kit, r, ey); });
      sag -= 14;
    }
    if (durum_var) durum_ciz(a, r, sag, orta);
    boya->PopClipRect();
  }
  ImGui::EndChild();
  ImGui::SetCursorScreenPos({p0.x, p0.y + bar_boyu});
  if (ey.size() != onceki) kit.yeniden_ciz(0);
}

}  // namespace pelovard::arayuz::ust
