// The main area below the top bar: the notifications panel (who is connected to this
// computer, the error and the information notice), then the page of the current view.
#include "arayuz/gorunumler/gorunumler.hpp"

#include <fmt/format.h>

#include <cmath>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/gorunumler/cerceve.hpp"
#include "arayuz/sayfalar/ayar_sayfasi.hpp"
#include "arayuz/sayfalar/baglan.hpp"
#include "arayuz/sayfalar/defter_sayfasi.hpp"
#include "cekirdek/aktarim_durumu.hpp"
#include "cekirdek/kimlik.hpp"

namespace pelovard::arayuz::gorunumler {

std::uint64_t gecen_saniye(std::optional<AnSaat::time_point> ilk, AnSaat::time_point simdi) {
  if (!ilk || *ilk > simdi) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(simdi - *ilk).count());
}

std::string sure_metni(std::uint64_t saniye) {
  return fmt::format("{:02}:{:02}", saniye / 60, saniye % 60);
}

std::optional<std::string> aktarim_metni(const cekirdek::dosya::AktarimDurumu& d) {
  const std::uint64_t alinan = d.alinan_bayt.load(), alinacak = d.alinacak_bayt.load();
  if (alinacak > 0 && alinan < alinacak) {
    return fmt::format("↓ {} geliyor · %{}", guvenli_ad(d.alinan_ad.al()), alinan * 100 / alinacak);
  }
  const std::uint64_t giden = d.gonderilen_bayt.load(), gidecek = d.gonderilecek_bayt.load();
  if (gidecek > 0 && giden < gidecek) {
    return fmt::format("↑ {} karşıya gidiyor · %{}", guvenli_ad(d.gonderilen_ad.al()), giden * 100 / gidecek);
  }
  return std::nullopt;
}

namespace {

// A panel's bottom edge becomes the cursor, without the item spacing after it.
void alta_gec(float x, float y) {
  ImGui::SetCursorScreenPos({x, y});
}

void oturum_seridi(Arayuz& a, Kit& kit, const Renkler& r) {
  const std::uint64_t gecen = gecen_saniye(a.ilk_gorulme, AnSaat::now());
  std::optional<std::string> aktarim;
  if (a.host && a.host->aktarim) aktarim = aktarim_metni(*a.host->aktarim);
  kit.yeniden_ciz(1.0);

  Cerceve c({20, 20, 10, 10}, r.kirmizi);
  const auto& [ad, numara] = *a.bagli_izleyici;
  const std::string kim =
      fmt::format("{} ({}) bu bilgisayarı kullanıyor", guvenli_ad(ad), cekirdek::kimlik::numara_metni(numara));
  const std::string sure = sure_metni(gecen);
  const tema::ZenginYazi y1 = tema::kalin(kim, 13.5f);
  const tema::ZenginYazi y2 = tema::duz(sure, 12.5f);
  const std::string aktarim_yazisi = aktarim.value_or("");
  const tema::ZenginYazi y3 = tema::duz(aktarim_yazisi, 12.5f);
  tema::Dugme kes{tema::kalin("Bağlantıyı kes", 12.5f), r.kirmizi, beyaz, tema::Dugme::Kenar::Yok, 7};
  kes.en_az = {0, 28};
  kes.el_imleci = true;
  const ImVec2 kb = kes.boyut();
  const float boy = std::max({kb.y, tema::olc(y1).y, tema::olc(y2).y});
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float orta = p.y + boy / 2;
  ImDrawList* boya = ImGui::GetWindowDrawList();
  float x = p.x;
  const float bosluk = ImGui::GetStyle().ItemSpacing.x;
  yazi_yerlestir(boya, y1, {x, orta}, 0, beyaz);
  x += tema::olc(y1).x + bosluk;
  yazi_yerlestir(boya, y2, {x, orta}, 0, Renk{200, 200, 200, 200});
  x += tema::olc(y2).x + bosluk;
  if (aktarim) yazi_yerlestir(boya, y3, {x, orta}, 0, Renk{220, 220, 220, 220});
  ImGui::SetCursorScreenPos({p.x + c.ic_en() - kb.x, orta - kb.y / 2});
  const bool tik = kes.ekle("baglantiyi-kes").tiklandi;
  alta_gec(p.x, p.y + boy);
  ImGui::Dummy({c.ic_en(), 0});
  if (tik) a.kes_istegi();
}

void hata_bildirimi(Arayuz& a, const Renkler& r) {
  const std::string metin = a.bildirimler.hata ? *a.bildirimler.hata : a.defter_hatasi.value_or("");
  bool kapat = false;
  {
    Cerceve c({26, 26, 8, 8}, r.koyu ? Renk::opak(0x33191A) : Renk::opak(0xFDECEA));
    const tema::Dugme d = tema::baglanti_dugmesi(r.kirmizi, "Kapat");
    const ImVec2 db = d.boyut();
    const tema::ZenginYazi y = tema::duz(metin, 13);
    const float boy = std::max(db.y, tema::olc(y).y);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* boya = ImGui::GetWindowDrawList();
    // Cut on the right only, before "Kapat"; glyphs may reach past the measured height.
    boya->PushClipRect({p.x, p.y - 8}, {p.x + c.ic_en() - db.x - 8, p.y + boy + 8}, true);
    yazi_yerlestir(boya, y, {p.x, p.y + boy / 2}, 0, r.kirmizi);
    boya->PopClipRect();
    ImGui::SetCursorScreenPos({p.x + c.ic_en() - db.x, p.y + (boy - db.y) / 2});
    kapat = d.ekle("hata-kapat").tiklandi;
    alta_gec(p.x, p.y + boy);
    ImGui::Dummy({c.ic_en(), 0});
  }
  if (kapat) {
    kit().yeniden_ciz(0);
    a.bildirimler.hata.reset();
    a.defter_hatasi.reset();
  }
}

void bilgi_bildirimi(Arayuz& a, Kit& kit, const Renkler& r) {
  Cerceve c({26, 26, 8, 8}, r.vurgu_zemin);
  tema::yaz(tema::duz(a.bildirimler.bilgi->first, 13), r.vurgu);
  kit.yeniden_ciz(0.5);
}

// The information notice lapses 4 s after it was set.
void bilgi_suresi(Arayuz& a) {
  if (!a.bildirimler.bilgi) return;
  const auto an = a.bildirimler.bilgi->second;
  const auto simdi = AnSaat::now();
  if (simdi >= an && simdi - an >= std::chrono::seconds(4)) a.bildirimler.bilgi.reset();
}

// The session strip stays above the page for as long as somebody is connected.
void bildirimler(Arayuz& a, Kit& kit, const Renkler& r) {
  if (!a.bagli_izleyici) return;
  ImGui::PushID("bildirimler");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0});
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  oturum_seridi(a, kit, r);
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::PopID();
  alta_gec(p.x, std::max(ImGui::GetItemRectMax().y, p.y));
}

