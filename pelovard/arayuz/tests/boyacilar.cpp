// The shared painters, measured and clicked in the headless harness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/kit/tema.hpp"

using namespace pelovard::arayuz;

namespace {

// Draws the shared painters one frame at a time in the headless harness and checks their sizes,
// colours and reactions to the pointer. A test passes a callback to Basliksiz::kare, which runs it
// as one frame and returns the texts and vertex count that came out. Rectangles captured in one
// frame are what later frames aim the pointer at, so a drawing frame has to come before any click
// or hover. Shapes that return no rectangle are measured by noting the draw list's length,
// painting, and reading the vertices added since.
struct Olcum {
  ImVec2 boyut;
  ImVec2 yazi;  // size of the caption as laid out
};

ImVec2 fark(const tema::Yanit& y) { return {y.sag_alt.x - y.sol_ust.x, y.sag_alt.y - y.sol_ust.y}; }

// Where the letters of a drawn text look centred: halfway between the capitals' top
// and the baseline, as the glyphs land on whole pixels. (The line box also holds the
// descenders and the font's spacing above; centring that box put the letters 2 px low.)
float harf_ortasi(const CizilenYazi& y) {
  // The font comes from the kit, so the tests call this inside a frame.
  ImFont* f = kit().yazilar().al(y.aile, y.boyut);
  const float olcek = y.boyut / f->FontSize;
  const float ust = std::floor(y.konum.y);
  // Y0 and Ascent are both measured from the top of the line, so half their sum is the middle of a
  // capital. At scale 1, a Y0 of 4 and an Ascent of 14 give ust + 9. The font must contain an 'H',
  // because the lookup has no fallback glyph.
  return ust + (f->FindGlyphNoFallback('H')->Y0 * olcek + f->Ascent * olcek) / 2;
}

}  // namespace

TEST(Dugmeler, BoyutlarTablosu) {
  Basliksiz b(Tercih::Koyu);
  struct Satir {
    const char* ad;
    // Building waits until the frame runs, since the colours depend on the kit's theme there.
    std::function<tema::Dugme(const Renkler&)> yap;
    tema::ZenginYazi yazi;
    // A minimum of 0 means the caption and its padding alone decide that dimension.
    float en_az_en, boy;
    // Rows that leave this out get padding; only the link button turns it off, so its rectangle is
    // exactly its text.
    bool pay = true;
  };
  const Satir tablo[] = {
      {"ana kısa", [](const Renkler& r) { return tema::ana_dugme(r, "Tamam"); }, tema::kalin("Tamam", 13.5f), 88, 36},
      {"ana uzun", [](const Renkler& r) { return tema::ana_dugme(r, "Bilgisayarınıza bağlanın"); },
       tema::kalin("Bilgisayarınıza bağlanın", 13.5f), 88, 36},
      {"ikinci", [](const Renkler& r) { return tema::ikinci_dugme(r, "İptal"); }, tema::duz("İptal", 13), 0, 36},
      {"küçük", [](const Renkler& r) { return tema::kucuk_dugme(r, "Kopyala"); }, tema::duz("Kopyala", 12.5f), 0, 28},
      {"noktalı", [](const Renkler& r) { return tema::noktali_dugme(r, false); }, tema::duz("   ", 12), 32, 28},
      {"bağlantı", [](const Renkler& r) { return tema::baglanti_dugmesi(r.baglanti_rengi, "Tümü"); },
       tema::duz("Tümü", 12), 0, 0, false},
  };
  for (const auto& s : tablo) {
    tema::Yanit y;
    const KareSonucu k = b.kare([&](Kit& kit) {
      const Renkler r = Renkler::yap(kit.koyu());
      const ImVec2 t = tema::olc(s.yazi);
      y = s.yap(r).ekle("d");
      const ImVec2 f = fark(y);
      // The padding is the total for both sides. A main button whose caption is 80 wide measures
      // max(88, 104) = 104, while one of 50 stays at the minimum of 88.
      const float pay_x = s.pay ? 24.0f : 0.0f, pay_y = s.pay ? 12.0f : 0.0f;
      EXPECT_FLOAT_EQ(f.x, std::max(s.en_az_en, t.x + pay_x)) << s.ad;
      EXPECT_FLOAT_EQ(f.y, std::max(s.boy, t.y + pay_y)) << s.ad;
    });
    // The caption's letters sit on the button's middle line.
    ASSERT_EQ(k.yazilar.size(), 1u) << s.ad;
    // A second frame is opened only so that harf_ortasi can reach the font; k and y still hold
    // what the first frame drew.
    b.kare([&](Kit&) { EXPECT_NEAR(harf_ortasi(k.yazilar[0]), (y.sol_ust.y + y.sag_alt.y) / 2, 0.5f) << s.ad; });
  }
}

