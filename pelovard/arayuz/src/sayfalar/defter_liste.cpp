// The centre column: what a view lists, the filters and the branch order, the header,
// the locked-branch page, and the list with its keys, rows, stars and row menu.
//
// Only the rows inside the scroll area's visible band are laid out and drawn; the rest
// of the list is a height, so a book of thousands of entries costs a pass over pointers.
#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/gorunumler/arama.hpp"
#include "arayuz/gorunumler/gorunumler.hpp"
#include "arayuz/sayfalar/defter_sayfasi.hpp"
#include "defter_ortak.hpp"

namespace pelovard::arayuz::defter_sayfasi {

namespace {

using defter::Kayit;
using defter::Tur;

// yerlestir computes positions from these heights, and satir and grup_basligi draw with them. A
// row that opens a branch takes 10 + 32 + 54 = 96, the others 54. A row drawn higher than stated
// here would overlap the next one, as each is placed by its computed position.
constexpr float satir_boyu = 54, baslik_boslugu = 10, baslik_boyu = 32;

// Returns a part of s without copying, so the result is valid only as long as the text behind s.
// The blanks inside the text stay.
std::string_view kirp(std::string_view s) {
  // White space as the search field shows it: ASCII blanks and the common Unicode ones.
  auto bosluk = [](std::string_view t, std::size_t i, bool geri) -> std::size_t {
    // These blanks take two or three bytes in UTF-8. They are matched as whole sequences, so a
    // letter that merely shares a byte with one of them is not cut apart.
    static constexpr std::string_view coklu[] = {
        "\xC2\xA0",     "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
        "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xC2\x85"};
    // Backwards, i is the position after the character, so the byte before it is read. The caller
    // must make sure that i is inside the text going forwards and above 0 going backwards; the two
    // loops below do so through their conditions.
    const char c = geri ? t[i - 1] : t[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (auto m : coklu) {
      if (geri ? t.substr(0, i).ends_with(m) : t.substr(i).starts_with(m)) return m.size();
    }
    return 0;
  };
  // For a no-break space followed by "ab " (5 bytes), b moves from 0 to 2 and e from 5 to 4, which
  // leaves "ab".
  std::size_t b = 0, e = s.size();
  while (b < e) {
    const std::size_t n = bosluk(s, b, false);
    if (!n) break;
    b += n;
  }
  // The lower bound is b, not 0: in a text of blanks only, the first loop has already moved b to
  // the end, this one does not run, and the result is empty.
  while (e > b) {
    const std::size_t n = bosluk(s, e, true);
    if (!n) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

void bosluk(float px) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px);
}

// A widget id from an entry id: hashed here, so that "###" inside an id means nothing.
int kimlik(std::string_view id) {
  const std::size_t h = std::hash<std::string_view>{}(id);
  // The upper half of the hash is folded into the lower one, so the narrowing to int does not
  // simply throw it away.
  return static_cast<int>(h ^ (h >> 32));
}

// The pointer leads into d and holds only while its list of branches is unchanged. Null means that
// no branch has this id.
const defter::Grup* grup_bul(const defter::Defter& d, std::string_view id) {
  for (const auto& g : d.gruplar) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

// Shown by orta in place of the toolbar and list when the branch has no readable name. Enter and
// the button both queue the same action with the branch id, and neither does so with an empty
// password.
void kilitli_sube(Arayuz& a, const Renkler& r, const std::string& id, std::vector<Eylem>& ey) {
  bosluk(10);
  tema::yaz(tema::kalin("Kilitli şube", 22), r.yazi);
  tema::yaz(tema::duz("Bu özel şube kendi şifresiyle kilitli; şifreyi şubenin sahibi verir.", 13), r.soluk);
  bosluk(12);
  const bool enter = ic::sifre_alani("##sube-sifresi", a.sube_sifresi, "Şube şifresi", 280, {12, 10});
  ImGui::SameLine();
  const bool tik = tema::ana_dugme(r, "Aç").etkinlik(!a.sube_sifresi.empty()).ekle("sube-ac").tiklandi;
  if ((tik || enter) && !a.sube_sifresi.empty()) ey.push_back(Eylem::GrupAc{id, a.sube_sifresi});
}

std::string sayac_metni(std::size_t n, std::size_t cevrimici) {
  return fmt::format("{} bilgisayar · {} çevrimiçi", n, cevrimici);
}

// The title row: name, count beside it and, for a branch found in the book, a button with the
// branch menu at the right. The row's height is claimed first and the parts are painted over it,
// so the button does not move the list below.
void baslik_satiri(Arayuz& a, const Renkler& r, const defter::Defter& d, const std::string& baslik,
                   std::size_t listelenen, std::size_t cevrimici, std::vector<Eylem>& ey) {
  const float en = ImGui::GetContentRegionAvail().x;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const tema::ZenginYazi b = tema::kalin(baslik, 21);
  const ImVec2 bt = tema::olc(b);
  ImGui::Dummy({en, bt.y});
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const float orta = p.y + bt.y / 2;
  const auto* sube = std::get_if<Gorunum::Sube>(&a.gorunum);
  const defter::Grup* g = sube ? grup_bul(d, sube->id) : nullptr;
  // The font size is changed before the button is measured; measuring first would place it by the
  // width of the default size.
  const tema::Dugme dugme = [&] {
    tema::Dugme x = tema::baglanti_dugmesi(r.baglanti_rengi, "Şubeyi düzenle");
    x.yazi.boyut = 12.5f;
    return x;
  }();
  const ImVec2 db = dugme.boyut();
  // The title and the count end before the button (cut in a narrow window).
  const float sag = p.x + en - (g ? db.x + 12 : 0);
  ic::yazi_ortala(boya, b, p.x, orta, r.yazi, sag);
  // The trimmed text decides which count is shown, so a search of blanks only still gives the
  // usual "listed and online" wording and not a result count.
  const std::string_view arama = kirp(a.arama);
  const std::string sayac = arama.empty() ? sayac_metni(listelenen, cevrimici)
                                          : fmt::format("\"{}\" için {} sonuç", ic::gor(arama), listelenen);
  // The count is left out once the title reaches the edge. Otherwise it is shortened to the
  // remaining room: with p.x = 0, a title of 200 and sag = 500 it gets 292.
  if (p.x + bt.x + 8 < sag) {
    const std::string kisa = tema::kisalt(tema::duz(sayac, 12.5f), sag - (p.x + bt.x + 8));
    ic::yazi_ortala(boya, tema::duz(kisa, 12.5f), p.x + bt.x + 8, orta + 2, r.soluk, sag);
  }
  if (!g) return;
  // The position under the row is kept while the button is placed back on it, and restored at the
  // end.
  const ImVec2 sonra = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos({p.x + en - db.x, orta - db.y / 2});
  if (dugme.ekle("sube-duzenle").tiklandi) ImGui::OpenPopup("sube-menusu");
  if (ic::menu_ac("sube-menusu")) {
    // orta has already turned away branches without a name, so the fallback only guards the
    // access.
    sube_menusu(g->id, g->ad.value_or(""), *g, ey);
    ic::menu_bitir();
  }
  ImGui::SetCursorScreenPos(sonra);
}

// The per-frame facts the rows read: the state of each listed entry and the counts of
// each branch heading.
struct Satirlar {
  // Same index as the entry list: 1 is online, 0 is off, and satir draws 2 as unknown.
  std::vector<std::uint8_t> durum;
  // Rises strictly with the index, which the bisection in orta depends on.
  std::vector<float> ust;    // top of each entry's block (heading included)
  std::vector<bool> baslik;  // the entry opens a branch heading
  // Height of the complete list, including rows that are not drawn; the scroll range is made from
  // it.
  float boy = 0;
};

// One pass that adds up heights without drawing. A grouped list with two entries of one branch and
// one of the next gets the tops 0, 96 and 150 and a height of 246.
Satirlar yerlestir(const Arayuz& a, const std::vector<const Kayit*>& v, bool gruplu) {
  Satirlar s;
  s.durum.resize(v.size());
  s.ust.resize(v.size());
  s.baslik.resize(v.size());
  float y = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    s.durum[i] = ic::durum(a, v[i]->icerik);
    // A heading opens wherever the branch differs from the entry before, so the list must already
    // have gone through grupla; otherwise a branch would get several headings.
    const bool b = gruplu && (i == 0 || v[i]->grup_id != v[i - 1]->grup_id);
    s.baslik[i] = b;
    s.ust[i] = y;
    y += (b ? baslik_boslugu + baslik_boyu : 0) + satir_boyu;
  }
  s.boy = y;
  return s;
}

// The newest connection with the same address and kind, empty if there is none. It searches the
// whole history, which stays affordable because only drawn rows ask.
std::optional<std::uint64_t> son_zaman(const Arayuz& a, const defter::KayitIcerik& k) {
  std::optional<std::uint64_t> en;
  for (const auto& s : a.son_baglantilar) {
    if (s.hedef == k.adres && s.tur == k.tur && (!en || s.zaman > *en)) en = s.zaman;
  }
  return en;
}

void satir_menusu(Arayuz& a, const Kayit& k, std::vector<Eylem>& ey) {
  const bool sik = a.sik_kullanilanlar.contains(k.id);
  if (ImGui::MenuItem("Bağlan")) ey.push_back(Eylem::KaydaBaglan{k.id});
  if (ImGui::MenuItem("Düzenle…")) {
    ey.push_back(Eylem::PencereAc{pencereler::Pencere::Kayit{pencereler::KayitForm::duzenle(k)}});
  }
  if (ImGui::MenuItem(sik ? "Sık kullanılanlardan çıkar" : "Sık kullanılanlara ekle")) {
    ey.push_back(Eylem::SikKullanilanDegistir{k.id});
  }
  if (ImGui::MenuItem("Adresi kopyala")) ey.push_back(Eylem::Kopyala{k.icerik.adres, "adres"});
  // Sharing needs three things: a service answer that allows it, an entry of kind Vard, and an
  // address that can be read as a number. If one is missing the item is absent, not greyed out.
  if (a.bilgisayarlarim && a.bilgisayarlarim->paylasabilir && k.icerik.tur == Tur::Vard) {
    if (const auto n = cekirdek::kimlik::numara_coz(k.icerik.adres)) {
      if (ImGui::MenuItem("Paylaş…")) ey.push_back(Eylem::KayitPaylas{k.icerik.ad, k.icerik.sifre, *n});
    }
  }
  ImGui::Separator();
  // Opens the window for deletion with id and name; the entry is not removed here.
  if (ImGui::MenuItem("Sil…")) {
    ey.push_back(Eylem::PencereAc{pencereler::Pencere::Sil{pencereler::Silinecek::Kayit{k.id, k.icerik.ad}}});
  }
}

// sayi holds the listed entries of the branch first and the online ones second, both after tag and
// search filter. The block drawn here has to be as high as the one yerlestir counted.
void grup_basligi(const Renkler& r, const defter::Defter& d, const Kayit& k, std::pair<std::size_t, std::size_t> sayi,
                  float W) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The gap belongs to the block's top, so the text is centred in the lower 32 only.
  const ImVec2 ust{p.x, p.y + baslik_boslugu};
  ImGui::Dummy({W, baslik_boslugu + baslik_boyu});
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const float orta = ust.y + baslik_boyu / 2;
  const std::string ad = ic::gor(d.grup_adi(k.grup_id));
  const std::string sayac = sayac_metni(sayi.first, sayi.second);
  // A long name gives way to the count; what does not fit ends in "…".
  const float sag = ust.x + W - 4;
  // The count is measured at full length first and the name gets the rest: with W = 400 and a
  // count of 120 the name may take 396 − 16 − 120 = 260. Only if even that is too tight is the
  // count shortened as well.
  const float sayac_en = tema::olc(tema::duz(sayac, 12)).x;
  const std::string ad_kisa = tema::kisalt(tema::kalin(ad, 14.5f), std::max(0.0f, sag - (ust.x + 16) - sayac_en));
  const ImVec2 t = ic::yazi_ortala(boya, tema::kalin(ad_kisa, 14.5f), ust.x + 4, orta, r.yazi);
  const std::string sayac_kisa = tema::kisalt(tema::duz(sayac, 12), std::max(0.0f, sag - (ust.x + 16 + t.x)));
  ic::yazi_ortala(boya, tema::duz(sayac_kisa, 12), ust.x + 16 + t.x, orta + 1, r.soluk);
}

// Submits the row's button, paints the cells over it, lays the star's button on top and acts on
// the clicks at the end. Selection is changed directly in a, the rest goes through ey. The entry
// id forms the widget scope, so the row menu stays with its entry when the order changes.
void satir(Arayuz& a, const Renkler& r, const defter::Defter& d, const Kayit& k, std::uint8_t durum,
           const ListeGeometrisi& g, float W, std::vector<Eylem>& ey) {
  ImGui::PushID(kimlik(k.id));
  const bool secili = a.secili && *a.secili == k.id;
  const bool tik = ImGui::InvisibleButton("satir", {W, satir_boyu});
  // Lets the star's button, submitted later on the same area, take the mouse; otherwise the row
  // would keep the hover and the click.
  ImGui::SetItemAllowOverlap();
  const bool cift = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0);
  const bool sag_tik = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  const ImVec2 s0 = ImGui::GetItemRectMin(), s1 = ImGui::GetItemRectMax();
  // Tested by rectangle and not by item, so the row stays highlighted while the mouse is on the
  // star, whose button then has the hover.
  const bool uzerinde = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(s0, s1);
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const float sol = s0.x, y = (s0.y + s1.y) / 2;
  if (secili) {
    boya->AddRectFilled(s0, s1, r.vurgu_zemin.imgui(), 10);
  } else if (uzerinde) {
    boya->AddRectFilled(s0, s1, r.yuzey2.imgui(), 10);
  } else {
    tema::yatay_cizgi(boya, sol + 4, s1.x - 4, s1.y - 1, r.ayrac_rengi);
  }
  // Unknown differs by shape, a hollow ring, and on and off differ by the colour of the filled
  // dot.
  if (durum == 2) {
    boya->AddCircle({sol + 18, y}, 3.5f, r.pasif.imgui(), 0, 1.2f);
  } else {
    boya->AddCircleFilled({sol + 18, y}, 4, (durum == 1 ? r.yesil : r.pasif).imgui());
  }
  const defter::KayitIcerik& c = k.icerik;
  ic::yazi_ortala(boya, tema::kalin(ic::gor(c.ad), 13.5f), sol + 34, y - 9, durum == 0 ? r.yazi2 : r.yazi,
                  sol + g.A - 14);
  ic::yazi_ortala(boya, tema::duz(ic::gor(tur_adi(k)), 12), sol + 34, y + 10, r.soluk, sol + g.A - 14);
  // Without a tag column the address may run on to column C.
  const float adres_sagi = sol + (g.etiket_sutunu ? g.B : g.C) - 10;
  ic::yazi_ortala(boya, {ic::gor(adres_metni(c)), Aile::Mono, 12.5f}, sol + g.A, y, r.yazi2, adres_sagi, sol + g.A);
  if (g.etiket_sutunu && !c.etiketler.empty()) {
    const float sag = sol + g.C - 10;
    // Only left and right are narrowed. The clip is not intersected by ImGui here (the last
    // argument is false), so the list's own limits are carried over by hand; without them the tags
    // of a row scrolled halfway out would be painted outside the list.
    const ImVec4 kirp = boya->_ClipRectStack.back();
    boya->PushClipRect({std::max(kirp.x, sol + g.B), kirp.y}, {std::min(kirp.z, sag), kirp.w}, false);
    float x = sol + g.B;
    for (const auto& e : c.etiketler) {
      if (x >= sag) break;
      x += tema::etiket_ciz(boya, r, ic::gor(e), static_cast<tema::EtiketRengi>(etiket_rengi(d, e)), x, y) + 5;
    }
    boya->PopClipRect();
  }
  if (g.zaman_sutunu) {
    // An entry never connected to leaves the time cell blank.
    if (const auto z = son_zaman(a, c)) ic::yazi_ortala(boya, tema::duz(ne_zaman(*z), 12), sol + g.C, y, r.soluk);
  }

