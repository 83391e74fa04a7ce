// The settings page's frame: the section list, the divider, the save banner and the
// chosen section in a scroll area, then the working copy kept or dropped.
#include "arayuz/sayfalar/ayar_sayfasi.hpp"

#include <imgui_internal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/gorunumler/gorunumler.hpp"
#include "defter/yerel.hpp"
#include "hesap/hesap.hpp"
#include "temel/hizmet.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/sistem.hpp"

namespace pelovard::arayuz::ayar_sayfasi {

const std::array<Bolum, 7> BOLUMLER{{
    {"Güvenlik", "Şifreler ve bağlantı onayı"},
    {"Gelen bağlantılar", "Pano, dosya, yerel ağ"},
    {"Başlangıç", "Açılış ve gözetimsiz erişim"},
    {"Kimlik", "Numara, görünen ad, takma ad"},
    {"Görünüm", "Açık, koyu ya da sistem"},
    {"Hesap", "Firma ve adres defteri"},
    {"Hakkında", "Sürüm ve güvenlik kodu"},
}};

namespace {

// A global key: the same in whichever window the page is drawn.
ImGuiID sekme_anahtari() {
  return ImHashStr("ayar_sekme");
}

// Rectangles taken from the layout sit on the 1/32-point grid.
float izgara(float v) {
  return std::round(v * 32.0f) / 32.0f;
}

void bosluk(float v) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + v);
}

// How long the page waits for the background service before starting again anyway.
constexpr auto hizmet_bekleme = std::chrono::milliseconds(1500);

void bolum_listesi(const Arayuz& a, const Renkler& r, std::size_t secili, std::size_t& saklanacak) {
  tema::yaz(tema::kalin("Ayarlar", 22), r.yazi);
  tema::yaz(tema::duz("Bu bilgisayardaki Pelo Vard", 12.5f), r.soluk);
  bosluk(16);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 2});
  ImDrawList* boya = ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < BOLUMLER.size(); ++i) {
    if (i == hesap_bolumu && !a.hesap) continue;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float en = ImGui::GetContentRegionAvail().x;
    ImGui::PushID(static_cast<int>(i));
    const bool tik = ImGui::InvisibleButton("bolum", {en, 50});
    const bool uzerinde = ImGui::IsItemHovered();
    ImGui::PopID();
    const ImVec2 q{p.x + en, p.y + 50};
    const bool bu = i == secili;
    if (bu) {
      boya->AddRectFilled(p, q, r.vurgu_zemin.imgui(), 10);
      boya->AddRectFilled({p.x, p.y + 12}, {p.x + 3, p.y + 38}, r.vurgu.imgui(), 2);
    } else if (uzerinde) {
      boya->AddRectFilled(p, q, r.yuzey2.imgui(), 10);
    }
    const tema::ZenginYazi baslik = bu ? tema::kalin(BOLUMLER[i].baslik, 13.5f) : tema::duz(BOLUMLER[i].baslik, 13.5f);
    tema::yazi_boya(boya, baslik, {p.x + 16, p.y + 17 - tema::olc(baslik).y / 2}, bu ? r.yazi : r.yazi2);
    const auto alt = tema::duz(BOLUMLER[i].alt_baslik, 11.5f);
    tema::yazi_boya(boya, alt, {p.x + 16, p.y + 34 - tema::olc(alt).y / 2}, r.soluk);
    if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (tik) saklanacak = i;
  }
  ImGui::PopStyleVar();
}

