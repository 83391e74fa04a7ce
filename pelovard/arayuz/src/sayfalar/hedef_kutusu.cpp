// The target box of the connect page and its suggestions: the typed target itself,
// matching address-book entries, recent connections and computers of the local network,
// rebuilt every frame from the box's text.
#include <arpa/inet.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/gorunumler/arama.hpp"
#include "arayuz/gorunumler/cerceve.hpp"
#include "arayuz/gorunumler/gorunumler.hpp"
#include "arayuz/sayfalar/baglan.hpp"
#include "cekirdek/kimlik.hpp"
#include "temel/ziyaret.hpp"

namespace pelovard::arayuz::baglan {

using gorunumler::guvenli_ad;
using gorunumler::kirp;
using gorunumler::yazi_yerlestir;

namespace {

bool ascii_bosluk(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Spaces removed, then the Unicode default lower case (not the Turkish folding).
std::string n(std::string_view s) {
  std::string b(s);
  std::erase(b, ' ');
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  u.toLower(icu::Locale::getRoot());
  std::string o;
  u.toUTF8String(o);
  return o;
}

bool ip_adresi(std::string_view t) {
  const std::string s(t);
  unsigned char b[16];
  return inet_pton(AF_INET, s.c_str(), b) == 1 || inet_pton(AF_INET6, s.c_str(), b) == 1;
}

bool ad_karakterleri(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':';
  });
}

std::string numara_rakamlari(std::uint32_t numara) {
  return std::to_string(numara);
}

// Whether the folded name begins with the folded query `q`. The folding maps one
// character to one, so only as many characters of the name as `q` holds are folded.
bool katli_baslar(std::string_view ad, std::string_view q) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(q.data());
  const auto n = static_cast<std::int32_t>(q.size());
  std::size_t harf = 0;
  for (std::int32_t i = 0; i < n; ++harf) U8_FWD_1(p, i, n);
  const auto* a = reinterpret_cast<const std::uint8_t*>(ad.data());
  const auto m = static_cast<std::int32_t>(ad.size());
  std::int32_t j = 0;
  for (std::size_t k = 0; k < harf && j < m; ++k) U8_FWD_1(a, j, m);
  // A capital sigma folds by its neighbours: the whole name then.
  const bool sigma = ad.find("\xce\xa3") != std::string_view::npos;
  const std::string katli = gorunumler::kucuk(sigma ? ad : ad.substr(0, static_cast<std::size_t>(j)));
  return katli.starts_with(q);
}

}  // namespace

std::uint8_t durum(const Arayuz& a, const defter::KayitIcerik& k) {
  if (k.tur != defter::Tur::Vard) return 2;
  const auto numara = cekirdek::kimlik::numara_coz(k.adres);
  if (!numara) return 2;
  if (std::any_of(a.yerel_ag.begin(), a.yerel_ag.end(), [&](const auto& b) { return b.numara == *numara; })) return 1;
  const auto it = a.durumlar.find(*numara);
  if (it == a.durumlar.end()) return 2;
  return it->second ? 1 : 0;
}

bool hedef_gibi(std::string_view t) {
  if (cekirdek::kimlik::numara_coz(t)) return true;
  if (t.find('@') != std::string_view::npos) return true;
  if (ip_adresi(t)) return true;
  return t.find('.') != std::string_view::npos && ad_karakterleri(t);
}