// The notices' band of this frame was drawn by the page (ImGui context, frame).
thread_local std::pair<const ImGuiContext*, int> notlar_cizildi{nullptr, -1};

}  // namespace

float notlar_boyu(const Arayuz& a) {
  float boy = 0;
  if (a.bildirimler.hata || a.defter_hatasi) {
    const std::string metin = a.bildirimler.hata ? *a.bildirimler.hata : a.defter_hatasi.value_or("");
    const ImVec2 db = tema::baglanti_dugmesi(Renk{}, "Kapat").boyut();
    boy += 8 + std::max(db.y, tema::olc(tema::duz(metin, 13)).y) + 8;
  }
  if (a.bildirimler.bilgi) boy += 8 + tema::olc(tema::duz(a.bildirimler.bilgi->first, 13)).y + 8;
  return std::ceil(boy);
}

void notlar(Arayuz& a, Kit& kit, const Renkler& r, ImVec2 p, float en) {
  const float boy = notlar_boyu(a);
  if (boy <= 0) return;
  notlar_cizildi = {ImGui::GetCurrentContext(), ImGui::GetFrameCount()};
  const ImVec2 imlec = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(p);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0});
  constexpr auto bayrak = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("bildirimler-katmani", {en, boy}, false, bayrak)) {
    ImGui::PushID("bildirimler");
    if (a.bildirimler.hata || a.defter_hatasi) hata_bildirimi(a, r);
    if (a.bildirimler.bilgi) bilgi_bildirimi(a, kit, r);
    ImGui::PopID();
    tema::yatay_cizgi(ImGui::GetWindowDrawList(), p.x, p.x + en, p.y, r.kenar);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::SetCursorScreenPos(imlec);
}

namespace {

// A central panel: a child window over the rest of the area with the fill and margins.
bool orta_panel(const char* kimlik, const Renkler& r, ImVec2 pay, float boy = 0) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, r.zemin.imgui4());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pay);
  const bool acik = ImGui::BeginChild(kimlik, {0, boy}, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  return acik;
}

}  // namespace

void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  const std::size_t onceki = ey.size();
  bilgi_suresi(a);
  bildirimler(a, kit, r);
  const ImVec2 sayfa0 = ImGui::GetCursorScreenPos(), sayfa = ImGui::GetContentRegionAvail();
  std::visit(
      [&]<typename T>(const T&) {
        if constexpr (std::is_same_v<T, Gorunum::Baglan>) {
          baglan::ciz(a, kit, r, ey);
        } else if constexpr (std::is_same_v<T, Gorunum::AyarSayfasi>) {
          // Margins 36 at the sides, 22 above and 10 below; the page fills the rest and
          // scrolls inside itself.
          constexpr auto sabit =
              ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
          if (orta_panel("ayar-paneli", r, {36, 0})) {
            ImGui::SetCursorPosY(22);
            if (ImGui::BeginChild("ayar-icerik", {0, -10}, false, sabit)) ayar_sayfasi::ciz(a, kit, r, ey);
            ImGui::EndChild();
          }
          ImGui::EndChild();
        } else if constexpr (std::is_same_v<T, Gorunum::Gecmis>) {
          // The notices take the bottom of the panel's place; the list above them scrolls.
          const float not_boy = notlar_boyu(a);
          if (orta_panel("gecmis-paneli", r, {0, 0}, -not_boy)) gecmis(a, kit, r, ey);
          ImGui::EndChild();
          notlar(a, kit, r, {sayfa0.x, sayfa0.y + sayfa.y - not_boy}, sayfa.x);
        } else {
          defter_sayfasi::ciz(a, kit, r, ey);
        }
      },
      static_cast<const Gorunum::variant&>(a.gorunum));
  // A page that gave the notices no place of their own (a card, an empty list) has
  // nothing at its bottom edge: they lie over it there.
  const bool cizildi = notlar_cizildi == std::pair<const ImGuiContext*, int>{ImGui::GetCurrentContext(),
                                                                            ImGui::GetFrameCount()};
  if (!cizildi) notlar(a, kit, r, {sayfa0.x, sayfa0.y + sayfa.y - notlar_boyu(a)}, sayfa.x);
  // What a click queued shows on the next frame, not after the next input.
  if (ey.size() != onceki) kit.yeniden_ciz(0);
}

}  // namespace pelovard::arayuz::gorunumler