constexpr float serit_yatay = 18, serit_dikey = 12;
// Narrower than this beside its buttons, the note takes the banner's whole width and the
// buttons go on a row of their own under it (a window below its minimum size).
constexpr float serit_notu_en_az = 220;
constexpr float serit_satir_araligi = 10;
tema::ZenginYazi serit_notu() {
  return tema::duz(
      "Kaydedilmemiş değişiklik var. Kaydedince Pelo Vard yeni ayarlarla yeniden açılır; süren bağlantı kesilir.",
      12.5f);
}
tema::Dugme serit_vazgec(const Renkler& r) {
  tema::Dugme d{tema::duz("Vazgeç", 13),   beyaz, std::nullopt,
                tema::Dugme::Kenar::Sabit, 8,     {r.koyu_kart_kenar, r.koyu_kart_kenar, r.koyu_kart_kenar}};
  d.en_az = {0, 36};
  return d;
}

// How the banner of unsaved edits lies at a width: the note's width and whether the
// controls go under it. `denetim_eni` is what its controls take of a row.
struct SeritDuzeni {
  float not_eni;
  bool alt_alta;
};
SeritDuzeni serit_duzeni(float en, float denetim_eni) {
  const float aralik = ImGui::GetStyle().ItemSpacing.x;
  const float yan_yana = en - 2 * serit_yatay - denetim_eni - aralik;
  if (yan_yana >= serit_notu_en_az) return {yan_yana, false};
  return {std::max(1.0f, en - 2 * serit_yatay), true};
}

// The height of the banner of unsaved edits at a width, with its buttons (the spinner
// that replaces them is smaller and leaves the note more room).
float serit_boyu(const Renkler& r, float en) {
  const ImVec2 kb = tema::ana_dugme(r, "Değişiklikleri kaydet").boyut(), vb = serit_vazgec(r).boyut();
  const float aralik = ImGui::GetStyle().ItemSpacing.x;
  const SeritDuzeni d = serit_duzeni(en, kb.x + aralik + vb.x);
  const float not_boyu = tema::sarili_olc(serit_notu(), d.not_eni).y, dugme_boyu = std::max(kb.y, vb.y);
  const float ic = d.alt_alta ? not_boyu + serit_satir_araligi + dugme_boyu : std::max(not_boyu, dugme_boyu);
  return serit_dikey + ic + serit_dikey;
}

// The banner of unsaved edits in the `boy` high band at the cursor (vertically centred
// in it); its two buttons report through the flags.
void kayit_seridi(const Arayuz& a, const Renkler& r, float boy, bool& kaydet, bool& vazgec) {
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float en = ImGui::GetContentRegionAvail().x;
  constexpr float yatay = serit_yatay;
  const bool bekliyor = a.ayar_gonderildi.has_value();

  const tema::Dugme kaydet_d = tema::ana_dugme(r, "Değişiklikleri kaydet");
  const tema::Dugme vazgec_d = serit_vazgec(r);
  const float aralik = ImGui::GetStyle().ItemSpacing.x;
  const ImVec2 kb = kaydet_d.boyut(), vb = vazgec_d.boyut();
  const float denetim_eni = bekliyor ? 18 : kb.x + aralik + vb.x;

  // The note wraps in what the buttons leave of the row, or above them.
  const tema::ZenginYazi not_ = serit_notu();
  const SeritDuzeni d = serit_duzeni(en, kb.x + aralik + vb.x);
  const float not_eni = d.alt_alta ? d.not_eni : std::max(1.0f, en - 2 * yatay - denetim_eni - aralik);
  const ImVec2 nb = tema::sarili_olc(not_, not_eni);
  const ImVec2 q{p.x + en, p.y + boy};

  boya->AddRectFilled(p, q, r.koyu_kart.imgui(), 12);
  const float denetim_boyu = bekliyor ? 18 : std::max(kb.y, vb.y);
  float orta = p.y + boy / 2;
  if (d.alt_alta) {
    tema::sarili_boya(boya, not_, {p.x + yatay, std::round(p.y + serit_dikey)}, beyaz, not_eni);
    orta = p.y + serit_dikey + nb.y + serit_satir_araligi + denetim_boyu / 2;
  } else {
    tema::sarili_boya(boya, not_, {p.x + yatay, std::round(orta - nb.y / 2)}, beyaz, not_eni);
  }

  float x = q.x - yatay;
  if (bekliyor) {
    ImGui::SetCursorScreenPos({x - 18, orta - 9});
    donen(r.vurgu, 18);
  } else {
    ImGui::SetCursorScreenPos({x - kb.x, orta - kb.y / 2});
    kaydet = kaydet_d.ekle("ayar-kaydet").tiklandi;
    x -= kb.x + aralik;
    ImGui::SetCursorScreenPos({x - vb.x, orta - vb.y / 2});
    vazgec = vazgec_d.ekle("ayar-vazgec").tiklandi;
  }
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy({en, q.y - p.y});
}

}  // namespace