std::vector<Oneri> oneriler(const Arayuz& a, std::string_view t) {
  const std::string q = gorunumler::kucuk(t);
  std::vector<Oneri> liste;

  // Book rows: the entries that match, those whose name begins with the text first,
  // within them the online ones, then by name.
  std::vector<Oneri::Kayit> kayitlar;
  if (a.defter && a.defter->kasa.acik) {
    struct Aday {
      const defter::Kayit* k;
      const std::string* sube;
      bool bas_degil, kapali;
    };
    // Branch names once per branch, not once per entry.
    std::map<std::optional<std::string>, std::string> subeler;
    std::vector<Aday> adaylar;
    for (const auto& k : a.defter->kayitlar) {
      auto it = subeler.find(k.grup_id);
      if (it == subeler.end()) it = subeler.emplace(k.grup_id, a.defter->grup_adi(k.grup_id)).first;
      if (!gorunumler::eslesir(t, k, it->second)) continue;
      adaylar.push_back({&k, &it->second, !katli_baslar(k.icerik.ad, q), durum(a, k.icerik) != 1});
    }
    std::stable_sort(adaylar.begin(), adaylar.end(), [](const Aday& x, const Aday& y) {
      if (x.bas_degil != y.bas_degil) return !x.bas_degil;
      if (x.kapali != y.kapali) return !x.kapali;
      return x.k->icerik.ad < y.k->icerik.ad;
    });
    for (std::size_t i = 0; i < adaylar.size() && i < kayit_onerisi_siniri; ++i) {
      kayitlar.push_back({*adaylar[i].k, *adaylar[i].sube});
    }
  }
  const std::string nt = n(t);
  const bool kapsandi = std::any_of(kayitlar.begin(), kayitlar.end(),
                                    [&](const Oneri::Kayit& k) { return n(k.kayit.icerik.adres) == nt; });
  const bool hedef_satiri = !kapsandi && hedef_gibi(t);
  if (hedef_satiri) liste.push_back(Oneri::Hedef{std::string(t)});
  for (auto& k : kayitlar) liste.push_back(std::move(k));

  std::size_t alinan = 0;
  for (const auto& s : a.son_baglantilar) {
    if (alinan == son_onerisi_siniri) break;
    if (gorunumler::kucuk(fmt::format("{} {}", s.ad, s.hedef)).find(q) == std::string::npos) continue;
    ++alinan;
    const bool defterde = std::any_of(liste.begin(), liste.end(), [&](const Oneri& o) {
      const auto* k = std::get_if<Oneri::Kayit>(&o);
      return k && k->kayit.icerik.adres == s.hedef;
    });
    if (defterde || (hedef_satiri && nt == n(s.hedef))) continue;
    liste.push_back(Oneri::Son{s});
  }

  for (const auto& y : a.yerel_ag) {
    const std::string numara = cekirdek::kimlik::numara_metni(y.numara);
    if (gorunumler::kucuk(fmt::format("{} {} {}", y.ad, numara, numara_rakamlari(y.numara))).find(q) ==
        std::string::npos) {
      continue;
    }
    liste.push_back(Oneri::YerelAg{guvenli_ad(y.ad), gorunumler::ip_metni(y.adres), y.numara});
  }
  if (liste.size() > oneri_siniri) liste.resize(oneri_siniri);
  return liste;
}

void oneriye_baglan(const Arayuz& a, const Oneri& o, std::vector<Eylem>& ey) {
  std::visit(Ziyaret{
                 [&](const Oneri::Hedef& h) {
                   ey.push_back(Eylem::HedefeBaglan{h.metin, std::nullopt});
                 },
                 [&](const Oneri::Kayit& k) { ey.push_back(Eylem::KaydaBaglan{k.kayit.id}); },
                 [&](const Oneri::Son& s) { gorunumler::son_baglan(a, s.son, ey); },
                 [&](const Oneri::YerelAg& y) {
                   ey.push_back(Eylem::HedefeBaglan{cekirdek::kimlik::numara_metni(y.numara), y.ad});
                 },
             },
             static_cast<const Oneri::variant&>(o));
}

// ---------------------------------------------------------------- highlighting

