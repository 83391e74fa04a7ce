// The probe's input scripts: which script a --betik value selects, how many events
// each sends, the click a --tikla value gives, and what is typed.
#include <gtest/gtest.h>

#include "cekirdek/asenkron.hpp"
#include "goruntuleyici/betik.hpp"

namespace {

using namespace pelovard;
using namespace pelovard::goruntuleyici;
using cekirdek::mesaj::Girdi;
using G = cekirdek::mesaj::GirdiTurleri;

// Steps that hold no Girdi are dropped, so the sizes and positions checked below count input
// events, not script steps.
std::vector<Girdi> olaylar(const std::vector<goruntuleyici::betik::Adim>& a) {
  std::vector<Girdi> o;
  for (const auto& s : a) {
    if (const auto* g = std::get_if<Girdi>(&s)) o.push_back(*g);
  }
  return o;
}

// Only Karakter events add text. Key and mouse events leave no trace, so strings typed separately
// run together without a separator.
std::u32string yazilan(const std::vector<Girdi>& o) {
  std::u32string s;
  for (const auto& g : o) {
    if (const auto* k = std::get_if<G::Karakter>(&g)) s += k->karakter;
  }
  return s;
}

TEST(Betik, SeciminVeOlaySayilari) {
  struct Durum {
    std::optional<std::string_view> ad;
    Argumanlar args;
    std::size_t olay;
    std::size_t kapanis;
  };
  const Argumanlar tikla = {"sina", "h", "--tikla", "0.5,0.5"};
  // Names match exactly: a different case, a trailing space or an unknown name gives the same 88
  // events as no name, while "yok" gives none. The click adds seven events to "hiz" (45 + 7 = 52)
  // and nothing to "yok" or the default script.
  const Durum durumlar[] = {
      {std::nullopt, {}, 88, 0},         {"calistir", {}, 47, 2},          {"Calistir", {}, 88, 0},
      {"yetki ", {}, 88, 0},             {"notepad", {}, 88, 0},           {"yok", {}, 0, 0},
      {"hiz", {}, 45, 0},                {"hiz", tikla, 52, 0},            {"yok", tikla, 0, 0},
      {std::nullopt, tikla, 88, 0},
  };
  for (const auto& d : durumlar) {
    // The brackets keep a missing name apart from the script called "yok" in a failure message.
    SCOPED_TRACE(std::string(d.ad.value_or("(yok)")));
    EXPECT_EQ(olaylar(goruntuleyici::betik::adimlar(d.ad, d.args)).size(), d.olay);
    EXPECT_EQ(olaylar(goruntuleyici::betik::kapanis_adimlari(d.ad)).size(), d.kapanis);
  }
}

TEST(Betik, TiklamaDegeri) {
  using C = std::optional<std::pair<std::uint16_t, std::uint16_t>>;
  // Each fraction is clamped to 0..1, scaled by 65535 and truncated: 0.5 gives 32767.5, so 32767,
  // and 2 gives 65535. NaN becomes 0. One leading plus and an exponent are accepted; a space, a
  // missing half or a third value rejects the whole text.
  const std::pair<std::string_view, C> durumlar[] = {
      {"0.5,0.5", C({32767, 32767})}, {"2,-1", C({65535, 0})},   {"1,1", C({65535, 65535})},
      {"0,0", C({0, 0})},             {"+0.25,1e0", C({16383, 65535})}, {"nan,inf", C({0, 65535})},
      {"0.5", std::nullopt},          {",", std::nullopt},       {"0.5,x", std::nullopt},
      {" 0.5,0.5", std::nullopt},     {"0.5, 0.5", std::nullopt}, {"0.25,0.75,9", std::nullopt},
      {"++1,1", std::nullopt},
  };
  for (const auto& [deger, beklenen] : durumlar) EXPECT_EQ(goruntuleyici::betik::tikla_coz(deger), beklenen) << deger;
}

// The click comes first, at the converted place, then Ctrl+End; the two typed lines
// follow with or without it.
TEST(Betik, HizBetigiTiklarVeIkiSatirYazar) {
  const auto o = olaylar(goruntuleyici::betik::adimlar("hiz", {"sina", "h", "--tikla", "0.5,0.5"}));
  // Fatal on purpose, because the indexing below needs these elements to exist.
  ASSERT_EQ(o.size(), 52u);
  EXPECT_EQ(o[0], Girdi(G::FareKonum{32767, 32767}));
  EXPECT_EQ(o[1], Girdi(G::FareTus{0, true}));
  EXPECT_EQ(o[2], Girdi(G::FareTus{0, false}));
  EXPECT_EQ(o[3], Girdi(G::Tus{0x1D, false, true}));
  EXPECT_EQ(o[4], Girdi(G::Tus{0x4F, true, true}));
  EXPECT_EQ(yazilan(o), U"arasiz: Pelo Vard tusyavas: Pelo Vard tus");
  // An unreadable click value is no error: the click and its keys are left out and the script
  // opens with its own first key.
  const auto tiksiz = olaylar(goruntuleyici::betik::adimlar("hiz", {"sina", "h", "--tikla", "0.5,x"}));
  EXPECT_EQ(tiksiz.front(), Girdi(G::Tus{0x1C, false, true}));
}

TEST(Betik, TurkceHarflerTekKarakterOlarakGider) {
  const auto o = olaylar(goruntuleyici::betik::adimlar("calistir", {}));
  EXPECT_EQ(yazilan(o), U"Pelo Vard: \u0130\u0131\u011E\u011F\u015E\u015F\u00C7\u00E7\u00D6\u00F6\u00DC\u00FC @ \\ \u20AC ~ ABC def XYZ");
  const auto v = olaylar(goruntuleyici::betik::adimlar(std::nullopt, {}));
  // Three typed pieces joined, the last ending in "tus: "; anything sent as Tus events would not
  // show here.
  EXPECT_EQ(yazilan(v), U"notepadPelo Vard karakter: \u0130\u0131\u011E\u011F\u015E\u015F\u00C7\u00E7\u00D6\u00F6\u00DC\u00FC @ \\ \u20AC ~Pelo Vard tus: ");
}

// A session that went away makes the next send fail, and the script stops there.
TEST(Betik, OturumGidinceBetikDurur) {
  cekirdek::asenkron::Calisma c(2);
  auto [g, a] = cekirdek::asenkron::kanal<Girdi>(512);
  // The optional lets the receiver be destroyed while the sender lives on. The 512 places exceed
  // the script's 47 events, so a full queue cannot be what stops it.
  std::optional<cekirdek::asenkron::Alici<Girdi>> alici(std::move(a));
  alici.reset();
  const auto r = c.calistir(goruntuleyici::betik::betik_oynat("calistir", {}, g));
  EXPECT_FALSE(r);
}

}  // namespace