  // The star: its own square over the row.
  const bool sik = a.sik_kullanilanlar.contains(k.id);
  const ImVec2 m{s1.x - 20, y};
  const ImVec2 sonra = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos({m.x - 13, m.y - 13});
  ImGui::PushID("yildiz");
  const bool yildiz_tik = ImGui::InvisibleButton("y", {26, 26});
  ImGui::PopID();
  const bool yildiz_uzerinde = ImGui::IsItemHovered();
  if (sik) {
    tema::simge(boya, tema::Simge::Yildiz, r.amber, m.x, m.y, 15);
  } else if (yildiz_uzerinde || uzerinde || secili) {
    tema::simge(boya, tema::Simge::YildizCizgi, yildiz_uzerinde ? r.amber : r.pasif, m.x, m.y, 15);
  }
  if (yildiz_uzerinde) ic::ipucu(sik ? "Sık kullanılanlardan çıkar" : "Sık kullanılanlara ekle");
  if (yildiz_tik) ey.push_back(Eylem::SikKullanilanDegistir{k.id});
  ImGui::SetCursorScreenPos(sonra);

  // The selection is stored after painting, so the highlight follows in the next frame.
  if (tik) a.secili = k.id;
  if (cift) ey.push_back(Eylem::KaydaBaglan{k.id});
  if (sag_tik) ImGui::OpenPopup("satir-menusu");
  if (ic::menu_ac("satir-menusu", 200)) {
    satir_menusu(a, k, ey);
    ic::menu_bitir();
  }
  ImGui::PopID();
}

}  // namespace