namespace {

// One character folded to one: the Turkish I's, ASCII capitals, and from U+00C0 the
// first character of the full lower-case mapping.
UChar32 harf_katla(UChar32 c) {
  if (c == 'I') return 0x131;
  if (c == 0x130) return 'i';
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  if (c < 0xC0) return c;
  UChar kaynak[2];
  std::int32_t k = 0;
  U16_APPEND_UNSAFE(kaynak, k, c);
  UChar hedef[8];
  UErrorCode e = U_ZERO_ERROR;
  const std::int32_t m = u_strToLower(hedef, 8, kaynak, k, "", &e);
  if (U_FAILURE(e) || m <= 0) return c;
  UChar32 ilk = 0;
  std::int32_t i = 0;
  U16_NEXT(hedef, i, m, ilk);
  return ilk;
}

struct Harfler {
  std::vector<UChar32> katli;
  std::vector<std::size_t> bayt;  // where each character starts; one more at the end
};

// Bad bytes read as one U+FFFD each and never move the reading past the end.
Harfler harfler(std::string_view s) {
  Harfler h;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
  for (std::int32_t i = 0; i < n;) {
    h.bayt.push_back(static_cast<std::size_t>(i));
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    h.katli.push_back(c < 0 ? 0xFFFD : harf_katla(c));
  }
  h.bayt.push_back(static_cast<std::size_t>(n));
  return h;
}

}  // namespace

Vurgu vurgulu(std::string_view baslik, std::string_view hedef) {
  std::string_view kelime = kirp(hedef);
  for (std::size_t i = 0; i < kelime.size(); ++i) {
    if (ascii_bosluk(kelime[i])) {
      kelime = kelime.substr(0, i);
      break;
    }
  }
  // Non-ASCII white space ends the word too.
  {
    const auto* p = reinterpret_cast<const std::uint8_t*>(kelime.data());
    const auto m = static_cast<std::int32_t>(kelime.size());
    for (std::int32_t i = 0; i < m;) {
      const std::int32_t bas = i;
      UChar32 c = 0;
      U8_NEXT(p, i, m, c);
      if (c >= 0 && u_isUWhiteSpace(c)) {
        kelime = kelime.substr(0, static_cast<std::size_t>(bas));
        break;
      }
    }
  }
  Vurgu v{std::string(baslik), {}, {}};
  if (kelime.empty()) return v;
  const Harfler b = harfler(baslik);
  const Harfler k = harfler(kelime);
  const auto it = std::search(b.katli.begin(), b.katli.end(), k.katli.begin(), k.katli.end());
  if (it == b.katli.end()) return v;
  const auto p = static_cast<std::size_t>(it - b.katli.begin());
  const std::size_t bas = b.bayt[p], son = b.bayt[p + k.katli.size()];
  return {std::string(baslik.substr(0, bas)), std::string(baslik.substr(bas, son - bas)),
          std::string(baslik.substr(son))};
}

// ---------------------------------------------------------------- one row

