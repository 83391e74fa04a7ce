// The quick-support window's frame: one centred column on a fixed dark-blue ground
// (the company's branding does not follow the system theme).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "arayuz/kit/tema.hpp"
#include "arayuz/pencereler/pencereler.hpp"
#include "gorsel/png.hpp"
#include "hizli/pencere.hpp"
#include "host/onay.hpp"
#include "temel/satir.hpp"

namespace pelovard::hizli {

namespace {

using arayuz::Aile;
using arayuz::Renk;
using arayuz::tema::ZenginYazi;
namespace tema = arayuz::tema;

constexpr Renk zemin = Renk::opak(0x0E1636);
constexpr Renk kart = Renk::opak(0x16204A);
constexpr Renk ikincil = Renk::opak(0x98A2C3);
constexpr Renk hazir = Renk::opak(0x3DD68C);
constexpr Renk uyari = Renk::opak(0xF2C24B);
constexpr Renk sifre_rengi = Renk::opak(0x9DB4FF);
constexpr Renk izin_rengi = Renk::opak(0x129E63);
constexpr Renk kes_rengi = Renk::opak(0xC9281C);
constexpr Renk reddet_yazisi = Renk::opak(0xE6EAF5);
constexpr Renk beyaz = arayuz::beyaz;

constexpr float kenar_payi = 24;
constexpr float satir_arasi = 3;  // between two items of the column
constexpr float kart_payi = 14;

ZenginYazi mono(std::string_view metin, float boyut) {
  return {metin, Aile::Mono, boyut};
}

// The text in lines no wider than `en`, broken between words (inside a word only when
// the word alone is too wide).
std::vector<std::string> satirlar(const ZenginYazi& y, float en) {
  std::vector<std::string> sonuc;
  ImFont* f = arayuz::kit().yazilar().al(y.aile, y.boyut);
  // ImGui measures glyphs at the font's own size, so the wrap needs the ratio of the wanted size
  // to it.
  const float olcek = y.boyut / f->FontSize;
  const char* p = y.metin.data();
  const char* son = p + y.metin.size();
  while (p < son) {
    const char* kes = f->CalcWordWrapPositionA(olcek, p, son, en);
    if (kes == p) ++kes;  // always progress
    // Keep whole UTF-8 sequences together.
    while (kes < son && (static_cast<unsigned char>(*kes) & 0xC0) == 0x80) ++kes;
    std::string_view satir(p, static_cast<std::size_t>(kes - p));
    while (!satir.empty() && satir.back() == ' ') satir.remove_suffix(1);
    sonuc.emplace_back(satir);
    p = kes;
    while (p < son && *p == ' ') ++p;
  }
  // Empty text still gives one, empty, line, so the result is never an empty list.
  if (sonuc.empty()) sonuc.emplace_back();
  return sonuc;
}

// Text centred on `orta` from the top `y`, wrapped to `en`; `y` moves below it.
void ortali(const ZenginYazi& y, Renk renk, float orta, float en, float& ust) {
  ImDrawList* boya = ImGui::GetWindowDrawList();
  for (const auto& s : satirlar(y, en)) {
    const ZenginYazi parca{s, y.aile, y.boyut};
    // Each line is measured and centred by itself; rounding its left edge keeps the glyphs on
    // whole pixels.
    const ImVec2 b = tema::olc(parca);
    tema::yazi_boya(boya, parca, {std::round(orta - b.x / 2), ust}, renk);
    ust += b.y;
  }
  ust += satir_arasi;
}

arayuz::tema::Dugme dugme(ZenginYazi yazi, Renk yazi_rengi, Renk dolgu, std::optional<Renk> kenar, float en) {
  arayuz::tema::Dugme d{yazi, yazi_rengi, dolgu,
                        kenar ? arayuz::tema::Dugme::Kenar::Sabit : arayuz::tema::Dugme::Kenar::Yok, 9};
  if (kenar) d.kenarlar = {*kenar, *kenar, *kenar};
  // The cards advance by a literal 40 for their button row, so this height and theirs have to
  // change together.
  d.en_az = {en, 40};
  d.sabit_en = en;
  d.pay = {0, 0};
  return d;
}

bool tus(ImGuiKey k) {
  // The false turns key repeat off: a key held down counts once, in the frame it goes down.
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false);
}

}  // namespace

