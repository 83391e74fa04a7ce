// The connect page: the heading, the target box, the running sessions and the banners in
// a scrolling column; this computer's card (number, temporary password, copy, renew) and
// the shortcut cards in the strip at the bottom.
#include "arayuz/sayfalar/baglan.hpp"

#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/gorunumler/cerceve.hpp"
#include "arayuz/gorunumler/gorunumler.hpp"
#include "cekirdek/kimlik.hpp"

namespace pelovard::arayuz::baglan {

using gorunumler::bosluk;
using gorunumler::Cerceve;
using gorunumler::guvenli_ad;
using gorunumler::yazi_yerlestir;

// Height of the bottom strip for the whole page width, not the column's. ciz hands alt 28 less
// than this, so the cards get 122 below a width of 560 and 150 from there on.
float alt_boyu(float en) {
  return en < 560 ? 150 : 178;
}
float ust_boslugu(float en) {
  return en < 600 ? 22 : 40;
}
// The column leaves 72 of the width free within its limits: 700 gives 628, 900 is capped at 760,
// and 480 is raised from 408 to 420. Below 420 the result is wider than the space, so ciz has to
// keep the left offset from going negative.
float sutun_eni(float en) {
  return std::clamp(en - 72, 420.0f, 760.0f);
}

// Without a number there is nothing to copy, and sifre_satiri then queues no action. The password
// line is added only while the host holds a temporary password; otherwise the text is the ID
// alone.
std::optional<std::string> kopya_metni(const Arayuz& a) {
  if (!a.numara) return std::nullopt;
  const std::string numara = cekirdek::kimlik::numara_metni(*a.numara);
  if (a.host && a.host->gecici_sifre) return fmt::format("ID: {}\nŞifre: {}", numara, a.host->gecici_sifre->oku());
  return fmt::format("ID: {}", numara);
}

// The key keeps a copy made elsewhere from lighting up this button. The 1500 ms here must match
// the redraw delay in sifre_satiri, or the confirmation outlives its time on an idle screen.
bool kopyalandi_mi(const Arayuz& a, std::string_view anahtar, AnSaat::time_point simdi) {
  if (!a.kopyalandi || a.kopyalandi->first != anahtar) return false;
  // A clock that reads earlier than the copy still shows the confirmation.
  return simdi < a.kopyalandi->second || simdi - a.kopyalandi->second < std::chrono::milliseconds(1500);
}

namespace kisayollar {

// Picks one source for the cards: favourites while the address book is unlocked, then recent
// connections, then computers on the local network. Sources are not mixed, so one recent
// connection is enough to hide the local network. Each list stops at four cards, the most
// kisayol_alani puts in a row.
Bolum sec(const Arayuz& a) {
  if (a.defter && a.defter->kasa.acik && !a.sik_kullanilanlar.empty()) {
    Bolum b{"Sık kullanılanlar", Gorunum::SikKullanilanlar{}, {}};
    for (const auto& k : a.defter->kayitlar) {
      if (b.kartlar.size() == 4) break;
      // Walking the records rather than the favourites gives the cards the address book's order,
      // and an id with no record left is passed over.
      if (!a.sik_kullanilanlar.contains(k.id)) continue;
      b.kartlar.push_back({guvenli_ad(a.defter->grup_adi(k.grup_id)), guvenli_ad(k.icerik.ad),
                           guvenli_ad(k.icerik.adres), Eylem::KaydaBaglan{k.id}, durum(a, k.icerik)});
    }
    // Favourites may all point to records that are gone, so an empty section falls through to the
    // next source instead of showing a bare title.
    if (!b.kartlar.empty()) return b;
  }
  if (!a.son_baglantilar.empty()) {
    Bolum b{"Son bağlantılar", Gorunum::Gecmis{}, {}};
    for (const auto& s : a.son_baglantilar) {
      if (b.kartlar.size() == 4) break;
      // son_baglan writes to a list, so it gets a local one: the action then waits in the card for
      // a click instead of running in this frame. front() relies on it having pushed at least one.
      std::vector<Eylem> ey;
      gorunumler::son_baglan(a, s, ey);
      b.kartlar.push_back({ne_zaman(s.zaman), guvenli_ad(s.ad), guvenli_ad(s.hedef), std::move(ey.front()), 2});
    }
    return b;
  }
  if (!a.yerel_ag.empty()) {
    Bolum b{"Bu ağda", Gorunum::Gecmis{}, {}};
    for (const auto& y : a.yerel_ag) {
      if (b.kartlar.size() == 4) break;
      const std::string numara = cekirdek::kimlik::numara_metni(y.numara);
      // The card shows the network address on top but connects by number. The final 1 gives it the
      // green dot; recent connections pass 2, which draws none.
      b.kartlar.push_back(
          {gorunumler::ip_metni(y.adres), guvenli_ad(y.ad), numara, Eylem::HedefeBaglan{numara, guvenli_ad(y.ad)}, 1});
    }
    return b;
  }
  return {"", Gorunum::Baglan{}, {}};
}

namespace {

// The invisible button comes first, because its rectangle is what everything else is painted over.
// Its id is the same for every card, so the caller must push an id of its own around each call.
void kart(const Renkler& r, const Kart& k, ImVec2 boyut, std::vector<Eylem>& ey) {
  const bool tik = ImGui::InvisibleButton("kart", boyut);
  const bool uzerinde = ImGui::IsItemHovered();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* boya = ImGui::GetWindowDrawList();
  boya->AddRectFilled(a, b, r.yuzey.imgui(), 14);
  tema::kenar_ciz(boya, a, b, uzerinde ? r.vurgu : r.kenar, 14);
  // Texts longer than the card end in "…" (the status dot keeps its corner).
  const float en = b.x - a.x - 16 - 8;
  auto kisa_yaz = [&](tema::ZenginYazi y, float sinir, ImVec2 nokta, Renk renk) {
    const std::string kisa = tema::kisalt(y, sinir);
    y.metin = kisa;
    yazi_yerlestir(boya, y, nokta, 0, renk);
  };
  boya->PushClipRect({a.x + 16, a.y}, {b.x - 8, b.y}, true);
  // The dot's left edge is 22 from the card's right side. Taking 18 more off the usual margin of 8
  // ends the text at 26, which leaves a gap of 4.
  kisa_yaz(tema::duz(k.ust_satir, 11.5f), en - (k.durum != 2 ? 18 : 0), {a.x + 16, a.y + 20}, r.soluk);
  kisa_yaz(tema::kalin(k.ad, 13.5f), en, {a.x + 16, b.y - 36}, r.yazi);
  kisa_yaz({k.adres, Aile::Mono, 12}, en, {a.x + 16, b.y - 18}, r.yazi2);
  boya->PopClipRect();
  if (k.durum != 2) boya->AddCircleFilled({b.x - 18, a.y + 20}, 4, (k.durum == 1 ? r.yesil : r.pasif).imgui());
  if (uzerinde) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", "Bağlan");
  }
  if (tik) ey.push_back(k.eylem);
}

}  // namespace
}  // namespace kisayollar