namespace {

// What a row says: the title, the line under it, the number or address at the right, and
// the online dot of book entries and local computers.
struct SatirYazilari {
  std::string baslik, alt, sayi;
  std::optional<std::uint8_t> durum_noktasi;
};

SatirYazilari satir_yazilari(const Arayuz& a, const Oneri& o) {
  SatirYazilari y;
  std::visit(Ziyaret{
                 [&](const Oneri::Hedef& h) {
                   y.baslik = fmt::format("Bağlan: {}", guvenli_ad(h.metin));
                   y.alt = "Yazdığınız adrese doğrudan bağlanır";
                 },
                 [&](const Oneri::Kayit& k) {
                   const auto& c = k.kayit.icerik;
                   y.baslik = guvenli_ad(c.ad);
                   y.alt = guvenli_ad(k.sube);
                   if (c.tur == defter::Tur::Rdp) y.alt += " · Uzak Masaüstü";
                   if (c.tur == defter::Tur::Ssh) y.alt += " · SSH";
                   if (!c.etiketler.empty()) {
                     std::string e;
                     for (const auto& x : c.etiketler) e += (e.empty() ? "" : ", ") + guvenli_ad(x);
                     y.alt += " · " + e;
                   }
                   y.sayi = guvenli_ad(c.adres);
                   y.durum_noktasi = durum(a, c);
                 },
                 [&](const Oneri::Son& s) {
                   y.baslik = guvenli_ad(s.son.ad);
                   y.alt = fmt::format("{} · {}", defter::tur_kodu(s.son.tur), ne_zaman(s.son.zaman));
                   y.sayi = guvenli_ad(s.son.hedef);
                 },
                 [&](const Oneri::YerelAg& ya) {
                   y.baslik = guvenli_ad(ya.ad);
                   y.alt = fmt::format("Bu ağda · {}", ya.adres);
                   y.sayi = cekirdek::kimlik::numara_metni(ya.numara);
                   y.durum_noktasi = 1;
                 },
             },
             static_cast<const Oneri::variant&>(o));
  return y;
}

// The icon on its square around `m`: a magnifier for the typed target, a clock for a
// recent connection, a screen for a computer.
void oneri_simgesi(ImDrawList* boya, const Renkler& r, const Oneri& o, ImVec2 m) {
  boya->AddRectFilled({m.x - 18, m.y - 18}, {m.x + 18, m.y + 18}, r.alan.imgui(), 9);
  if (std::holds_alternative<Oneri::Hedef>(o)) {
    tema::simge(boya, tema::Simge::Arama, r.baglanti_rengi, m.x, m.y, 15);
  } else if (std::holds_alternative<Oneri::Son>(o)) {
    tema::simge(boya, tema::Simge::Saat, r.yazi2, m.x, m.y, 15);
  } else {
    const ImU32 c = r.yazi2.imgui();
    boya->AddRect({m.x - 6.5f, m.y - 5.5f}, {m.x + 6.5f, m.y + 3}, c, 1, 0, 1.5f);
    boya->AddLine({m.x, m.y + 3}, {m.x, m.y + 6}, c, 1.5f);
    boya->AddLine({m.x - 2.5f, m.y + 6}, {m.x + 2.5f, m.y + 6}, c, 1.5f);
  }
}

// The right side of a row ending at `sag`: the connect badge of the highlighted row,
// the online dot and the number. Returns where it begins, which cuts the texts on the left.
float satir_sag_tarafi(ImDrawList* boya, const Renkler& r, const SatirYazilari& y, bool secili, float sag, float cy) {
  float x = sag - 18;
  if (secili) {
    boya->AddRectFilled({x - 82, cy - 13}, {x, cy + 13}, r.vurgu.imgui(), 7);
    yazi_yerlestir(boya, tema::kalin("Bağlan ↵", 12), {x - 41, cy}, 0.5f, beyaz);
  }
  x = sag - 114;
  if (y.durum_noktasi) {
    if (*y.durum_noktasi != 2) {
      const bool acik = *y.durum_noktasi == 1;
      boya->AddCircleFilled({x - 70, cy}, 3.5f, (acik ? r.yesil : r.pasif).imgui());
      yazi_yerlestir(boya, tema::duz(acik ? "Çevrimiçi" : "Kapalı", 12), {x - 62, cy}, 0, r.yazi2);
    }
    x -= 92;
  }
  float metin_sag = x;
  if (!y.sayi.empty()) {
    const tema::ZenginYazi s{y.sayi, Aile::Mono, 12.5f};
    yazi_yerlestir(boya, s, {x, cy}, 1, r.yazi2);
    metin_sag = x - tema::olc(s).x;
  }
  return metin_sag;
}

// The title with the typed word marked on it, and the line under it, from `tx` on.
void satir_basligi(ImDrawList* boya, const Renkler& r, const SatirYazilari& y, std::string_view hedef, float tx,
                   float cy) {
  const Vurgu v = vurgulu(y.baslik, hedef);
  ImVec2 p{tx, cy - 17};
  for (const auto& [parca, isaretli] : {std::pair{&v.once, false}, {&v.eslesen, true}, {&v.sonra, false}}) {
    if (parca->empty()) continue;
    const tema::ZenginYazi z = tema::kalin(*parca, 14);
    const ImVec2 b = tema::olc(z);
    if (isaretli) boya->AddRectFilled(p, {p.x + b.x, p.y + b.y}, r.eslesme_zemin.imgui());
    tema::yazi_boya(boya, z, p, r.yazi);
    p.x += b.x;
  }
  yazi_yerlestir(boya, tema::duz(y.alt, 12), {tx, cy + 10}, 0, r.soluk);
}

}  // namespace