// ---------------------------------------------------------------- decisions

ListeGeometrisi liste_geometrisi(float W) {
  // All columns are offsets from the row's left edge: A starts the address, B the tags, C the
  // time. W = 1000 gives A = 330, B = 480, C = 854 with both optional columns. W = 600 gives 204,
  // 354 and 560: tags, no time. At W = 400 A is held at 190, only 360 − 340 = 20 remains, and the
  // tags go as well.
  ListeGeometrisi g;
  g.genis = W > 760;
  g.A = std::clamp(0.34f * W, 190.0f, 330.0f);
  g.B = g.A + 150;
  g.C = g.genis ? W - 146 : W - 40;
  g.etiket_sutunu = g.C - g.B > 70;
  g.zaman_sutunu = g.genis;
  return g;
}

std::string tur_adi(const Kayit& k) {
  switch (k.icerik.tur) {
    case Tur::Vard:
      return "Pelo Vard";
    case Tur::Rdp:
      return k.icerik.kullanici ? fmt::format("Uzak Masaüstü · {}", *k.icerik.kullanici) : std::string("Uzak Masaüstü");
    case Tur::Ssh:
      return "SSH";
  }
  // Reached only by a value outside the listed kinds.
  return "Pelo Vard";
}

// Adds the port only where it differs from the kind's usual one: an RDP entry with 3390 reads
// "address:3390", with 3389 just the address. Vard has no usual port here, so its port is never
// added.
std::string adres_metni(const defter::KayitIcerik& k) {
  const std::optional<std::uint16_t> varsayilan = k.tur == Tur::Rdp   ? std::optional<std::uint16_t>(3389)
                                                  : k.tur == Tur::Ssh ? std::optional<std::uint16_t>(22)
                                                                      : std::nullopt;
  if (varsayilan && k.port && *k.port != *varsayilan) return fmt::format("{}:{}", k.adres, *k.port);
  return k.adres;
}