// Empties the channel without blocking, in arrival order, before the frame chooses what to show.
// The newest request takes the card. A withdrawal clears it only when the ids match, so a late
// withdrawal of request 4 leaves the card of request 5 standing.
void Pencere::mesajlari_al() {
  for (;;) {
    auto m = mesajlar.dene_al();
    if (!m) return;
    if (auto* i = std::get_if<Mesaj::OnayIstegi>(&m->icerik)) {
      bekleyen_onay = BekleyenOnay{i->id, std::move(i->metin)};
    } else if (auto* g = std::get_if<Mesaj::OnayGeriAlindi>(&m->icerik)) {
      if (bekleyen_onay && bekleyen_onay->id == g->id) bekleyen_onay.reset();
    }
  }
}

void Pencere::kare(arayuz::Kit& kit) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("hizli", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  // Begin has already read both values; popping them here keeps the zero padding and border from
  // reaching anything drawn inside.
  ImGui::PopStyleVar(2);
  ui(kit);
  ImGui::End();
}

// Lays the column out from top to bottom: `y` is the top of the next item, and `ortali` and the
// cards move it on. Below the branding exactly one state is drawn, chosen in this order: no host,
// a pending approval, nobody connected, a connected viewer.
void Pencere::ui(arayuz::Kit& kit) {
  mesajlari_al();
  if (goruntu_yolu) {
    // A screenshot run must reach frame 40 without any input, so it keeps asking for the next
    // frame. The flag lets the picture be requested only once.
    kit.yeniden_ciz(0);
    if (kit.kare_no() == 40 && !goruntu_istendi_) {
      goruntu_istendi_ = true;
      kit.komut(arayuz::EkranGoruntusu{[yol = *goruntu_yolu](const gorsel::Resim& r) {
        (void)gorsel::png_yaz(yol, r);  // a file that cannot be written still ends the run
        // _Exit runs no destructors and no exit handlers, so buffered output is flushed by hand
        // first.
        std::fflush(nullptr);
        std::_Exit(0);
      }});
    }
  }
  if (bekleyen_onay) kit.komut(arayuz::Dikkat{true});
  kit.yeniden_ciz(1.0);

  const ImVec2 p0 = ImGui::GetWindowPos();
  const ImVec2 boyut = ImGui::GetWindowSize();
  ImDrawList* boya = ImGui::GetWindowDrawList();
  boya->AddRectFilled(p0, {p0.x + boyut.x, p0.y + boyut.y}, zemin.imgui());

  const float sol = p0.x + kenar_payi;
  // The lower bound keeps the wrapping width positive in a very narrow window; a window 400 wide
  // leaves 352.
  const float en = std::max(1.0f, boyut.x - 2 * kenar_payi);
  const float orta = sol + en / 2;
  const float alt_kenar = p0.y + boyut.y - kenar_payi;
  float y = p0.y + kenar_payi + 8;

  // The logo box: the picture fitted into 72 × 72, or the name's first letter.
  const ImVec2 k0{std::round(orta - 44), y};
  const ImVec2 k1{k0.x + 88, k0.y + 88};
  boya->AddRectFilled(k0, k1, beyaz.imgui(), 18);
  // The cleaned name serves both the heading and the initial letter, so the two agree. With
  // neither a logo nor a letter the white box stays empty.
  const std::string ad = gorunur_metin(bilgi.ad);
  if (logo_dokusu && bilgi.logo) {
    const Boyut b = logo_boyutu(bilgi.logo->en, bilgi.logo->boy);
    // Centres the picture in the 88 × 88 box: a 300 × 100 logo is drawn 72 × 24, so it starts 8
    // from the left and 32 from the top.
    const ImVec2 l0{k0.x + (88 - b.en) / 2, k0.y + (88 - b.boy) / 2};
    boya->AddImage(*logo_dokusu, l0, {l0.x + b.en, l0.y + b.boy});
  } else if (const std::string harf = bas_harf(ad); !harf.empty()) {
    const auto h = tema::kalin(harf, 38);
    const ImVec2 b = tema::olc(h);
    tema::yazi_boya(boya, h, {std::round(orta - b.x / 2), tema::orta_ust(h, k0.y + 44)}, zemin);
  }
  y += 88 + 14;
  ortali(tema::kalin(ad, 20), beyaz, orta, en, y);
  if (bilgi.metin) {
    y += 4;
    ortali(tema::duz(gorunur_metin(*bilgi.metin), 13), ikincil, orta, en, y);
  }
  y += 22;

  // Without a host there is no number, status or viewer to show; the frame ends here, before the
  // two bottom lines.
  if (!host) {
    klavye_odagi_ = -1;
    ortali(tema::duz(host_hatasi ? gorunur_metin(*host_hatasi) : std::string("Başlatılamadı"), 13), uyari, orta, en, y);
    return;
  }

  // The background tasks may change these cells at any moment, so each is read once and the whole
  // frame works from that copy. A missing number cell falls back to the number the host was
  // started with, the other two to an empty state.
  const std::uint32_t numara = host->numara_hucresi ? host->numara_hucresi->load() : host->numara;
  const host::BagliIzleyici bagli = host->bagli ? host->bagli->oku() : host::BagliIzleyici{};
  const host::SunucuDurumu sunucu = host->sunucu_durumu ? host->sunucu_durumu->oku() : host::SunucuDurumu{};

  // A request comes before the connected card, so a prompt is visible even while somebody is
  // connected.
  if (bekleyen_onay) {
    onay_karti(kit, sol, en, y);
  } else if (!bagli) {
    klavye_odagi_ = -1;
    // No card uses the key {0, 0}, so the next one counts as new even if it is the same kind as
    // the last.
    odak_anahtari_ = {};
    ortali(tema::duz("Numaranız", 12.5f), ikincil, orta, en, y);
    ortali(mono(numara_metni(numara), 32), beyaz, orta, en, y);
    if (!bilgi.yalniz_firma) {
      y += 8;
      ortali(tema::duz("Şifre", 12.5f), ikincil, orta, en, y);
      const std::string sifre = host->gecici_sifre ? host->gecici_sifre->oku() : std::string();
      ortali(mono(sifre, 22), sifre_rengi, orta, en, y);
    }
    y += 16;
    std::string durum = "İnternet bağlantısı yok";
    Renk renk = uyari;
    // Three cases: a state whose flag is true means ready, one whose flag is false shows its own
    // text, and no state at all keeps the "no connection" default.
    if (sunucu && sunucu->first) {
      durum = "Hazır · numaranızı destek ekibine söyleyin";
      renk = hazir;
    } else if (sunucu) {
      durum = gorunur_metin(sunucu->second);
    }
    ortali(tema::duz(fmt::format("● {}", durum), 13), renk, orta, en, y);
  } else {
    bagli_karti(kit, arayuz::pencereler::istek_metni(bagli->first, bagli->second), sol, en, y);
  }

  // The two fixed lines, laid out upwards from the bottom edge.
  float alt = alt_kenar;
  for (std::string_view s : {"Pencereyi kapatınca bağlantı biter", "Pelo Vard ile · uçtan uca şifreli"}) {
    const auto t = tema::duz(s, 11.5f);
    const ImVec2 b = tema::olc(t);
    alt -= b.y;
    tema::yazi_boya(boya, t, {std::round(orta - b.x / 2), alt}, ikincil);
    alt -= satir_arasi;
  }
}