bool oneri_satiri(const Arayuz& a, const Renkler& r, const Oneri& o, bool secili, float en) {
  const bool tik = ImGui::InvisibleButton("oneri", {en, 56});
  const bool uzerinde = ImGui::IsItemHovered();
  const ImVec2 R0 = ImGui::GetItemRectMin(), R1 = ImGui::GetItemRectMax();
  const float cy = (R0.y + R1.y) / 2;
  ImDrawList* boya = ImGui::GetWindowDrawList();
  if (secili) {
    boya->AddRectFilled({R0.x + 6, R0.y + 1}, {R1.x - 6, R1.y - 1}, r.vurgu_zemin.imgui(), 9);
  } else if (uzerinde) {
    boya->AddRectFilled({R0.x + 6, R0.y + 1}, {R1.x - 6, R1.y - 1}, r.yuzey2.imgui(), 9);
  }
  const ImVec2 m{R0.x + 36, cy};
  oneri_simgesi(boya, r, o, m);
  const SatirYazilari y = satir_yazilari(a, o);
  const float metin_sag = satir_sag_tarafi(boya, r, y, secili, R1.x, cy);
  const float tx = m.x + 18 + 12;
  boya->PushClipRect({tx, R0.y}, {std::max(tx, metin_sag - 12), R1.y}, true);
  satir_basligi(boya, r, y, a.hedef, tx, cy);
  boya->PopClipRect();
  if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return tik;
}

// ---------------------------------------------------------------- the box

namespace {

// A key press hidden from the widgets drawn while it lives (the key index of the
// window system).
class TusGizle {
 public:
  explicit TusGizle(int tus) : tus_(tus) {
    if (tus_ < 0) return;
    auto& io = ImGui::GetIO();
    eski_ = io.KeysDownDuration[tus_];
    if (eski_ == 0.0f) io.KeysDownDuration[tus_] = -1.0f;
  }
  ~TusGizle() {
    if (tus_ >= 0) ImGui::GetIO().KeysDownDuration[tus_] = eski_;
  }
  TusGizle(const TusGizle&) = delete;
  TusGizle& operator=(const TusGizle&) = delete;