// Collects pointers into d.kayitlar in the book's order, valid while the book is unchanged. Views
// that can mix branches set gruplu, so orta sorts them and shows headings; the views of one branch
// or of none do not.
GorunumKayitlari gorunum_kayitlari(const Gorunum& g, const defter::Defter& d, const Arayuz& a) {
  GorunumKayitlari s;
  s.kayitlar.reserve(d.kayitlar.size());
  auto hepsi = [&](auto&& kosul) {
    for (const auto& k : d.kayitlar) {
      if (kosul(k)) s.kayitlar.push_back(&k);
    }
  };
  if (std::holds_alternative<Gorunum::SikKullanilanlar>(g)) {
    s.baslik = "Sık kullanılanlar";
    s.gruplu = true;
    hepsi([&](const Kayit& k) { return a.sik_kullanilanlar.contains(k.id); });
  } else if (std::holds_alternative<Gorunum::Cevrimici>(g)) {
    s.baslik = "Çevrimiçi";
    s.gruplu = true;
    hepsi([&](const Kayit& k) { return ic::durum(a, k.icerik) == 1; });
  } else if (const auto* sube = std::get_if<Gorunum::Sube>(&g)) {
    s.baslik = d.grup_adi(sube->id);
    hepsi([&](const Kayit& k) { return k.grup_id && *k.grup_id == sube->id; });
  } else if (std::holds_alternative<Gorunum::Subesiz>(g)) {
    s.baslik = "Şubesiz";
    hepsi([](const Kayit& k) { return !k.grup_id; });
  } else {
    s.baslik = "Tüm bilgisayarlar";
    s.gruplu = true;
    hepsi([](const Kayit&) { return true; });
  }
  return s;
}