namespace {

// Draws the section chosen by sec inside `en` by `boy`: a header row, then a single row of cards.
// Cards that don't fit in the row are left out, not wrapped.
void kisayol_alani(Arayuz& a, const Renkler& r, std::vector<Eylem>& ey, float en, float boy) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const kisayollar::Bolum b = kisayollar::sec(a);
  if (b.kartlar.empty()) {
    bosluk(26);
    tema::yaz(tema::duz("Bağlandığınız bilgisayarlar burada görünür.", 13), r.soluk);
    if (!a.hesap) {
      tema::yaz(tema::duz("Firmanızın hesabıyla giriş yaparsanız ortak adres defteriniz de burada olur.", 12.5f),
                r.soluk);
    }
    return;
  }
  // Header row: the title in capitals, "Tümü" at the right end.
  const std::string buyuk_baslik = gorunumler::buyuk(b.baslik);
  const tema::ZenginYazi baslik = tema::duz(buyuk_baslik, 11);
  const tema::Dugme tumu = tema::baglanti_dugmesi(r.baglanti_rengi, "Tümü");
  const ImVec2 tb = tumu.boyut();
  const float satir = std::max(gorunumler::aralikli_olc(baslik, 0.6f).y, tb.y);
  ImGui::SetCursorScreenPos({p0.x, p0.y + (satir - gorunumler::aralikli_olc(baslik, 0.6f).y) / 2});
  gorunumler::aralikli_yaz(baslik, 0.6f, r.soluk);
  ImGui::SetCursorScreenPos({p0.x + en - tb.x, p0.y + (satir - tb.y) / 2});
  if (tumu.ekle("tumu").tiklandi) ey.push_back(Eylem::Git{b.tumu});
  // The header's two items were placed by hand, so the cursor is put back at the left under the
  // row. The Dummy claims the full width, and the spacing ImGui adds after it is taken off again
  // to leave a gap of 4.
  ImGui::SetCursorScreenPos({p0.x, p0.y + satir});
  ImGui::Dummy({en, 0});
  bosluk(4 - ImGui::GetStyle().ItemSpacing.y);
  const float kalan = p0.y + boy - ImGui::GetCursorScreenPos().y;
  // Four cards to a row while a name of a dozen letters fits in each; fewer, wider ones
  // in a narrow window.
  constexpr float kart_en_az = 130;
  // Gaps of 12 count too, so four columns need 4 * 130 + 36 = 556. At 500 four would be 116 wide
  // and three are about 158, so three are used. Stopping at one column keeps the divisor above
  // zero.
  std::size_t sutun = 4;
  while (sutun > 1 && (en - 12 * static_cast<float>(sutun - 1)) / static_cast<float>(sutun) < kart_en_az) --sutun;
  const float kart_en = std::max(1.0f, (en - 12 * static_cast<float>(sutun - 1)) / static_cast<float>(sutun));
  // The lower limit holds even if the strip has less room: at 84 the three text lines still sit
  // apart, at 20, 48 and 66 from the card's top.
  const float kart_boy = std::clamp(kalan - 2, 84.0f, 112.0f);
  for (std::size_t i = 0; i < std::min(sutun, b.kartlar.size()); ++i) {
    if (i) ImGui::SameLine(0, 12);
    ImGui::PushID(static_cast<int>(i));
    kisayollar::kart(r, b.kartlar[i], {kart_en, kart_boy}, ey);
    ImGui::PopID();
  }
}