 private:
  int tus_;
  float eski_ = -1;
};

// The field's id is "hedef-kutusu"; the label shows nothing.
constexpr const char* kutu_etiketi = "##hedef-kutusu";

bool basildi(ImGuiKey k) {
  const int i = ImGui::GetKeyIndex(k);
  return i >= 0 && ImGui::IsKeyPressed(i, false);
}

bool degistiricisiz() {
  const auto& io = ImGui::GetIO();
  return !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
}

const char* grup_etiketi(const Oneri& o) {
  switch (o.index()) {
    case 1:
      return "Adres defteri";
    case 2:
      return "Son bağlantılar";
    case 3:
      return "Bu ağda";
    default:
      return "";
  }
}

// The suggestions of the text as it stood at the start of the frame; the highlight
// stays within them.
std::vector<Oneri> kutu_onerileri(Arayuz& a) {
  const std::string_view t = kirp(a.hedef);
  if (t.empty()) {
    a.oneri_secili = 0;
    return {};
  }
  std::vector<Oneri> liste = oneriler(a, t);
  if (a.oneri_secili >= liste.size()) a.oneri_secili = 0;
  return liste;
}

struct KutuTuslari {
  bool asagi = false, yukari = false, esc = false, enter = false;
};

// The keys of this frame. The arrows move the highlight of an open list in the focused
// box and never reach the field.
KutuTuslari kutu_tuslari(Arayuz& a, bool odakta_acik, std::size_t oneri_sayisi) {
  KutuTuslari t;
  t.asagi = odakta_acik && degistiricisiz() && basildi(ImGuiKey_DownArrow);
  t.yukari = odakta_acik && degistiricisiz() && basildi(ImGuiKey_UpArrow);
  if (t.asagi) a.oneri_secili = std::min(a.oneri_secili + 1, oneri_sayisi - 1);
  if (t.yukari && a.oneri_secili > 0) --a.oneri_secili;
  t.esc = basildi(ImGuiKey_Escape);
  t.enter = basildi(ImGuiKey_Enter) || basildi(ImGuiKey_KeyPadEnter);
  return t;
}

// Where the box lies: on whole pixels, so that the frame's lines fill whole rows and
// columns.
struct KutuYeri {
  float en = 0, boy = 0;
  ImVec2 r0, r1;
  float cy = 0;
};

KutuYeri kutu_yeri() {
  KutuYeri y;
  y.en = std::max(160.0f, ImGui::GetContentRegionAvail().x);
  y.boy = 18 + 2 * 17;
  y.r0 = tema::piksele(ImGui::GetCursorScreenPos());
  y.r1 = tema::piksele({y.r0.x + y.en, y.r0.y + y.boy});
  y.cy = (y.r0.y + y.r1.y) / 2;
  return y;
}

// What the field and the button did this frame.
struct KutuSonucu {
  bool degisti = false, etkinlesti = false, birakti = false, dugme = false;
};

// The field itself: frameless, between the icon's margin (46) and the button's (108).
KutuSonucu hedef_alani(Arayuz& a, Kit& kit, const Renkler& r, const KutuYeri& y, const KutuTuslari& t) {
  // ImGui 1.86 reverts an active field's text on Escape: the box keeps what was typed
  // (Escape only closes the suggestions), so the field never sees that key.
  TusGizle e(ImGui::GetKeyIndex(ImGuiKey_Escape));
  TusGizle d(t.asagi ? ImGui::GetKeyIndex(ImGuiKey_DownArrow) : -1);
  TusGizle u(t.yukari ? ImGui::GetKeyIndex(ImGuiKey_UpArrow) : -1);
  ImGui::SetCursorScreenPos({y.r0.x + 46, y.r0.y});
  ImGui::PushFont(kit.yazilar().al(Aile::Duz, 18));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0, 17});
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, r.yazi.imgui());
  ImGui::SetNextItemWidth(std::max(20.0f, y.en - 46 - 108));
  KutuSonucu s;
  s.degisti = ImGui::InputText(kutu_etiketi, &a.hedef);
  if (std::exchange(a.hedef_odagi, false)) son_alani_odakla();
  s.etkinlesti = ImGui::IsItemActivated();
  s.birakti = ImGui::IsItemDeactivated();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  return s;
}

// The "↵ Bağlan" button at the right end of the box; true when clicked.
bool kutu_dugmesi(ImDrawList* boya, const Renkler& r, const KutuYeri& y) {
  const ImVec2 d0{y.r1.x - 96, y.cy - 13}, d1{y.r1.x - 14, y.cy + 13};
  boya->AddRectFilled(d0, d1, r.yuzey2.imgui(), 7);
  tema::kenar_ciz(boya, d0, d1, r.kenar, 7);
  yazi_yerlestir(boya, tema::duz("↵ Bağlan", 12), {(d0.x + d1.x) / 2, y.cy}, 0.5f, r.yazi2);
  ImGui::SetCursorScreenPos(d0);
  const bool tik = ImGui::InvisibleButton("hedef-baglan", {d1.x - d0.x, d1.y - d0.y});
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return tik;
}

