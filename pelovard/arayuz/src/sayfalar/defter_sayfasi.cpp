// The page frame (status page or the three panels), the sidebar and its two painters,
// the branch menu, and the counts they show.
#include "arayuz/sayfalar/defter_sayfasi.hpp"

#include <fmt/format.h>
#include <unicode/ustring.h>

#include <string>
#include <unordered_map>

#include "arayuz/durum/arayuz.hpp"
#include "defter_ortak.hpp"

namespace pelovard::arayuz::defter_sayfasi {

namespace {

// Dear ImGui ignores window padding in borderless children unless `AlwaysUseWindowPadding` is set,
// so the panels' margins depend on that flag.
constexpr ImGuiWindowFlags panel_bayraklari =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding;

// A child window with a fill and symmetric inner margins.
bool panel_ac(const char* kimlik, ImVec2 konum, ImVec2 boyut, ImVec2 pay, Renk dolgu,
              ImGuiWindowFlags bayrak = panel_bayraklari) {
  ImGui::SetCursorScreenPos(konum);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pay);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, dolgu.imgui());
  const bool acik = ImGui::BeginChild(kimlik, boyut, false, bayrak);
  // The child took its padding, rounding and fill at `BeginChild`, so the styles are popped at
  // once and don't leak into nested windows. The caller must call `EndChild` whether this returns
  // true or false.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  return acik;
}

void durum_sayfasi(Arayuz& a, const Renkler& r, ImVec2 p0, ImVec2 alan, std::vector<Eylem>& ey) {
  // Flags are passed explicitly to leave out the no-scroll pair of `panel_bayraklari`, so a card
  // taller than the window can still be scrolled to.
  panel_ac("defter-durum", p0, alan, {0, 0}, r.zemin, ImGuiWindowFlags_AlwaysUseWindowPadding);
  const float W = ImGui::GetContentRegionAvail().x;
  const float en = std::min(W, 560.0f);
  // The layout adds the item spacing after this spacer, so subtracting it makes the gap exactly 70
  // px. The card below is at most 560 px wide and centred: 1000 px of room puts it 220 px from the
  // left.
  ImGui::Dummy({0, 70 - ImGui::GetStyle().ItemSpacing.y});
  ImGui::SetCursorPosX((W - en) / 2);
  ImGui::BeginGroup();
  durum_karti(a, r, en, ey);
  ImGui::EndGroup();
  ImGui::EndChild();
}

void detay_paneli(Arayuz& a, const Renkler& r, const defter::Defter& d, std::vector<Eylem>& ey) {
  ic::kenar_cizgisi(r.kenar, false);
  const defter::Kayit* bulunan = nullptr;
  if (a.secili) {
    // A selected id may no longer match an entry in the book. The search then leaves `bulunan`
    // null and the panel shows the same hint as with no selection.
    for (const auto& k : d.kayitlar) {
      if (k.id == *a.secili) {
        bulunan = &k;
        break;
      }
    }
  }
  if (!bulunan) {
    const float en = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy({0, 40 - ImGui::GetStyle().ItemSpacing.y});
    ic::ortali(tema::duz("Bir bilgisayar seçin", 14), r.yazi2, en);
    ic::ortali(tema::duz("Ayrıntılar ve bağlantı burada görünür.", 12.5f), r.soluk, en);
    return;
  }
  // A copy: the panel's buttons may change the state while the entry is drawn.
  const defter::Kayit kayit = *bulunan;
  // Scrolling happens in this inner child, so the separator drawn on the outer panel stays in
  // place while the details move.
  ImGui::BeginChild("defter-detay-kaydir", {0, 0}, false, 0);
  detay(a, r, d, kayit, ey);
  ImGui::EndChild();
}

std::string sayi(std::size_t n) {
  return std::to_string(n);
}

}  // namespace

// The order of the tests decides the page. An open vault wins even without an account; after that
// a missing account is reported before a missing book, and `kurulu` is read only once the book is
// known to exist.
SayfaDurumu sayfa_durumu(const Arayuz& a) {
  if (a.defter && a.defter->kasa.acik) return SayfaDurumu::Acik;
  if (!a.hesap) return SayfaDurumu::GirisYok;
  if (!a.defter) return SayfaDurumu::Yukleniyor;
  if (!a.defter->kasa.kurulu) return SayfaDurumu::Kurulmamis;
  return SayfaDurumu::Kilitli;
}