// Needs a.host to be set; bu_bilgisayar checks that before calling. With no temporary password the
// value is blank but the buttons stay.
void sifre_satiri(Arayuz& a, const Renkler& r, std::vector<Eylem>& ey, float en) {
  const std::string sifre = a.host->gecici_sifre ? a.host->gecici_sifre->oku() : std::string{};
  const tema::ZenginYazi etiket = tema::duz("Şifre", 13);
  const tema::ZenginYazi deger{sifre, Aile::Mono, 18};

  tema::Dugme yenile{tema::duz("Yenile", 12.5f), beyaz, std::nullopt,
                     tema::Dugme::Kenar::Sabit,  8,     {r.koyu_kart_kenar, r.koyu_kart_kenar, r.koyu_kart_kenar}};
  yenile.en_az = {0, 32};
  yenile.el_imleci = true;
  const bool kopyalandi = kopyalandi_mi(a, kopya_anahtari, AnSaat::now());
  tema::Dugme kopyala{tema::kalin(kopyalandi ? "Kopyalandı ✓" : "Kopyala", 12.5f), r.koyu_kart, beyaz,
                      tema::Dugme::Kenar::Yok, 8};
  kopyala.en_az = {0, 32};
  kopyala.el_imleci = true;
  if (kopyalandi) {
    // The confirmation goes away on its own.
    const auto kalan = std::chrono::milliseconds(1500) - (AnSaat::now() - a.kopyalandi->second);
    kit().yeniden_ciz(std::max(0.02, std::chrono::duration<double>(kalan).count()));
  }

  const ImVec2 yb = yenile.boyut(), kb = kopyala.boyut();
  const ImVec2 eb = tema::olc(etiket), db = gorunumler::aralikli_olc(deger, 1);
  const float boy = std::max({yb.y, kb.y, eb.y, db.y});
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float orta = p.y + boy / 2;
  ImDrawList* boya = ImGui::GetWindowDrawList();
  // In a card narrower than the row (a window below its minimum size) the caption goes
  // first, then "Yenile"; the password is never covered, at worst cut at "Kopyala".
  bool etiket_var = true, yenile_var = true;
  // Captures the flags by reference, so each call measures what is still shown. With caption,
  // password, copy and renew at 40, 100, 80 and 60 the row needs 306, then 256 without the
  // caption, then 190 without "Yenile"; a row of 250 drops both.
  auto gereken = [&] {
    return (etiket_var ? eb.x + 10 : 0) + db.x + 10 + kb.x + (yenile_var ? 6 + yb.x : 0);
  };
  if (gereken() > en) etiket_var = false;
  if (gereken() > en) yenile_var = false;
  const float kopyala_x = p.x + en - (yenile_var ? yb.x + 6 : 0) - kb.x;
  if (etiket_var) yazi_yerlestir(boya, etiket, {p.x, orta}, 0, r.koyu_kart_soluk);
  ImGui::SetCursorScreenPos({p.x + (etiket_var ? eb.x + 10 : 0), orta - db.y / 2});
  // The right edge stops 6 before "Kopyala", and the max keeps the rectangle from turning inside
  // out when the button reaches the row's left end.
  boya->PushClipRect({p.x, p.y - 4}, {std::max(p.x, kopyala_x - 6), p.y + boy + 4}, true);
  gorunumler::aralikli_yaz(deger, 1, beyaz);
  boya->PopClipRect();

  // Stays at its default when "Yenile" is dropped, so the click test below can read it either way.
  tema::Yanit y1;
  if (yenile_var) {
    ImGui::SetCursorScreenPos({p.x + en - yb.x, orta - yb.y / 2});
    y1 = yenile.ekle("yenile");
    if (y1.uzerinde) ImGui::SetTooltip("%s", "Yeni şifre üret");
  }
  ImGui::SetCursorScreenPos({kopyala_x, orta - kb.y / 2});
  const tema::Yanit y2 = kopyala.ekle("kopyala");
  if (y2.uzerinde) ImGui::SetTooltip("%s", "ID ve şifreyi kopyalar; karşı tarafa gönderin");
  // The parts were placed at absolute positions in no layout order. Going back to the start and
  // claiming the whole row makes the next item begin below it.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy({en, boy});
  if (y1.tiklandi) ey.push_back(Eylem::YeniGeciciSifre{});
  if (y2.tiklandi) {
    if (auto m = kopya_metni(a)) ey.push_back(Eylem::Kopyala{std::move(*m), std::string(kopya_anahtari)});
  }
}