// The box: its frame, the field, the hint while it is empty, the icon and the button.
KutuSonucu kutu_ciz(Arayuz& a, Kit& kit, const Renkler& r, const KutuYeri& y, const KutuTuslari& t, bool odak) {
  ImDrawList* boya = ImGui::GetWindowDrawList();
  boya->AddRectFilled(y.r0, y.r1, r.kutu_zemin.imgui(), 14);
  tema::kenar_ciz(boya, y.r0, y.r1, odak ? r.vurgu : r.kenar, 14, odak ? 2 : 1);
  KutuSonucu s = hedef_alani(a, kit, r, y, t);
  if (a.hedef.empty()) {
    // Cut with "…" where the box is narrower than the hint: it never runs under the button.
    const std::string ipucu =
        tema::kisalt(tema::duz("Numara, takma ad (tovek@firma), IP ya da adres defterinde bir ad", 15),
                     std::max(0.0f, y.en - 46 - 108));
    yazi_yerlestir(boya, tema::duz(ipucu, 15), {y.r0.x + 46, y.cy}, 0, r.soluk);
  }
  if (odak) {
    boya->AddRectFilled({y.r0.x - 4, y.r0.y - 4}, {y.r1.x + 4, y.r1.y + 4}, r.vurgu.carp(0.08f).imgui(), 17);
  }
  tema::simge(boya, tema::Simge::Arama, odak ? r.vurgu : r.soluk, y.r0.x + 24, y.cy, 17);
  s.dugme = kutu_dugmesi(boya, r, y);
  ImGui::SetCursorScreenPos(y.r0);
  ImGui::Dummy({y.en, y.boy});
  return s;
}