// Draws one frame of the page into the remaining content area. Any state other than `Acik` gets
// the status page alone; `Acik` implies that `a.defter` is set, which is what makes the
// dereference below valid.
void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  (void)kit;
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 alan = ImGui::GetContentRegionAvail();
  if (sayfa_durumu(a) != SayfaDurumu::Acik) {
    durum_sayfasi(a, r, p0, alan, ey);
    return;
  }
  // The panels read the book in place: painters never write `Arayuz::defter` (only the
  // worker messages before the frame do), and a copy of a large book every frame would
  // cost more than the frame itself.
  const defter::Defter& d = *a.defter;
  const float W = alan.x;
  const bool detayli = detay_gorunur(W);

  if (panel_ac("defter-yan", p0, {yan_eni, alan.y}, {10, 14}, r.yan_zemin)) yan(a, r, d, ey);
  ImGui::EndChild();

  if (detayli) {
    const Renk dolgu = r.koyu ? r.yan_zemin : r.yuzey2;
    if (panel_ac("defter-detay", {p0.x + W - detay_eni, p0.y}, {detay_eni, alan.y}, {22, 22}, dolgu)) {
      detay_paneli(a, r, d, ey);
    }
    ImGui::EndChild();
  }

  // The middle panel takes whatever width the sidebar and the optional detail panel leave, so the
  // panels meet without gaps.
  const float orta_en = W - yan_eni - (detayli ? detay_eni : 0);
  if (panel_ac("defter-orta", {p0.x + yan_eni, p0.y}, {orta_en, alan.y}, {22, 16}, r.zemin)) orta(a, r, d, ey);
  ImGui::EndChild();
  // The children were placed at absolute positions, so the cursor goes back to the start and one
  // item claims the full area for the parent's layout.
  ImGui::SetCursorScreenPos(p0);
  ImGui::Dummy(alan);
}

// ---------------------------------------------------------------- sidebar