TEST(Dugmeler, TiklamaVeDevreDisi) {
  Basliksiz b;
  bool tik = false, kapali_tik = false;
  tema::Yanit konum, kapali;
  auto ciz = [&](Kit& kit) {
    const Renkler r = Renkler::yap(kit.koyu());
    konum = tema::ana_dugme(r, "Bağlan").ekle("baglan");
    // Accumulated with |=, because a click may span several frames and a later one without a press
    // would otherwise erase the result.
    tik |= konum.tiklandi;
    kapali = tema::ikinci_dugme(r, "Kaydet").etkinlik(false).ekle("kaydet");
    kapali_tik |= kapali.tiklandi;
  };
  // This frame fills in both rectangles; without it the clicks below would aim at 0,0.
  b.kare(ciz);
  b.tikla({(konum.sol_ust.x + konum.sag_alt.x) / 2, (konum.sol_ust.y + konum.sag_alt.y) / 2}, ciz);
  EXPECT_TRUE(tik);
  b.tikla({(kapali.sol_ust.x + kapali.sag_alt.x) / 2, (kapali.sol_ust.y + kapali.sag_alt.y) / 2}, ciz);
  EXPECT_FALSE(kapali_tik);
}

// Outside text is shown literally: no printf format, no "##" label rules, and the
// widget id comes from the caller's key, so equal captions stay apart.
TEST(Dugmeler, DisMetinBicimDegilKimlikDegil) {
  Basliksiz b;
  const std::string tuhaf = "%s%n%d ##gizli ###kimlik %%";
  int birinci = 0, ikinci = 0;
  tema::Yanit y1, y2;
  KareSonucu son;
  auto ciz = [&](Kit& kit) {
    const Renkler r = Renkler::yap(kit.koyu());
    y1 = tema::kucuk_dugme(r, tuhaf).ekle("bir");
    birinci += y1.tiklandi;
    y2 = tema::kucuk_dugme(r, tuhaf).ekle("iki");
    ikinci += y2.tiklandi;
    tema::yaz(tema::duz(tuhaf, 13.5f), r.yazi);
    // The caption is measured whole, so cutting it at "##" would make the button narrower than
    // this.
    EXPECT_FLOAT_EQ(fark(y1).x, tema::olc(tema::duz(tuhaf, 12.5f)).x + 24);
  };
  son = b.kare(ciz);
  int gorulen = 0;
  // Exact equality counts only unchanged text: two buttons plus the plain line make three.
  for (const auto& y : son.yazilar) gorulen += y.metin == tuhaf;
  EXPECT_EQ(gorulen, 3);
  // Pressing the second of two identical captions shows that the key tells them apart; the
  // counters would also reveal one press reported twice.
  b.tikla({(y2.sol_ust.x + y2.sag_alt.x) / 2, (y2.sol_ust.y + y2.sag_alt.y) / 2}, ciz);
  EXPECT_EQ(birinci, 0);
  EXPECT_EQ(ikinci, 1);
}

TEST(Dugmeler, AnaDugmeninKenariDurumaGore) {
  for (bool koyu : {false, true}) {
    const Renkler r = Renkler::yap(koyu);
    Basliksiz b(koyu ? Tercih::Koyu : Tercih::Acik);
    b.kare([&](Kit&) {
      const tema::Dugme a = tema::ana_dugme(r, "Bağlan");
      EXPECT_EQ(a.kenarlar[0], r.kenar);
      // The same 0.6 blend that uzerinde_kenar returns, so a hovered button and other hovered
      // items share one edge colour.
      EXPECT_EQ(a.kenarlar[1], r.vurgu.carp(0.6f));
      EXPECT_EQ(a.kenarlar[2], koyu ? beyaz : siyah);
      EXPECT_EQ(a.dolgu, r.vurgu);
      EXPECT_EQ(a.yazi_rengi, beyaz);
      const tema::Dugme i = tema::ikinci_dugme(r, "İptal");
      EXPECT_EQ(i.kenar, tema::Dugme::Kenar::Sabit);  // hovering changes nothing
      EXPECT_EQ(i.dolgu, r.yuzey);
      // No fill at all is different from a transparent colour: dolgu is an empty optional until
      // the flag is true.
      EXPECT_FALSE(tema::noktali_dugme(r, false).dolgu.has_value());
      EXPECT_EQ(tema::noktali_dugme(r, true).dolgu, r.yuzey);
    });
  }
}