// Enter or the button: the highlighted suggestion of an open list, else the typed text.
// True when a connection was asked for.
bool kutudan_baglan(Arayuz& a, Kit& kit, const std::vector<Oneri>& liste, bool acik, bool enter,
                    std::vector<Eylem>& ey) {
  const std::string t(kirp(a.hedef));
  if (t.empty()) return false;
  if (acik && a.oneri_secili < liste.size()) {
    oneriye_baglan(a, liste[a.oneri_secili], ey);
  } else {
    ey.push_back(Eylem::HedefeBaglan{t, std::nullopt});
  }
  a.oneri_acik = false;
  a.hedef.clear();
  // The press is this connection's: the dialog it may open never sees it.
  if (enter) {
    kit.tus_tuket(ImGui::GetKeyIndex(ImGuiKey_Enter));
    kit.tus_tuket(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
  }
  return true;
}

// The rows under their group headings; the first row clicked.
std::optional<std::size_t> oneri_satirlari(const Arayuz& a, const Renkler& r, const std::vector<Oneri>& liste, float en,
                                           ImDrawList* pb) {
  std::string onceki;
  std::optional<std::size_t> tiklanan;
  for (std::size_t i = 0; i < liste.size(); ++i) {
    const std::string etiket = grup_etiketi(liste[i]);
    if (!etiket.empty() && etiket != onceki) {
      ImGui::Dummy({en, 26});
      const ImVec2 h0 = ImGui::GetItemRectMin(), h1 = ImGui::GetItemRectMax();
      yazi_yerlestir(pb, tema::duz(gorunumler::buyuk(etiket), 10.5f), {h0.x + 18, (h0.y + h1.y) / 2 + 2}, 0, r.soluk);
    }
    onceki = etiket;
    ImGui::PushID(static_cast<int>(i));
    if (oneri_satiri(a, r, liste[i], i == a.oneri_secili, en) && !tiklanan) tiklanan = i;
    ImGui::PopID();
  }
  return tiklanan;
}

// The keys' hint under a line at the foot of the pop-up.
void oneri_tus_ipucu(ImDrawList* pb, const Renkler& r, float en) {
  ImGui::Dummy({en, 30});
  const ImVec2 f0 = ImGui::GetItemRectMin(), f1 = ImGui::GetItemRectMax();
  tema::yatay_cizgi(pb, f0.x, f1.x, f0.y + 4, r.ayrac_rengi);
  yazi_yerlestir(pb, tema::duz("↑↓ seç · Enter bağlan · Esc kapat", 11.5f), {f0.x + 18, (f0.y + f1.y) / 2 + 3}, 0,
                 r.soluk);
}

struct OneriAcilirSonucu {
  std::optional<std::size_t> tiklanan;
  ImVec2 w0, w1;  // where the pop-up lies
};

// The pop-up, a floating area under the box in front of the page.
OneriAcilirSonucu oneri_acilir(const Arayuz& a, Kit& kit, const Renkler& r, const std::vector<Oneri>& liste,
                               const KutuYeri& y) {
  ImGui::SetNextWindowPos({y.r0.x, y.r1.y + 8});
  ImGui::SetNextWindowSize({y.en, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 6});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  ImGui::Begin("hedef-oneriler", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleColor();
  // The pop-up is measured on its first frame and shown on the next: ask for that one.
  if (ImGui::IsWindowAppearing()) kit.yeniden_ciz(0);
  ImDrawList* pb = ImGui::GetWindowDrawList();
  // The rows first, the background they stand on behind them once their height is known.
  ImDrawListSplitter bolucu;
  bolucu.Split(pb, 2);
  bolucu.SetCurrentChannel(pb, 1);
  OneriAcilirSonucu s;
  s.w0 = ImGui::GetWindowPos();
  s.tiklanan = oneri_satirlari(a, r, liste, y.en, pb);
  oneri_tus_ipucu(pb, r, y.en);
  s.w1 = {s.w0.x + y.en, ImGui::GetItemRectMax().y + 6};
  bolucu.SetCurrentChannel(pb, 0);
  gorunumler::golge(pb, s.w0, s.w1, 14, {0, 14}, 40, Renk{0, 0, 0, static_cast<std::uint8_t>(r.koyu ? 150 : 34)});
  pb->AddRectFilled(s.w0, s.w1, r.yuzey.imgui(), 14);
  tema::kenar_ciz(pb, s.w0, s.w1, r.kenar, 14);
  bolucu.Merge(pb);
  ImGui::End();
  ImGui::PopStyleVar(4);
  return s;
}

// A press of any mouse button outside both the box and its pop-up.
bool disarida_basildi(const KutuYeri& y, const OneriAcilirSonucu& o) {
  bool basis = false;
  for (int b = 0; b < 5; ++b) basis = basis || ImGui::IsMouseClicked(b);
  if (!basis || !ImGui::IsMousePosValid()) return false;
  const ImVec2 p = ImGui::GetIO().MousePos;
  const auto icinde = [&](ImVec2 a0, ImVec2 a1) { return p.x >= a0.x && p.x < a1.x && p.y >= a0.y && p.y < a1.y; };
  return !icinde(o.w0, o.w1) && !icinde(y.r0, y.r1);
}

}  // namespace

void kutu(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  const std::vector<Oneri> liste = kutu_onerileri(a);
  const bool acik = !liste.empty() && a.oneri_acik;
  const bool odak = ImGui::GetActiveID() == ImGui::GetID(kutu_etiketi);
  const KutuTuslari t = kutu_tuslari(a, odak && acik, liste.size());
  const KutuYeri y = kutu_yeri();
  const KutuSonucu s = kutu_ciz(a, kit, r, y, t, odak);

  if (s.degisti) {
    a.oneri_acik = true;
    a.oneri_secili = 0;
  } else if (s.etkinlesti) {
    a.oneri_acik = true;
  }
  const bool enter = s.birakti && t.enter;
  if (t.esc) a.oneri_acik = false;
  if ((enter || s.dugme) && kutudan_baglan(a, kit, liste, acik, enter, ey)) return;
  if (!acik) return;

  const OneriAcilirSonucu o = oneri_acilir(a, kit, r, liste, y);
  if (o.tiklanan) {
    oneriye_baglan(a, liste[*o.tiklanan], ey);
    a.oneri_acik = false;
    a.hedef.clear();
  }
  if (disarida_basildi(y, o)) a.oneri_acik = false;
}

}  // namespace pelovard::arayuz::baglan