// Both filters must let an entry through. The tag has to match exactly, while etiket_rengi ignores
// the case of ASCII letters.
void suz(std::vector<const Kayit*>& v, const defter::Defter& d, const std::optional<std::string>& etiket,
         std::string_view arama) {
  if (etiket) {
    std::erase_if(v, [&](const Kayit* k) {
      return std::find(k->icerik.etiketler.begin(), k->icerik.etiketler.end(), *etiket) == k->icerik.etiketler.end();
    });
  }
  // Trimming only decides whether there is a search at all. The branch name is passed along so
  // that the search can take it into account.
  if (!kirp(arama).empty()) {
    std::erase_if(v, [&](const Kayit* k) { return !gorunumler::eslesir(arama, *k, d.grup_adi(k->grup_id)); });
  }
}

// Sorts by the book's branch order and keeps the entry order within a branch. With branches M, K
// and entries K1, one without a branch, M1, K2, the ranks are 1, 2, 0, 1 and the result is M1, K1,
// K2, then the one without.
void grupla(std::vector<const Kayit*>& v, const defter::Defter& d) {
  if (v.size() < 2) return;
  std::unordered_map<std::string_view, std::size_t> sira;
  for (std::size_t i = 0; i < d.gruplar.size(); ++i) sira.emplace(d.gruplar[i].id, i);
  const std::size_t son = d.gruplar.size();
  std::vector<std::pair<std::size_t, const Kayit*>> anahtarli;
  anahtarli.reserve(v.size());
  for (const Kayit* k : v) {
    // Entries without a branch, or with one the book does not list, get the rank after the last
    // branch.
    std::size_t s = son;
    if (k->grup_id) {
      if (auto it = sira.find(*k->grup_id); it != sira.end()) s = it->second;
    }
    anahtarli.emplace_back(s, k);
  }
  std::stable_sort(anahtarli.begin(), anahtarli.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = anahtarli[i].second;
}

std::vector<std::string_view> etiket_adlari(const std::vector<const Kayit*>& v) {
  // Unique names first, then the sort: the same list as sorting every name and dropping
  // repeats, without sorting a name once per entry.
  std::unordered_set<std::string_view> gorulen;
  std::vector<std::string_view> adlar;
  for (const Kayit* k : v) {
    for (const auto& e : k->icerik.etiketler) {
      if (gorulen.insert(e).second) adlar.push_back(e);
    }
  }
  // Sorted by bytes, so names that start with a letter such as "Ş" come after all that start with
  // an ASCII letter. The views point into the entries and live no longer than they do.
  std::sort(adlar.begin(), adlar.end());
  return adlar;
}

// The first definition with the same name wins, and a tag without a definition is grey. Only A to
// Z are folded: "VIP" finds "vip", but "Şube" does not find "şube".
defter::Renk etiket_rengi(const defter::Defter& d, std::string_view ad) {
  auto kucuk = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& e : d.etiketler) {
    // The length is compared first, and not only for speed: std::equal walks e.ad as far as ad
    // reaches and would run past a shorter name.
    if (e.ad.size() == ad.size() &&
        std::equal(ad.begin(), ad.end(), e.ad.begin(), [&](char x, char y) { return kucuk(x) == kucuk(y); })) {
      return e.renk;
    }
  }
  return defter::Renk::Gri;
}