std::size_t secili_bolum() {
  const int v = ImGui::GetStateStorage()->GetInt(sekme_anahtari(), 0);
  return v >= 0 && static_cast<std::size_t>(v) < BOLUMLER.size() ? static_cast<std::size_t>(v) : 0;
}

DosyaIzi dosya_izi(const std::filesystem::path& yol) {
  struct stat st {};
  if (::stat(yol.c_str(), &st) != 0) return {};
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

Yerel::Yerel()
    : kayitli_sifre_sayisi([] { return defter::yerel_sifreler().size(); }),
      gorunen_ad([] { return pelovard::hesap::gorunen_ad(); }),
      yeniden_ac([]() -> std::optional<std::string> {
        arayuz::yeniden_ac();
        return std::nullopt;
      }),
      guncellemeleri_denetle([](Arayuz& a) { a.guncellemeleri_denetle(); }) {}

Yerel& yerel(Arayuz& a) {
  if (!a.ayar_yereli) a.ayar_yereli = std::make_shared<Yerel>();
  return *a.ayar_yereli;
}

void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  Yerel& y = yerel(a);
  ImGuiStorage* bellek = ImGui::GetStateStorage();

  // 1. What the page edits and what limits it.
  const auto veri = sistem::veri_klasoru();
  const host::ayarlar::Ayarlar kayitli =
      y.ayarlar.al([&] { return std::vector{dosya_izi(veri / "ayarlar.json")}; }, y.ayar_oku);
  host::ayarlar::Ayarlar taslak = a.ayar_taslagi.value_or(kayitli);
  std::optional<host::MdmAyari> mdm;
  if (const auto ortak = sistem::ortam("PELOVARD_ORTAK")) {
    const auto yol = std::filesystem::path(*ortak) / "mdm.json";
    mdm = y.mdm.al([&] { return std::vector{dosya_izi(yol)}; }, y.mdm_oku);
  }
  const bool hizmet_kurulu = hizmet::kurulu_mu();

  // 2. Waiting for the background service: without an answer (there is no service
  // connection on this system) the program starts again once the wait is over.
  if (a.ayar_gonderildi) {
    if (AnSaat::now() - *a.ayar_gonderildi > hizmet_bekleme) {
      if (auto hata = y.yeniden_ac()) {
        a.hata_goster(fmt::format("Pelo Vard yeniden açılamadı: {}", *hata));
        a.ayar_gonderildi.reset();
      }
    }
    kit.yeniden_ciz(0.2);
  }

  // 3. The selection; "Hesap" is not there while signed out.
  if (a.ayar_sekmesi) bellek->SetInt(sekme_anahtari(), static_cast<int>(*std::exchange(a.ayar_sekmesi, std::nullopt)));
  std::size_t secili = secili_bolum();
  if (!a.hesap && secili == hesap_bolumu) secili = 0;
  std::size_t saklanacak = secili;

  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 alan = ImGui::GetContentRegionAvail();
  const float x0 = izgara(p0.x), y0 = izgara(p0.y), x1 = izgara(p0.x + alan.x), y1 = izgara(p0.y + alan.y);
  const float boy = std::max(1.0f, y1 - y0);
  constexpr auto cocuk =
      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

  // 4. The section list; it scrolls where the window is too low for it.
  ImGui::SetCursorScreenPos({x0, y0});
  if (ImGui::BeginChild("ayar_sol", {236, boy}, false, ImGuiWindowFlags_NoBackground)) {
    bolum_listesi(a, r, secili, saklanacak);
  }
  ImGui::EndChild();
  bellek->SetInt(sekme_anahtari(), static_cast<int>(saklanacak));
  const std::size_t gosterilen = saklanacak;

  // 5. The divider.
  tema::dikey_cizgi(ImGui::GetWindowDrawList(), x0 + 256, y0, y1, r.ayrac_rengi);

  // 6. The banner and the section.
  const float sag_en = std::min(x1 - (x0 + 280), 760.0f);
  bool kaydet = false, vazgec = false;
  if (sag_en > 0) {
    ImGui::SetCursorScreenPos({x0 + 280, y0});
    if (ImGui::BeginChild("ayar_sag", {sag_en, boy}, false, cocuk)) {
      // The banner has a band of its own at the bottom of the column while it shows: its
      // coming and going moves nothing under the pointer (at the top of the column the
      // first change pushed every row down under the next click); the section above it
      // only ends higher.
      const ImVec2 ust = ImGui::GetCursorScreenPos();
      const ImVec2 kalan = ImGui::GetContentRegionAvail();
      const bool serit_var = taslak != kayitli;
      const float serit = serit_var ? serit_boyu(r, kalan.x) : 0;
      const float serit_payi = serit_var ? 14 : 0;
      // The notices take the bottom of the scrolled section, above the banner's band.
      const float not_boy = gorunumler::notlar_boyu(a);
      const float kaydir_boy = std::max(1.0f, kalan.y - serit - serit_payi - not_boy);
      if (ImGui::BeginChild("ayar_kaydir", {0, kaydir_boy}, false, ImGuiWindowFlags_NoBackground)) {
        // The scrollbar's strip stays reserved while no scrollbar shows: notices that make
        // the section scroll must not move its right-aligned controls under the pointer.
        if (ImGuiWindow* w = ImGui::GetCurrentWindow(); !w->ScrollbarY) {
          const float serit_eni = ImGui::GetStyle().ScrollbarSize;
          w->WorkRect.Max.x -= serit_eni;
          w->ContentRegionRect.Max.x -= serit_eni;
        }
        tema::yaz(tema::kalin(BOLUMLER[gosterilen].baslik, 22), r.yazi);
        tema::yaz(tema::duz(BOLUMLER[gosterilen].alt_baslik, 13), r.soluk);
        bosluk(14);
        kart(a, kit, r, ey, gosterilen, taslak, mdm, hizmet_kurulu);
        bosluk(16);
        ImGui::Dummy({0, 0});
      }
      ImGui::EndChild();
      gorunumler::notlar(a, kit, r, {ust.x, ust.y + kaydir_boy + 7}, kalan.x);
      ImGui::SetCursorScreenPos({ust.x, ust.y + kaydir_boy + not_boy + serit_payi});
      if (serit_var) kayit_seridi(a, r, serit, kaydet, vazgec);
    }
    ImGui::EndChild();
  }

  if (vazgec) taslak = kayitli;
  if (kaydet) {
    if (auto s = host::ayarlar::kaydet(taslak); !s) {
      a.hata_goster(fmt::format("Ayarlar kaydedilemedi: {}", s.error().mesaj));
    } else {
      // The settings are saved whatever happens next; a failed start is said, not hidden.
      if (auto hata = y.yeniden_ac()) a.hata_goster(fmt::format("Pelo Vard yeniden açılamadı: {}", *hata));
      y.ayarlar.unut();
    }
  }

  // 7. The working copy lives on only while it differs from what is saved.
  if (taslak == kayitli) {
    a.ayar_taslagi.reset();
  } else {
    a.ayar_taslagi = taslak;
  }
}

}  // namespace pelovard::arayuz::ayar_sayfasi