void yan(Arayuz& a, const Renkler& r, const defter::Defter& d, std::vector<Eylem>& ey) {
  ic::kenar_cizgisi(r.kenar, true);
  const float alt_boy = 92;
  // Leaves room for the bottom card: 700 px available with a spacing of 8 gives 700 - 92 - 8 + 2 =
  // 602. The lower bound of 1 matters because `BeginChild` reads a zero or negative height as
  // "fill the remaining space".
  const float govde_boy =
      std::max(ImGui::GetContentRegionAvail().y - alt_boy - ImGui::GetStyle().ItemSpacing.y + 2, 1.0f);
  // This 1 px row gap holds until the pop after both child windows have ended. The spacers below
  // subtract 1 for it, as in `12 - 1`.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 1});
  // It scrolls where the window is too low for the views and a few branches.
  ImGui::BeginChild("defter-yan-govde", {0, govde_boy}, false);
  const Sayilar s = sayilar(a, d);

  bolum_basligi(r, "Görünüm");
  struct Satir {
    const char* etiket;
    std::size_t sayi;
    Gorunum hedef;
  };
  const Satir gorunumler[] = {{"Tüm bilgisayarlar", s.tum, Gorunum::Tum{}},
                              {"Sık kullanılanlar", s.sik, Gorunum::SikKullanilanlar{}},
                              {"Çevrimiçi", s.cevrimici, Gorunum::Cevrimici{}}};
  for (const auto& g : gorunumler) {
    // Comparing the alternative's index is enough here, since these three views carry no id.
    // Branch rows below must compare the id as well.
    const bool secili = a.gorunum.index() == g.hedef.index();
    if (oge(r, g.etiket, std::nullopt, g.etiket, sayi(g.sayi), secili, false).tiklandi)
      ey.push_back(Eylem::Git{g.hedef});
  }

  bilgisayarlarim(a, r, ey);

  ImGui::Dummy({0, 12 - 1});
  if (bolum_basligi(r, "Şubeler", "Şube ekle")) ey.push_back(Eylem::PencereAc{pencereler::Pencere::Sube{}});
  // The branches keep room for a few rows in a low window (the sidebar then scrolls to them).
  ImGui::BeginChild("defter-subeler", {0, std::max(ImGui::GetContentRegionAvail().y, 3 * 32.0f)}, false, 0);
  const auto* sube = std::get_if<Gorunum::Sube>(&a.gorunum);
  for (std::size_t i = 0; i < d.gruplar.size(); ++i) {
    const defter::Grup& g = d.gruplar[i];
    const bool secili = sube && sube->id == g.id;
    // Every branch row passes the same key "sube" to `oge`, so the loop index is what keeps their
    // widget ids apart, even if two branches share an id.
    ImGui::PushID(static_cast<int>(i));
    tema::Yanit y;
    // A branch without a readable name gets a placeholder, no dot and a dash for the counts, but a
    // click still navigates to it by id.
    if (!g.ad) {
      y = oge(r, "sube", std::nullopt, "Kilitli şube", "—", secili, true);
    } else {
      // Counts are matched by position: `s.gruplar[i]` belongs to `d.gruplar[i]`. With 3 of 7
      // entries online the row shows "3/7" and a green dot; with none online the dot is dimmed.
      const auto [cevrimici, hepsi] = s.gruplar[i];
      const std::string etiket = ic::gor(*g.ad);
      y = oge(r, "sube", cevrimici > 0 ? r.yesil : r.pasif, etiket, fmt::format("{}/{}", cevrimici, hepsi), secili,
              g.ozel.has_value());
    }
    ImGui::PopID();
    if (y.tiklandi) ey.push_back(Eylem::Git{Gorunum::Sube{g.id}});
  }
  if (s.subesiz > 0) {
    const bool secili = std::holds_alternative<Gorunum::Subesiz>(a.gorunum);
    if (oge(r, "subesiz", r.pasif, "Şubesiz", sayi(s.subesiz), secili, false).tiklandi) {
      ey.push_back(Eylem::Git{Gorunum::Subesiz{}});
    }
  }
  if (d.gruplar.empty()) {
    ImGui::Dummy({0, 6 - 1});
    tema::sarili_ciz(tema::duz("Henüz şube yok. CSV'den içe aktarın ya da şube ekleyin.", 12), r.soluk,
                     ImGui::GetContentRegionAvail().x);
  }
  ImGui::EndChild();
  ImGui::EndChild();
  ImGui::PopStyleVar();

  // This computer's small card in a framed bottom panel.
  ImGui::BeginChild("defter-yan-alt", {0, alt_boy}, false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  {
    // The 24 is the frame's left and right padding of 12 each, since `Cerceve` takes the content
    // width. The inner scope makes its destructor paint the frame before `EndChild`, while this
    // child is still the current window.
    const float en = ImGui::GetContentRegionAvail().x - 24;
    ic::Cerceve c(en, {12, 10, 12, 10}, r.koyu ? r.yuzey : beyaz, r.kenar, 10);
    bu_bilgisayar_kucuk(a, r, en, ey);
  }
  ImGui::EndChild();
}

// Uppercases UTF-8 text by Turkish rules. The plain 'i' is replaced by 'İ' first, because the
// root-locale mapping used below would turn it into 'I'; "Şirket" thus becomes "ŞİRKET". Working
// byte by byte is fine, as an ASCII byte never occurs inside a multi-byte UTF-8 sequence. If a
// conversion fails, the text comes back with only that replacement made.
std::string turkce_buyuk(std::string_view metin) {
  std::string girdi;
  girdi.reserve(metin.size() + 8);
  for (char c : metin) {
    if (c == 'i') {
      girdi += "\xC4\xB0";  // İ
    } else {
      girdi += c;
    }
  }
  UErrorCode e = U_ZERO_ERROR;
  std::int32_t n16 = 0;
  // The first call only measures: with no destination, ICU stores the needed length in `n16` and
  // reports a buffer overflow, hence the reset of `e` before the real conversion. Malformed bytes
  // become U+FFFD instead of failing.
  u_strFromUTF8WithSub(nullptr, 0, &n16, girdi.data(), static_cast<std::int32_t>(girdi.size()), 0xFFFD, nullptr, &e);
  std::u16string u(static_cast<std::size_t>(n16), u'\0');
  e = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(u.data()), n16, nullptr, girdi.data(),
                       static_cast<std::int32_t>(girdi.size()), 0xFFFD, nullptr, &e);
  if (U_FAILURE(e)) return girdi;
  // Uppercasing can lengthen text, as "ß" becomes "SS", so the buffer allows three units for each
  // input unit.
  std::u16string b(u.size() * 3 + 4, u'\0');
  e = U_ZERO_ERROR;
  const std::int32_t m = u_strToUpper(reinterpret_cast<UChar*>(b.data()), static_cast<std::int32_t>(b.size()),
                                      reinterpret_cast<const UChar*>(u.data()), n16, "", &e);
  if (U_FAILURE(e)) return girdi;
  // A UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair takes four for its two
  // units. The string is cut to the real length afterwards.
  std::string sonuc(static_cast<std::size_t>(m) * 3 + 1, '\0');
  std::int32_t uzunluk = 0;
  e = U_ZERO_ERROR;
  u_strToUTF8(sonuc.data(), static_cast<std::int32_t>(sonuc.size()), &uzunluk, reinterpret_cast<const UChar*>(b.data()),
              m, &e);
  if (U_FAILURE(e)) return girdi;
  sonuc.resize(static_cast<std::size_t>(uzunluk));
  return sonuc;
}