namespace {

// Empty both without a selection and when the selected entry is not in this list, for example
// because a filter took it out.
std::optional<std::size_t> sira_bul(const std::vector<const Kayit*>& v, const std::optional<std::string>& secili) {
  if (!secili) return std::nullopt;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i]->id == *secili) return i;
  }
  return std::nullopt;
}

// Gives the row the arrow keys lead to, or nothing without a key or without rows. The ends hold:
// down on the last of three rows stays at index 2, up on the first stays at 0. With no listed
// selection either key goes to 0. If both are pressed, up starts from the result of down, so index
// 1 goes to 2 and back to 1.
std::optional<std::size_t> ok_secimi(const std::vector<const Kayit*>& v, const std::optional<std::string>& secili,
                                     bool asagi, bool yukari) {
  if (v.empty()) return std::nullopt;
  std::optional<std::size_t> sonuc;
  if (asagi) {
    const auto i = sira_bul(v, secili);
    sonuc = i ? std::min(*i + 1, v.size() - 1) : 0;
  }
  if (yukari) {
    const auto i = sonuc ? sonuc : sira_bul(v, secili);
    sonuc = i ? (*i > 0 ? *i - 1 : 0) : 0;
  }
  return sonuc;
}

}  // namespace

// An empty result means that the selection can stay. Without a key this happens when the selected
// entry is still listed; otherwise the first row is proposed.
std::optional<std::size_t> secim(const std::vector<const Kayit*>& v, const std::optional<std::string>& secili,
                                 bool asagi, bool yukari) {
  if (const auto i = ok_secimi(v, secili, asagi, yukari)) return i;
  if (!v.empty() && !sira_bul(v, secili)) return 0;
  return std::nullopt;
}

// ---------------------------------------------------------------- painters