TEST(Cip, BoyutRenkVeYaziKonumu) {
  Basliksiz b(Tercih::Koyu);
  const Renkler r = Renkler::yap(true);
  tema::Yanit duz, noktali;
  ImVec2 t;
  auto ciz = [&](Kit&) {
    t = tema::olc(tema::duz("Çevrim içi", 12));
    duz = tema::cip(r, "a", "Çevrim içi", true);
    noktali = tema::cip(r, "b", "Çevrim içi", false, r.yesil);
  };
  const KareSonucu s = b.kare(ciz);
  // The 22 is 11 on each side of the text. With a dot the text starts at 24 and keeps 11 on the
  // right, hence 35: a caption 50 wide gives chips of 72 and 85.
  EXPECT_FLOAT_EQ(fark(duz).x, t.x + 22);
  EXPECT_FLOAT_EQ(fark(duz).y, 26);
  EXPECT_FLOAT_EQ(fark(noktali).x, t.x + 35);
  ASSERT_EQ(s.yazilar.size(), 2u);
  EXPECT_FLOAT_EQ(s.yazilar[0].konum.x, duz.sol_ust.x + 11);
  EXPECT_EQ(s.yazilar[0].renk, r.yuzey.imgui());  // selected: surface-coloured text
  EXPECT_FLOAT_EQ(s.yazilar[1].konum.x, noktali.sol_ust.x + 24);
  EXPECT_EQ(s.yazilar[1].renk, r.yazi2.imgui());
  EXPECT_NEAR(harf_ortasi(s.yazilar[0]), (duz.sol_ust.y + duz.sag_alt.y) / 2, 0.5f);
  EXPECT_NEAR(harf_ortasi(s.yazilar[1]), (noktali.sol_ust.y + noktali.sag_alt.y) / 2, 0.5f);
  // The pointer becomes a hand over a chip.
  b.fare({(noktali.sol_ust.x + noktali.sag_alt.x) / 2, (noktali.sol_ust.y + noktali.sag_alt.y) / 2});
  b.kare(ciz);
  b.kare([&](Kit& kit) {
    ciz(kit);
    // ImGui resets the cursor shape when a frame begins, so it must be read in the same frame,
    // after the chips are drawn.
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  });
}

TEST(Etiket, GenislikVeKoyuGri) {
  Basliksiz b(Tercih::Koyu);
  const Renkler r = Renkler::yap(true);
  float en = 0;
  ImVec2 t;
  const KareSonucu s = b.kare([&](Kit&) {
    t = tema::olc(tema::kalin("Müşteri", 11.5f));
    // The last two arguments are the left edge and the vertical middle, not a top-left corner: the
    // text starts at 116 and its letters centre on 200.
    en = tema::etiket_ciz(ImGui::GetWindowDrawList(), r, "Müşteri", tema::EtiketRengi::Gri, 100, 200);
  });
  EXPECT_FLOAT_EQ(en, t.x + 22);
  ASSERT_EQ(s.yazilar.size(), 1u);
  EXPECT_EQ(s.yazilar[0].aile, Aile::Kalin);
  EXPECT_FLOAT_EQ(s.yazilar[0].konum.x, 116);
  b.kare([&](Kit&) { EXPECT_NEAR(harf_ortasi(s.yazilar[0]), 200, 0.5f); });
  EXPECT_EQ(s.yazilar[0].renk, IM_COL32(0xB4, 0xBB, 0xCA, 255));
  EXPECT_EQ(tema::etiket_renkleri(tema::EtiketRengi::Gri, true).dolgu, Renk::opak(0x1B2029));
  EXPECT_EQ(tema::etiket_renkleri(tema::EtiketRengi::Mavi, false).yazi, Renk::opak(0x1F4FD1));
  EXPECT_EQ(tema::etiket_renkleri(tema::EtiketRengi::Mor, true).dolgu, Renk::opak(0x261C40));
}

TEST(Simge, CizgiEniVeCizim) {
  // The width is 1.5 times size/16, with that ratio held at 0.9 or more: 8 gives 1.5 * 0.9 = 1.35,
  // and 32 gives 1.5 * 2 = 3.
  EXPECT_FLOAT_EQ(tema::simge_cizgi_eni(8), 1.35f);  // the 0.9 floor, not 0.75
  EXPECT_FLOAT_EQ(tema::simge_cizgi_eni(16), 1.5f);
  EXPECT_FLOAT_EQ(tema::simge_cizgi_eni(32), 3.0f);
  Basliksiz b;
  for (auto tur : {tema::Simge::Yildiz, tema::Simge::YildizCizgi, tema::Simge::Saat, tema::Simge::Arama,
                   tema::Simge::UcNokta}) {
    // An empty frame sets the baseline, so vertices the harness's own window produces are not
    // credited to the icon.
    const int bos = b.kare([](Kit&) {}).kose;
    const int dolu = b.kare([&](Kit&) { tema::simge(ImGui::GetWindowDrawList(), tur, siyah, 50, 50, 15); }).kose;
    EXPECT_GT(dolu, bos) << static_cast<int>(tur);
  }
}