// The tighter spacing has to cover the whole card, so the inner block ends the life of `c` before
// the style is popped.
void bu_bilgisayar(Arayuz& a, const Renkler& r, std::vector<Eylem>& ey, float en, float H) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 6});
  {
    Cerceve c({22, 22, 18, 18}, r.koyu_kart, std::nullopt, 16, en, H);
    {
      // A narrow card (below the window's minimum size) cuts the caption with "…".
      const tema::ZenginYazi baslik = tema::duz("DESTEK ALMAK İÇİN BU NUMARAYI VERİN", 11);
      // kisalt measures plain text, without the extra letter spacing, so that extra comes off the
      // room first: if the caption is 260 plain and 280 spaced, a room of 240 is passed as 220.
      const float bosluklar = gorunumler::aralikli_olc(baslik, 0.6f).x - tema::olc(baslik).x;
      const std::string kisa = tema::kisalt(baslik, c.ic_en() - bosluklar);
      gorunumler::aralikli_yaz(tema::duz(kisa, 11), 0.6f, r.koyu_kart_soluk);
    }
    {
      const std::string numara = a.numara ? cekirdek::kimlik::numara_metni(*a.numara) : "— — —";
      const tema::ZenginYazi ny{numara, Aile::Mono, 30};
      const auto takma = a.takma_ad();
      const std::string takma_metni = takma ? guvenli_ad(*takma) : std::string{};
      const tema::ZenginYazi ty = tema::duz(takma_metni, 12);
      const ImVec2 nb = tema::olc(ny);
      const ImVec2 p = ImGui::GetCursorScreenPos();
      ImDrawList* boya = ImGui::GetWindowDrawList();
      tema::yazi_boya(boya, ny, p, beyaz);
      if (takma)
        yazi_yerlestir(boya, ty, {p.x + nb.x + ImGui::GetStyle().ItemSpacing.x, p.y + nb.y / 2}, 0, r.koyu_kart_soluk);
      // The number and the alias were only painted, which doesn't move the cursor; this reserves
      // their line.
      ImGui::Dummy({c.ic_en(), nb.y});
    }
    // Without a host the password row gives way to the start error, or to the "preparing" text
    // while there is no error either.
    if (a.host) {
      sifre_satiri(a, r, ey, c.ic_en());
    } else {
      // A start error can be long (the system's own words follow ours): wrapped in the card.
      tema::sarili_ciz(tema::duz(a.host_hatasi ? guvenli_ad(*a.host_hatasi, 200) : std::string("Hazırlanıyor…"), 12),
                       r.koyu_kart_soluk, c.ic_en());
    }
  }
  ImGui::PopStyleVar();
}