bool bolum_basligi(const Renkler& r, std::string_view baslik, std::optional<std::string_view> dugme) {
  const float en = ImGui::GetContentRegionAvail().x;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy({en, 26});
  const float orta = p.y + 13;
  ImDrawList* boya = ImGui::GetWindowDrawList();
  ic::yazi_ortala(boya, tema::duz(turkce_buyuk(baslik), 10.5f), p.x + 10, orta, r.soluk);
  if (!dugme) return false;
  // The row is already reserved, so the button is laid over it and the cursor is then put back to
  // where the next item belongs.
  const ImVec2 sonraki = ImGui::GetCursorScreenPos();
  const ImVec2 m{p.x + en - 14, orta};
  ImGui::SetCursorScreenPos({m.x - 11, m.y - 11});
  ImGui::PushID("bolum-ekle");
  // The heading is part of the id, so several headings with a button in the same window don't
  // collide.
  ImGui::PushID(baslik.data(), baslik.data() + baslik.size());
  const bool tik = ImGui::InvisibleButton("ekle", {22, 22});
  const bool uzerinde = ImGui::IsItemHovered();
  ImGui::PopID();
  ImGui::PopID();
  if (uzerinde) {
    boya->AddRectFilled({m.x - 11, m.y - 11}, {m.x + 11, m.y + 11}, r.alan.imgui(), 6);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ic::ipucu(*dugme);
  }
  const ImU32 c = (uzerinde ? r.yazi : r.soluk).imgui();
  boya->AddLine({m.x - 5, m.y}, {m.x + 5, m.y}, c, 1.6f);
  boya->AddLine({m.x, m.y - 5}, {m.x, m.y + 5}, c, 1.6f);
  ImGui::SetCursorScreenPos(sonraki);
  // Dear ImGui expects an item after a cursor move that could extend the window, so an empty one
  // closes the row.
  ImGui::Dummy({0, 0});
  return tik;
}