namespace {
// The vertices a painter added to a draw list after `bas`.
struct Eklenen {
  // The bounds start inside out so that the first vertex replaces them. If nothing was added they
  // stay that way, so check that renkler is not empty before trusting them.
  ImVec2 en_az{1e9f, 1e9f}, en_cok{-1e9f, -1e9f};
  std::vector<ImU32> renkler;
};
Eklenen eklenen(const ImDrawList* l, int bas) {
  Eklenen e;
  // `bas` is an index rather than a pointer because the buffer may move as it grows while
  // painting.
  for (int i = bas; i < l->VtxBuffer.Size; ++i) {
    const ImDrawVert& v = l->VtxBuffer[i];
    e.en_az = {std::min(e.en_az.x, v.pos.x), std::min(e.en_az.y, v.pos.y)};
    e.en_cok = {std::max(e.en_cok.x, v.pos.x), std::max(e.en_cok.y, v.pos.y)};
    if (std::find(e.renkler.begin(), e.renkler.end(), v.col) == e.renkler.end()) e.renkler.push_back(v.col);
  }
  return e;
}
}  // namespace

TEST(Gorseller, GolgeKenarlarVeBaglanti) {
  Basliksiz b;
  for (const bool koyu : {false, true}) {
    const Renkler r = Renkler::yap(koyu);
    const tema::Golge g = tema::golge(r);
    EXPECT_EQ(g.renk, (Renk{0, 0, 0, static_cast<std::uint8_t>(koyu ? 140 : 40)}));
    EXPECT_EQ(g.kayma.y, 8);
    EXPECT_EQ(g.bulaniklik, 24);
    EXPECT_EQ(tema::uzerinde_kenar(r), r.vurgu.carp(0.6f));
    EXPECT_EQ(tema::secim_kenari(r), r.vurgu);
    EXPECT_EQ(tema::kopru_rengi(r), r.vurgu);
    b.kare([&](Kit&) {
      ImDrawList* l = ImGui::GetWindowDrawList();
      const int bas = l->VtxBuffer.Size;
      tema::golge_ciz(l, r, {100, 100}, {300, 200}, 7);
      const Eklenen e = eklenen(l, bas);
      // Offset 8 down, spread over 24 around the edge, beyond the window's clip.
      EXPECT_NEAR(e.en_az.x, 100 - 12, 1.6f);
      // The rectangle moves down 8, to y 108..208, then grows by 12, half of the 24 blur, on every
      // side: x 88..312 and y 96..220. The tolerance leaves room for the anti-aliasing fringe.
      EXPECT_NEAR(e.en_cok.x, 300 + 12, 1.6f);
      EXPECT_NEAR(e.en_az.y, 108 - 12, 1.6f);
      EXPECT_NEAR(e.en_cok.y, 208 + 12, 1.6f);
      std::vector<ImU32> renk = e.renkler;
      std::erase_if(renk, [](ImU32 c) { return (c >> IM_COL32_A_SHIFT & 0xFF) == 0; });  // anti-aliasing fringe
      ASSERT_EQ(renk.size(), 1u);
      // The stacked rings reach the shadow's alpha in the middle.
      const float a = static_cast<float>(renk[0] >> IM_COL32_A_SHIFT & 0xFF) / 255.0f;
      // Eight layers of alpha a cover 1 - (1 - a)^8. In the light theme a layer alpha of 5 out of
      // 255 adds up to about 37, within 3 of the wanted 40; rounding to whole bytes makes the
      // tolerance necessary.
      EXPECT_NEAR(255.0f * (1.0f - std::pow(1.0f - a, 8.0f)), koyu ? 140.0f : 40.0f, 3.0f);
    });
  }
}