// Tab (Shift+Tab backwards) moves the keyboard focus among the card's buttons; Enter
// or Space presses the focused one. No button has the focus when a card appears.
int Pencere::klavye(std::pair<int, std::uint64_t> anahtar, int dugme_sayisi) {
  // The approval card's key holds the request's id, so a request that replaces the one on screen
  // drops the focus, and an Enter meant for the old one does not answer the new.
  if (anahtar != odak_anahtari_) {
    odak_anahtari_ = anahtar;
    klavye_odagi_ = -1;
  }
  const ImGuiIO& io = ImGui::GetIO();
  if (tus(ImGuiKey_Tab)) {
    // Adding the count less one steps back without going negative. With two buttons Tab goes 0, 1,
    // 0, and Shift+Tab starts at 1; a single button keeps index 0.
    if (klavye_odagi_ < 0)
      klavye_odagi_ = io.KeyShift ? dugme_sayisi - 1 : 0;
    else
      klavye_odagi_ = (klavye_odagi_ + (io.KeyShift ? dugme_sayisi - 1 : 1)) % dugme_sayisi;
    // A frame that moves the focus presses nothing, even if Enter went down in it too.
    return -1;
  }
  if (klavye_odagi_ >= 0 && (tus(ImGuiKey_Enter) || tus(ImGuiKey_KeyPadEnter) || tus(ImGuiKey_Space))) {
    return klavye_odagi_;
  }
  return -1;
}

namespace {
// Drawn 3 pixels outside the button, whose corners are known only once it has been added, so it is
// called after `ekle`.
void odak_cercevesi(const arayuz::tema::Yanit& y) {
  ImGui::GetWindowDrawList()->AddRect({y.sol_ust.x - 3, y.sol_ust.y - 3}, {y.sag_alt.x + 3, y.sag_alt.y + 3},
                                      beyaz.imgui(), 12, 0, 2.0f);
}
}  // namespace