namespace {

// What the list shows: the view (with its branch), the chosen tag and the search.
std::uint32_t liste_anahtari(const Arayuz& a) {
  // The zero bytes separate the parts, so text moving from the tag to the search cannot give the
  // same key. The search goes in trimmed, so a blank typed at its end does not scroll the list
  // back.
  std::string s = std::to_string(a.gorunum.index());
  if (const auto* sube = std::get_if<Gorunum::Sube>(&a.gorunum)) s += sube->id;
  s += '\0';
  if (a.secili_etiket) s += *a.secili_etiket;
  s += '\0';
  s += kirp(a.arama);
  // Never 0, which the storage gives for a list not drawn yet.
  return ImHashData(s.data(), s.size()) | 1u;
}

}  // namespace

// Runs the column in a fixed order: settle the branch, collect, toolbar, filter, group, lay out,
// title, keys, then the visible rows. The pointers collected here lead into d, so changes to the
// book are queued in ey and must not be made during the pass.
void orta(Arayuz& a, const Renkler& r, const defter::Defter& d, std::vector<Eylem>& ey) {
  if (const auto* sube = std::get_if<Gorunum::Sube>(&a.gorunum)) {
    const defter::Grup* g = grup_bul(d, sube->id);
    // The viewed branch can be gone from the book. The change of view is queued, and this frame
    // leaves the column empty.
    if (!g) {
      ey.push_back(Eylem::Git{Gorunum::Tum{}});
      return;
    }
    if (!g->ad) {
      kilitli_sube(a, r, g->id, ey);
      return;
    }
  }
  GorunumKayitlari gk = gorunum_kayitlari(a.gorunum, d, a);
  // Must run before suz: it builds the chips from the unfiltered view, and the search text and tag
  // it changes then already apply to the list of this frame.
  arac_cubugu(a, r, d, gk.kayitlar, ey);
  suz(gk.kayitlar, d, a.secili_etiket, a.arama);
  // Grouping comes before the layout, since yerlestir finds headings by comparing neighbours.
  if (gk.gruplu) grupla(gk.kayitlar, d);
  const Satirlar s = yerlestir(a, gk.kayitlar, gk.gruplu);
  const auto cevrimici = static_cast<std::size_t>(std::count(s.durum.begin(), s.durum.end(), std::uint8_t{1}));

  bosluk(14);
  baslik_satiri(a, r, d, ic::gor(gk.baslik), gk.kayitlar.size(), cevrimici, ey);
  bosluk(8);

  // ---- The list
  const std::vector<const Kayit*>& v = gk.kayitlar;
  const float en = ImGui::GetContentRegionAvail().x;
  if (v.empty()) {
    bosluk(30);
    ic::ortali(
        tema::duz(kirp(a.arama).empty() ? "Bu görünümde bilgisayar yok." : "Aramayla eşleşen bilgisayar yok.", 13.5f),
        r.soluk, en);
    return;
  }
  bool asagi = false, yukari = false;
  // A list that was not on screen when a key went down leaves that press alone (the
  // Enter that unlocked the book, a view switched by a shortcut).
  const bool vardi = onceki_karede_vardi(ImGui::GetID("##liste-tuslari"));
  // The keys belong to the list only while no text field wants them and no window is open.
  if (vardi && !ImGui::GetIO().WantTextInput && !a.pencere) {
    asagi = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), true);
    yukari = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true);
    const auto ok = ok_secimi(v, a.secili, asagi, yukari);
    if (ok) a.secili = v[*ok]->id;
    // A held Enter connects once: its repeats are no new choice.
    const int e1 = ImGui::GetKeyIndex(ImGuiKey_Enter), e2 = ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter);
    const bool enter = ImGui::IsKeyPressed(e1, false) || ImGui::IsKeyPressed(e2, false);
    if (enter && a.secili) {
      kit().tus_tuket(e1);
      kit().tus_tuket(e2);
      ey.push_back(Eylem::KaydaBaglan{*a.secili});
    }
  }
  // Runs in every frame with a list: if the selected entry was filtered out, the first row takes
  // over the selection.
  if (const auto i = secim(v, a.secili, false, false)) a.secili = v[*i]->id;

  // No space between items, as the row positions from yerlestir count none.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 0});
  // The notices sit between the list and its hint line: the list gives up its bottom.
  const float not_boy = gorunumler::notlar_boyu(a);
  // The 26 leaves room for the gap and the hint line underneath. ImGui reads a child height of 0
  // or less as "fill the rest", so a small window must not bring it below 1.
  const float boy = std::max(ImGui::GetContentRegionAvail().y - 26 - not_boy, 1.0f);
  ImGui::BeginChild("defter-liste", {0, boy}, false, 0);
  const float W = ImGui::GetContentRegionAvail().x;
  const ListeGeometrisi g = liste_geometrisi(W);
  {
    // Another view, tag or search lists other rows: it starts at the top, where the
    // selection moves to, not at the place the previous list was scrolled to.
    const ImGuiID anahtar = ImGui::GetID("##liste-neyi");
    const auto neyi = static_cast<int>(liste_anahtari(a));
    ImGuiStorage* bellek = ImGui::GetStateStorage();
    // The store answers 0 for a key it does not know, and liste_anahtari is never 0, so the first
    // drawing also counts as a change.
    if (bellek->GetInt(anahtar, 0) != neyi) {
      bellek->SetInt(anahtar, neyi);
      ImGui::SetScrollY(0);
    }
  }
  // A SetScrollY takes effect in the next frame, so the rows below are still chosen by the
  // position this frame is really drawn at.
  const float kaydirma = ImGui::GetScrollY();
  const float gorunen = ImGui::GetWindowHeight();
  if (asagi || yukari) {
    // The row chosen by a key stays in view.
    if (const auto i = sira_bul(v, a.secili)) {
      // Top and bottom include the heading, so it comes into view with its first row. A block from
      // 150 to 246 in a window of 200 that stands at 0 scrolls to 46.
      const float alt = s.ust[*i] + (s.baslik[*i] ? baslik_boslugu + baslik_boyu : 0) + satir_boyu;
      const float ust = *i == 0 ? 0 : s.ust[*i];
      if (ust < kaydirma) ImGui::SetScrollY(ust);
      if (alt > kaydirma + gorunen) ImGui::SetScrollY(alt - gorunen);
    }
  }
  // The first block that reaches into the visible band, found by bisection.
  const std::size_t ilk =
      static_cast<std::size_t>(std::upper_bound(s.ust.begin(), s.ust.end(), kaydirma) - s.ust.begin());
  // The counts are made at most once per frame, and only if a heading is visible. The keys are
  // views into the entries' branch ids.
  std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> grup_sayilari;
  std::pair<std::size_t, std::size_t> subesiz_sayisi{0, 0};
  bool sayildi = false;
  // The bisection finds the first block that starts below the scroll position, so the one before
  // it holds the top edge. With tops 0, 96, 150 and a scroll of 100 it finds index 2, and drawing
  // starts at 1. It ends at the first block that starts below the band.
  for (std::size_t i = ilk > 0 ? ilk - 1 : 0; i < v.size() && s.ust[i] < kaydirma + gorunen; ++i) {
    ImGui::SetCursorPos({0, s.ust[i]});
    if (s.baslik[i]) {
      if (!sayildi) {
        // Heading counts: listed entries of the branch (or all without one), online.
        for (std::size_t j = 0; j < v.size(); ++j) {
          auto& c = v[j]->grup_id ? grup_sayilari[*v[j]->grup_id] : subesiz_sayisi;
          ++c.first;
          if (s.durum[j] == 1) ++c.second;
        }
        sayildi = true;
      }
      grup_basligi(r, d, *v[i], v[i]->grup_id ? grup_sayilari[*v[i]->grup_id] : subesiz_sayisi, W);
    }
    satir(a, r, d, *v[i], s.durum[i], g, W, ey);
  }
  // The rows that were skipped left no trace in the layout. An item at the full height gives the
  // scrollbar the length of the whole list.
  ImGui::SetCursorPos({0, s.boy});
  ImGui::Dummy({W, 0});
  ImGui::EndChild();
  ImGui::PopStyleVar();
  if (not_boy > 0) {
    const ImVec2 n = ImGui::GetCursorScreenPos();
    // The child was the last item, so its lower edge is where the notices begin. The cursor is
    // then moved by the height taken off the list above, and the hint line lands below them.
    gorunumler::notlar(a, kit(), r, {n.x, ImGui::GetItemRectMax().y}, ImGui::GetContentRegionAvail().x);
    ImGui::SetCursorScreenPos({n.x, n.y + not_boy});
  }
  bosluk(6);
  tema::yaz(tema::duz("Çift tık ya da Enter: bağlan · ↑↓: seç · sağ tık: düzenle, sil", 11.5f), r.soluk);
}

}  // namespace pelovard::arayuz::defter_sayfasi