// A menu's shadow falls on the window beneath it; a modal dialog casts none.
TEST(Gorseller, AcilirPencereninGolgesiAltindakiPencerede) {
  struct Durum {
    bool modal;
    bool golgeli;
  };
  for (const Durum d : {Durum{false, true}, Durum{true, false}}) {
    Basliksiz b(Tercih::Koyu);
    const Renkler r = Renkler::yap(true);
    ImVec2 ust, alt;
    int bas = 0;
    const ImDrawList* kok = nullptr;
    auto ciz = [&](Kit&) {
      if (!ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
      ImGui::SetNextWindowPos({400, 300});
      ImGui::SetNextWindowSize({160, 120});
      if (d.modal ? ImGui::BeginPopupModal("menu", nullptr, ImGuiWindowFlags_NoTitleBar) : ImGui::BeginPopup("menu")) {
        ImGui::TextUnformatted("öğe");
        ust = ImGui::GetWindowPos();
        alt = {ust.x + ImGui::GetWindowSize().x, ust.y + ImGui::GetWindowSize().y};
        ImGui::EndPopup();
      }
      // Read after EndPopup, when the current window is again the one beneath, so the vertices
      // counted from here belong to it and not to the popup.
      kok = ImGui::GetWindowDrawList();
      bas = kok->VtxBuffer.Size;
      tema::acilir_golgeleri(r);
    };
    // A new popup may stay hidden for its first frame while ImGui sizes it, so the measurement
    // waits until it has settled.
    for (int i = 0; i < 3; ++i) b.kare(ciz);
    b.kare([&](Kit& k) {
      ciz(k);
      const Eklenen e = eklenen(kok, bas);
      EXPECT_EQ(!e.renkler.empty(), d.golgeli) << (d.modal ? "modal" : "menü");
      // With no vertices the bounds are still the starting values, and comparing them would only
      // add noise to the failure above.
      if (!d.golgeli || e.renkler.empty()) return;
      // The bottom edge is the popup's own plus the 8 offset and 12 spread: a menu ending at 420
      // casts down to 440.
      EXPECT_NEAR(e.en_cok.y, alt.y + 8 + 12, 1.6f);
      EXPECT_NEAR(e.en_az.x, ust.x - 12, 1.6f);
    });
  }
}

TEST(Gorseller, OgeKenariUzerindeVeSecili) {
  Basliksiz b;
  const Renkler r = Renkler::yap(false);
  char metin[32] = "";
  ImVec2 orta;
  std::vector<ImU32> son;
  auto ciz = [&](Kit&) {
    ImGui::SetCursorScreenPos({50, 50});
    ImGui::SetNextItemWidth(200);
    ImGui::InputText("##kutu", metin, sizeof metin);
    orta = {(ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
            (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2};
    ImDrawList* l = ImGui::GetWindowDrawList();
    const int bas = l->VtxBuffer.Size;
    // Works on the last submitted item, so no other widget may come between the InputText and this
    // call.
    tema::son_oge_kenari(r);
    son = eklenen(l, bas).renkler;
    std::erase_if(son, [](ImU32 c) { return (c >> IM_COL32_A_SHIFT & 0xFF) == 0; });  // anti-aliasing fringe
  };
  b.kare(ciz);
  EXPECT_TRUE(son.empty());  // idle: ImGui's own border only
  b.fare(orta);
  b.kare(ciz);
  b.kare(ciz);
  EXPECT_EQ(son, std::vector<ImU32>{tema::uzerinde_kenar(r).imgui()});
  // The pointer still rests on the box after the click, so this also shows that the selected edge
  // takes precedence over the hover edge.
  b.tikla(orta, ciz);
  b.kare(ciz);
  EXPECT_EQ(son, std::vector<ImU32>{tema::secim_kenari(r).imgui()});
}

TEST(Gorseller, BaglantiUzerindeAltiCizili) {
  Basliksiz b;
  const Renkler r = Renkler::yap(false);
  tema::Yanit y;
  int kose = 0;
  auto ciz = [&](Kit&) {
    ImDrawList* l = ImGui::GetWindowDrawList();
    const int bas = l->VtxBuffer.Size;
    y = tema::kopru(r, "k", "Şifremi unuttum");
    kose = l->VtxBuffer.Size - bas;
  };
  const KareSonucu s = b.kare(ciz);
  ASSERT_EQ(s.yazilar.size(), 1u);
  EXPECT_EQ(s.yazilar[0].renk, r.vurgu.imgui());
  // The caption's own vertices, kept from the idle frame as the baseline for the underline check.
  const int yalniz_yazi = kose;
  b.fare({(y.sol_ust.x + y.sag_alt.x) / 2, (y.sol_ust.y + y.sag_alt.y) / 2});
  b.kare(ciz);
  b.kare(ciz);
  EXPECT_TRUE(y.uzerinde);
  EXPECT_EQ(kose, yalniz_yazi + 4);  // the underline: one line, four vertices
}