void alt(Arayuz& a, const Renkler& r, std::vector<Eylem>& ey, float V, float H) {
  // This computer's card takes 45 percent of the width up to 390: at 800 it gets 360 and the
  // shortcuts 418 after the gap of 22; at 1000 it gets 390 and they get 588.
  const float c = std::min(0.45f * V, 390.0f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  {
    gorunumler::Sutun s(p.x, c);
    bu_bilgisayar(a, r, ey, c, H);
  }
  ImGui::EndGroup();
  // Ending the first group leaves the cursor below it, so the second column is moved back up to
  // the same top edge.
  ImGui::SetCursorScreenPos({p.x + c + 22, p.y});
  ImGui::BeginGroup();
  {
    const float kalan = std::max(1.0f, V - c - 22);
    gorunumler::Sutun s(p.x + c + 22, kalan);
    kisayol_alani(a, r, ey, kalan, H);
  }
  ImGui::EndGroup();
}

// One line per session. A session without a name is still connecting and is shown by its target.
void oturum_satirlari(const Arayuz& a, const Renkler& r) {
  for (const auto& o : a.oturumlar) {
    bosluk(8);
    const std::string metin = o.ad ? fmt::format("{}: oturum açık (ayrı pencerede)", guvenli_ad(*o.ad))
                                   : fmt::format("{} bağlanıyor…", guvenli_ad(o.hedef));
    const tema::ZenginYazi y = tema::duz(metin, 12.5f);
    const float boy = std::max(12.0f, tema::olc(y).y);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* boya = ImGui::GetWindowDrawList();
    // A live region: the window redraws the spinner alone, not the page under it.
    gorunumler::donen_canli({p.x + 6, p.y + boy / 2}, 12, r.vurgu);
    yazi_yerlestir(boya, y, {p.x + 12 + ImGui::GetStyle().ItemSpacing.x, p.y + boy / 2}, 0, r.soluk);
    ImGui::Dummy({12 + ImGui::GetStyle().ItemSpacing.x + tema::olc(y).x, boy});
  }
}

}  // namespace

// The strip and the notices take their heights first and the scrolled column gets the rest. With a
// page of 900 by 700 and notices of 60, the column is 700 - 178 - 60 - 4 = 458 high, the notices
// start at 458 and the strip at 522.
void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  const ImVec2 alan = ImGui::GetContentRegionAvail();
  const float W = alan.x;
  const float alt_boy = alt_boyu(W);
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  // The notices sit between the scrolled column and the bottom strip: the column gives
  // up its bottom, the strip stays where it is.
  const float not_boy = gorunumler::notlar_boyu(a);
  // The strip's first line reaches a little above its top edge: a gap before it.
  const float not_payi = not_boy > 0 ? 4 : 0;
  // ImGui reads a child height of zero or less as a share of the remaining space, so a very low
  // window must still give at least 1.
  const float ust_boy = std::max(1.0f, alan.y - alt_boy - not_boy - not_payi);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, r.zemin.imgui4());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  bool acik = ImGui::BeginChild("baglan-orta", {W, ust_boy}, false);
  // BeginChild has already taken the padding and colour, so they are popped at once and don't
  // reach the windows opened inside. EndChild is due even when it returned false.
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (acik) {
    // Measured inside the child because a scrollbar narrows it; the heading and column are centred
    // in this width, while the height thresholds use W.
    const float en = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosY(ust_boslugu(W));
    const tema::ZenginYazi baslik = tema::kalin("Nereye bağlanalım?", 28);
    ImGui::SetCursorPosX(std::max(0.0f, (en - tema::olc(baslik).x) / 2));
    tema::yaz(baslik, r.yazi);
    bosluk(14);
    const float w = sutun_eni(en);
    const float x = ImGui::GetWindowPos().x + std::max(0.0f, (en - w) / 2);
    ImGui::SetCursorScreenPos({x, ImGui::GetCursorScreenPos().y});
    ImGui::BeginGroup();
    {
      gorunumler::Sutun s(x, w);
      kutu(a, kit, r, ey);
      oturum_satirlari(a, r);
      gorunumler::serit_alani(a, kit, r, ey);
    }
    ImGui::EndGroup();
    // Adds room under the last item, so the column can scroll a little past it.
    ImGui::Dummy({0, 12});
  }
  ImGui::EndChild();
  if (not_boy > 0) gorunumler::notlar(a, kit, r, {p0.x, p0.y + ust_boy}, W);

  ImGui::SetCursorScreenPos({p0.x, p0.y + ust_boy + not_boy + not_payi});
  ImGui::PushStyleColor(ImGuiCol_ChildBg, r.zemin.imgui4());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {36, 0});
  // A child without a border ignores its padding unless AlwaysUseWindowPadding is set; without
  // that flag the side margins of 36 would be lost.
  acik = ImGui::BeginChild(
      "baglan-alt", {W, alt_boy}, false,
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (acik) alt(a, r, ey, ImGui::GetContentRegionAvail().x, alt_boy - 28);
  ImGui::EndChild();
}

}  // namespace pelovard::arayuz::baglan