// One sidebar row, 31 px high. The invisible button comes first because its rectangle and hover
// state decide the background, and the dot, count and label are then painted over that. `anahtar`
// must be unique within the caller's current id scope.
tema::Yanit oge(const Renkler& r, std::string_view anahtar, std::optional<Renk> nokta, std::string_view etiket,
                std::string_view sayi_metni, bool secili, bool kilitli) {
  const float en = ImGui::GetContentRegionAvail().x;
  ImGui::PushID(anahtar.data(), anahtar.data() + anahtar.size());
  tema::Yanit y;
  // `InvisibleButton` asserts on a zero width, so a collapsed sidebar still gets 1 px.
  y.tiklandi = ImGui::InvisibleButton("oge", {std::max(en, 1.0f), 31});
  y.uzerinde = ImGui::IsItemHovered();
  y.basili = ImGui::IsItemActive();
  ImGui::PopID();
  y.sol_ust = ImGui::GetItemRectMin();
  y.sag_alt = ImGui::GetItemRectMax();
  ImDrawList* boya = ImGui::GetWindowDrawList();
  if (secili) {
    if (r.koyu) {
      boya->AddRectFilled(y.sol_ust, y.sag_alt, r.alan.imgui(), 8);
    } else {
      // In the light theme a faint shadow shifted down by 1 px goes under the white fill; swapping
      // the two calls would put the shadow on top.
      boya->AddRectFilled({y.sol_ust.x, y.sol_ust.y + 1}, {y.sag_alt.x, y.sag_alt.y + 1}, IM_COL32(0, 0, 0, 14), 8);
      boya->AddRectFilled(y.sol_ust, y.sag_alt, beyaz.imgui(), 8);
    }
  } else if (y.uzerinde) {
    boya->AddRectFilled(y.sol_ust, y.sag_alt, (r.koyu ? r.yuzey : r.alan).imgui(), 8);
  }
  const float orta = (y.sol_ust.y + y.sag_alt.y) / 2;
  float x = y.sol_ust.x + 12;
  if (nokta) {
    boya->AddCircleFilled({x + 3, orta}, 3.5f, nokta->imgui());
    x += 15;
  }
  // The count is measured before the label is drawn because it limits the label. A count 20 px
  // wide starts 30 px from the right edge and the label is clipped at 36 px, leaving a 6 px gap.
  const tema::ZenginYazi s = tema::duz(sayi_metni, 12);
  const float sayi_eni = tema::olc(s).x;
  ic::yazi_ortala(boya, s, y.sag_alt.x - 10 - sayi_eni, orta, r.soluk);
  const tema::ZenginYazi e = secili ? tema::kalin(etiket, 13) : tema::duz(etiket, 13);
  const ImVec2 t = ic::yazi_ortala(boya, e, x, orta, secili ? r.yazi : r.yazi2, y.sag_alt.x - sayi_eni - 16);
  if (kilitli) kilit_simgesi(boya, x + t.x + 10, orta + 2, r.soluk);
  if (y.uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return y;
}

// Fills an already open branch menu and queues the dialog that was chosen. Renaming is always
// offered; the people and password entry needs a private branch owned by the user, and deletion
// needs either that or a branch that isn't private.
void sube_menusu(std::string_view grup_id, std::string_view ad, const defter::Grup& grup, std::vector<Eylem>& ey) {
  // An empty item 210 px wide sets the menu's minimum width.
  ImGui::Dummy({210, 0});
  auto pencere = [&](bool ozel) {
    pencereler::Pencere::Sube p;
    p.ad = std::string(ad);
    p.grup_id = std::string(grup_id);
    p.ozel = ozel;
    return p;
  };
  if (ImGui::MenuItem("Adını değiştir…")) ey.push_back(Eylem::PencereAc{pencere(false)});
  const bool sahip = grup.ozel && grup.ozel->sahip;
  if (sahip && ImGui::MenuItem("Kişiler ve şube şifresi…")) ey.push_back(Eylem::PencereAc{pencere(true)});
  if ((!grup.ozel || sahip) && ImGui::MenuItem("Şubeyi sil…")) {
    ey.push_back(Eylem::PencereAc{pencereler::Pencere::Sil{
        pencereler::Silinecek::Sube{std::string(grup_id), std::string(ad), grup.ozel.has_value()}}});
  }
}

// ---------------------------------------------------------------- counts

Sayilar sayilar(const Arayuz& a, const defter::Defter& d) {
  Sayilar s;
  s.tum = d.kayitlar.size();
  // Kept parallel to `d.gruplar`, as {online, total} pairs, since the sidebar reads it with the
  // same index.
  s.gruplar.assign(d.gruplar.size(), {0, 0});
  // One pass over the entries with a branch index instead of one pass per branch: the
  // same counts at the cost of a hash lookup per entry.
  std::unordered_map<std::string_view, std::size_t> sira;
  // The keys are views into the ids in `d.gruplar`, so the map is valid only while the book stays
  // unchanged. `emplace` keeps the first index of a repeated id; the counts gather there and the
  // last loop copies them to the later ones.
  sira.reserve(d.gruplar.size());
  for (std::size_t i = 0; i < d.gruplar.size(); ++i) sira.emplace(d.gruplar[i].id, i);
  for (const auto& k : d.kayitlar) {
    // Only a known online state counts; an unknown one (2) is treated here like offline.
    const bool cevrimici = ic::durum(a, k.icerik) == 1;
    if (cevrimici) ++s.cevrimici;
    if (!a.sik_kullanilanlar.empty() && a.sik_kullanilanlar.contains(k.id)) ++s.sik;
    if (!k.grup_id) {
      ++s.subesiz;
      continue;
    }
    // An entry whose branch id isn't in the book adds to the overall counts, but to no branch and
    // not to `subesiz` either, so the branch totals need not add up to `tum`.
    if (auto it = sira.find(*k.grup_id); it != sira.end()) {
      ++s.gruplar[it->second].second;
      if (cevrimici) ++s.gruplar[it->second].first;
    }
  }
  // A branch id listed twice counts the same entries under both.
  for (std::size_t i = 0; i < d.gruplar.size(); ++i) s.gruplar[i] = s.gruplar[sira.at(d.gruplar[i].id)];
  return s;
}

}  // namespace pelovard::arayuz::defter_sayfasi