void Pencere::onay_karti(arayuz::Kit&, float sol, float en, float& y) {
  // A copy, because the pending request is cleared below before its id is used for the answer.
  const BekleyenOnay onay = *bekleyen_onay;
  // Runs before the buttons are drawn, so a focus moved by Tab is framed in the same frame. Index
  // 0 allows, 1 refuses.
  const int basilan = klavye({1, onay.id}, 2);
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const float ust = y;
  const float ic_en = en - 2 * kart_payi;
  const float orta = sol + en / 2;
  // The card's ground goes beneath its content, whose height is known only at the end.
  boya->ChannelsSplit(2);
  boya->ChannelsSetCurrent(1);
  y += kart_payi;
  ortali(tema::kalin(gorunur_metin(onay.metin), 16), beyaz, orta, ic_en, y);
  ortali(tema::duz("bilgisayarınıza bağlanmak istiyor", 13), ikincil, orta, ic_en, y);
  y += 12;
  // An inner width of 324 gives two buttons of 157 with 10 between them. The second is placed from
  // the right edge, so what rounding leaves over goes into the gap.
  const float dugme_eni = std::floor((ic_en - 10) / 2);
  const float x0 = sol + kart_payi;
  ImGui::SetCursorScreenPos({x0, y});
  const auto izin = dugme(tema::kalin("İzin ver", 14), beyaz, izin_rengi, std::nullopt, dugme_eni).ekle("izin");
  ImGui::SetCursorScreenPos({x0 + ic_en - dugme_eni, y});
  const auto red = dugme(tema::duz("Reddet", 14), reddet_yazisi, zemin, ikincil, dugme_eni).ekle("reddet");
  if (klavye_odagi_ == 0) odak_cercevesi(izin);
  if (klavye_odagi_ == 1) odak_cercevesi(red);
  y += 40 + kart_payi;
  // The merge puts channel 0 under channel 1, so the ground added last still lies beneath the text
  // and buttons; `y` is now the card's lower edge.
  boya->ChannelsSetCurrent(0);
  boya->AddRectFilled({sol, ust}, {sol + en, y}, kart.imgui(), 18);
  boya->AddRect({sol, ust}, {sol + en, y}, sifre_rengi.imgui(), 18, 0, 1.0f);
  boya->ChannelsMerge();
  y += satir_arasi;

  const bool kabul = izin.tiklandi || basilan == 0;
  if (kabul || red.tiklandi || basilan == 1) {
    // The card goes at once, without waiting for the host. The answer carries the id of the
    // request that was on screen; without a host it goes nowhere.
    bekleyen_onay.reset();
    if (host && host->onay) host->onay->yanit(onay.id, kabul);
  }
}

void Pencere::bagli_karti(arayuz::Kit&, const std::string& izleyici, float sol, float en, float& y) {
  // The key is the same in every frame, so the focus lasts while the card stays. Its one button
  // notifies `kes`, the object handed to the host at its start and also used when the window
  // closes.
  const int basilan = klavye({2, 0}, 1);
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const float ust = y;
  const float ic_en = en - 2 * kart_payi;
  const float orta = sol + en / 2;
  boya->ChannelsSplit(2);
  boya->ChannelsSetCurrent(1);
  y += kart_payi;
  ortali(tema::duz("● Bağlı", 12.5f), hazir, orta, ic_en, y);
  ortali(tema::kalin(izleyici, 16), beyaz, orta, ic_en, y);
  ortali(tema::duz("ekranınızı görüyor ve yönetebiliyor", 13), ikincil, orta, ic_en, y);
  y += 12;
  ImGui::SetCursorScreenPos({sol + kart_payi, y});
  const auto kes_d = dugme(tema::kalin("Bağlantıyı kes", 14), beyaz, kes_rengi, std::nullopt, ic_en).ekle("kes");
  if (klavye_odagi_ == 0) odak_cercevesi(kes_d);
  y += 40 + kart_payi;
  boya->ChannelsSetCurrent(0);
  boya->AddRectFilled({sol, ust}, {sol + en, y}, kart.imgui(), 18);
  boya->ChannelsMerge();
  y += satir_arasi;
  // The card stays until the host says that nobody is connected.
  if (kes_d.tiklandi || basilan == 0) kes->bildir_hepsi();
}

}  // namespace pelovard::hizli
