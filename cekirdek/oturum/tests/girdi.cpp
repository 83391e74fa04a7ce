#include "cekirdek/girdi.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using namespace cekirdek;
using namespace cekirdek::girdi;
using namespace std::chrono_literals;
using G = mesaj::Girdi;

// Writes every posted event as one line of text.
class Kayit final : public GirdiHedefi {
 public:
  explicit Kayit(std::vector<std::string>& olaylar, std::optional<yakalama::EkranBilgisi> ana)
      : olaylar_(olaylar), ana_(std::move(ana)) {}
  std::optional<yakalama::EkranBilgisi> ana_ekran() override { return ana_; }
  void fare_tasi(Nokta p, FareHareketi h, std::uint64_t b) override {
    olaylar_.push_back(fmt::format("tasi {} {} h{} b{:x}", p.x, p.y, static_cast<int>(h), b));
  }
  void fare_tus(std::uint8_t d, bool basili, Nokta p, std::int64_t tik, std::uint64_t b) override {
    olaylar_.push_back(fmt::format("dugme{} {} {} {} tik{} b{:x}", d, basili ? "bas" : "birak", p.x, p.y, tik, b));
  }
  void teker(std::int32_t dikey, std::int32_t yatay) override {
    olaylar_.push_back(fmt::format("teker {} {}", dikey, yatay));
  }
  void tus(std::uint8_t kod, bool basili, std::uint64_t b) override {
    olaylar_.push_back(fmt::format("tus {} {} b{:x}", kod, basili ? "bas" : "birak", b));
  }
  void karakter(std::uint32_t ks) override { olaylar_.push_back(fmt::format("karakter {:x}", ks)); }

 private:
  std::vector<std::string>& olaylar_;
  std::optional<yakalama::EkranBilgisi> ana_;
};

// Reads an instant the test moves by hand.
class ElSaati final : public Saat {
 public:
  explicit ElSaati(const Zaman& t) : t_(t) {}
  Zaman simdi() override { return t_; }
  std::chrono::system_clock::time_point duvar() override { return {}; }
  void uyu(Sure) override {}

 private:
  const Zaman& t_;
};

struct Duzenek {
  std::vector<std::string> olaylar;
  Zaman simdi{std::chrono::seconds(1000)};
  std::optional<Uygulayici> u;

  explicit Duzenek(std::optional<yakalama::EkranBilgisi> ana = yakalama::EkranBilgisi{"Ekran 1", 0, 0, 1440, 900,
                                                                                      true}) {
    u.emplace(std::make_unique<Kayit>(olaylar, std::move(ana)), std::make_shared<ElSaati>(simdi));
  }
  std::vector<std::string> al() { return std::exchange(olaylar, {}); }
};

TEST(GirdiTablo, TaramaKodlari) {
  struct Durum {
    std::uint16_t sc;
    bool genis;
    std::optional<int> kod;
  };
  const Durum durumlar[] = {
      {0x01, false, 9},   {0x01, true, 9},     // Esc either way
      {0x1E, false, 38},  {0x2E, false, 54},   // A, C
      {0x1C, false, 36},  {0x1C, true, 104},   // Enter, keypad Enter
      {0x1D, false, 37},  {0x1D, true, 105},   // the PC Control keys stay Control
      {0x38, false, 64},  {0x38, true, 108},   // Alt, AltGr
      {0x2A, false, 50},  {0x36, false, 62},   // Shifts
      {0x5B, true, 133},  {0x5C, true, 134},   // Windows keys are Super
      {0x5B, false, {}},  {0x5C, false, {}},   //
      {0x37, false, 63},  {0x37, true, {}},    // keypad *, Print Screen
      {0x45, false, {}},  {0x45, true, 77},    // Pause, Num Lock
      {0x46, false, {}},  {0x5D, true, {}},    // Scroll Lock, Menu
      {0x48, false, 80},  {0x48, true, 111},   // keypad 8, Up
      {0x52, true, 118},  {0x53, true, 119},   // Insert, Delete
      {0x35, true, 106},  {0x35, false, 61},   // keypad /, slash
      {0x53, false, 91},  {0x54, false, {}},   //
      {0x56, false, 94},  {0x57, false, 95},   // ISO extra key, F11
      {0x58, false, 96},  {0x59, false, {}},   // F12
      {0x00, false, {}},  {0x0E, true, {}},    //
      {0x11D, false, {}}, {0xFFFF, true, {}},  // nothing above a byte
  };
  for (const auto& d : durumlar) {
    const auto k = tus_kodu(d.sc, d.genis);
    EXPECT_EQ(k ? std::optional<int>(*k) : std::nullopt, d.kod) << std::hex << d.sc << " genis " << d.genis;
  }
}

TEST(GirdiTablo, KarakterKeysym) {
  struct Durum {
    char32_t c;
    std::optional<std::uint32_t> ks;
  };
  const Durum durumlar[] = {
      {U'a', 0x61},         {U'~', 0x7E},          {U' ', 0x20},    {0xE9, 0xE9},    {0x20AC, 0x010020AC},
      {0x011F, 0x0100011F}, {0x1F600, 0x0101F600}, {U'\n', 0xFF0D}, {U'\r', 0xFF0D}, {U'\t', 0xFF09},
      {U'\b', 0xFF08},      {0x7F, 0xFFFF},        {0x01, {}},      {0x85, {}},      {0xD800, {}},
      {0xFFFE, {}},         {0x110000, {}},
  };
  for (const auto& d : durumlar) EXPECT_EQ(karakter_keysym(d.c), d.ks) << std::hex << static_cast<std::uint32_t>(d.c);
}

TEST(Girdi, ImlecAnaEkranaVeSeciliEkranaGore) {
  Duzenek d;
  d.u->uygula(G::FareKonum{65535, 65535});
  d.u->uygula(G::FareKonum{0, 0});
  EXPECT_EQ(d.al(), (std::vector<std::string>{"tasi 1439 899 h0 b0", "tasi 0 0 h0 b0"}));

  d.u->ekran(yakalama::EkranBilgisi{"Ekran 1", -1920, 0, 1920, 1080, false});
  d.u->uygula(G::FareKonum{32768, 0});
  EXPECT_NEAR(d.u->imlec().x, -1920 + 32768.0 * 1919 / 65535, 1e-9);
  EXPECT_EQ(d.u->imlec().y, 0);

  // A display of zero size maps every position onto its origin.
  d.u->ekran(yakalama::EkranBilgisi{"Ekran 2", 5, 7, 0, 0, false});
  d.u->uygula(G::FareKonum{65535, 65535});
  EXPECT_EQ(d.u->imlec(), (Nokta{5, 7}));
}

TEST(Girdi, EkranYoksaImlecOlayiDuser) {
  Duzenek d(std::nullopt);
  d.u->uygula(G::FareKonum{100, 100});
  EXPECT_TRUE(d.al().empty());
}

TEST(Girdi, SurukleyenDugmeHareketeYansir) {
  Duzenek d;
  d.u->uygula(G::FareTus{1, true});
  d.u->uygula(G::FareKonum{0, 0});
  d.u->uygula(G::FareTus{0, true});
  d.u->uygula(G::FareKonum{0, 0});
  d.u->uygula(G::FareTus{0, false});
  d.u->uygula(G::FareTus{1, false});
  d.u->uygula(G::FareTus{9, true});
  d.u->uygula(G::FareKonum{0, 0});
  const auto o = d.al();
  EXPECT_EQ(o[1], "tasi 0 0 h2 b0");
  EXPECT_EQ(o[3], "tasi 0 0 h1 b0");
  EXPECT_EQ(o[6], "dugme2 bas 0 0 tik1 b0");  // any button past right is the third one
  EXPECT_EQ(o[7], "tasi 0 0 h3 b0");
}

TEST(Girdi, TikSayisi) {
  Duzenek d;
  auto bas_birak = [&](std::uint8_t tus) {
    d.u->uygula(G::FareTus{tus, true});
    d.u->uygula(G::FareTus{tus, false});
  };
  bas_birak(0);
  d.simdi += 300ms;
  bas_birak(0);
  d.simdi += 300ms;
  bas_birak(0);
  EXPECT_EQ(d.al(), (std::vector<std::string>{"dugme0 bas 0 0 tik1 b0", "dugme0 birak 0 0 tik1 b0",
                                              "dugme0 bas 0 0 tik2 b0", "dugme0 birak 0 0 tik2 b0",
                                              "dugme0 bas 0 0 tik3 b0", "dugme0 birak 0 0 tik3 b0"}));

  // Another button between two presses restarts the count.
  d.simdi += 100ms;
  bas_birak(1);
  d.simdi += 100ms;
  bas_birak(0);
  auto o = d.al();
  EXPECT_EQ(o[0], "dugme1 bas 0 0 tik1 b0");
  EXPECT_EQ(o[2], "dugme0 bas 0 0 tik1 b0");

  // Too late, or too far: a single click again.
  d.simdi += 600ms;
  bas_birak(0);
  d.simdi += 100ms;
  d.u->uygula(G::FareKonum{static_cast<std::uint16_t>(5 * 65535 / 1439 + 1), 0});  // 5 points right
  bas_birak(0);
  d.simdi += 100ms;
  d.u->uygula(G::FareKonum{static_cast<std::uint16_t>(9 * 65535 / 1439 + 1), 0});  // 4 points further
  bas_birak(0);
  // A clock that went backwards counts as no time passed.
  d.simdi -= 10s;
  bas_birak(0);
  o = d.al();
  EXPECT_EQ(o[0], "dugme0 bas 0 0 tik1 b0");
  EXPECT_NE(o[3].find("tik1"), std::string::npos);
  EXPECT_NE(o[6].find("tik2"), std::string::npos);
  EXPECT_NE(o[8].find("tik3"), std::string::npos);
}

TEST(Girdi, BasisYokkenBirakmaTekTik) {
  Duzenek d;
  d.u->uygula(G::FareTus{0, false});
  EXPECT_EQ(d.al(), (std::vector<std::string>{"dugme0 birak 0 0 tik1 b0"}));
}

TEST(Girdi, TekerOlcegi) {
  struct Durum {
    std::vector<G::Teker> olaylar;
    std::vector<std::string> beklenen;
  };
  const Durum durumlar[] = {
      {{{0, 120}}, {"teker 1 0"}},                      // one line up
      {{{0, -360}}, {"teker -3 0"}},                    // three lines down
      {{{-120, 0}}, {"teker 0 -1"}},                    // one line to the right
      {{{0, 2}}, {}},                                   // less than a pixel
      {{{0, 60}, {0, 60}}, {"teker 1 0"}},              // half lines add up
      {{{0, -7}, {0, -7}, {0, -7}}, {}},                // -2 pixels each, 6 in all
      {{{0, 60}, {0, -60}, {0, -60}}, {"teker -1 0"}},  // a turn drops the remainder
      {{{0, 32767}}, {"teker 273 0"}},                  //
      {{{0, -32768}, {0, -32768}}, {"teker -273 0", "teker -273 0"}},
  };
  for (const auto& d : durumlar) {
    Duzenek z;
    for (const auto& t : d.olaylar) z.u->uygula(t);
    EXPECT_EQ(z.al(), d.beklenen) << d.olaylar.front().dy;
  }
}

TEST(Girdi, DegistiriciBayraklari) {
  Duzenek d;
  d.u->uygula(G::Tus{0x1D, false, true});  // left Ctrl
  d.u->uygula(G::Tus{0x2E, false, true});  // C
  d.u->uygula(G::Tus{0x2E, false, false});
  d.u->uygula(G::Tus{0x1D, false, false});
  d.u->uygula(G::Tus{0x2E, false, true});
  EXPECT_EQ(d.al(), (std::vector<std::string>{"tus 37 bas b4", "tus 54 bas b4", "tus 54 birak b4", "tus 37 birak b0",
                                              "tus 54 bas b0"}));

  // Left and right share one bit: releasing either clears it. Caps Lock owns none.
  d.u->uygula(G::Tus{0x2A, false, true});
  d.u->uygula(G::Tus{0x36, false, true});
  d.u->uygula(G::Tus{0x36, false, false});
  d.u->uygula(G::Tus{0x3A, false, true});
  EXPECT_EQ(d.u->bayraklar(), 0u);
  d.u->uygula(G::Tus{0x38, true, true});  // AltGr
  d.u->uygula(G::Tus{0x5C, true, true});  // right Windows
  EXPECT_EQ(d.u->bayraklar(), bayrak_alt | bayrak_super);

  // Keys without a mapping post nothing.
  d.al();
  d.u->uygula(G::Tus{0x37, true, true});
  d.u->uygula(G::Tus{0x5D, true, true});
  EXPECT_TRUE(d.al().empty());
}

TEST(Girdi, Karakterler) {
  Duzenek d;
  d.u->uygula(G::Karakter{0x20AC});
  d.u->uygula(G::Karakter{0x1F600});
  d.u->uygula(G::Karakter{0x07});
  EXPECT_EQ(d.al(), (std::vector<std::string>{"karakter 10020ac", "karakter 101f600"}));
}

// Whatever the viewer left pressed is released when the applier goes, so a dropped
// session cannot leave a key or button stuck on the host.
// A character typed while the viewer holds Ctrl and Alt is no shortcut: the held
// modifiers are lifted around it and pressed again, flags following.
TEST(Girdi, KarakterDegistiricisizYazilir) {
  Duzenek d;
  d.u->uygula(G::Tus{0x1D, false, true});  // left Control
  d.u->uygula(G::Tus{0x38, false, true});  // left Alt
  d.u->uygula(G::Tus{0x1E, false, true});  // A stays down: not a modifier
  d.al();
  d.u->uygula(G::Karakter{U'ş'});
  EXPECT_EQ(d.al(), (std::vector<std::string>{"tus 37 birak b8", "tus 64 birak b0", "karakter 100015f",
                                               "tus 37 bas b4", "tus 64 bas bc"}));
  // Without a held modifier nothing but the character is posted.
  Duzenek bos;
  bos.u->uygula(G::Karakter{U'a'});
  EXPECT_EQ(bos.al(), std::vector<std::string>{"karakter 61"});
}

TEST(Girdi, BirakilinceBasiliKalanlarSalinir) {
  std::vector<std::string> olaylar;
  {
    Uygulayici u(std::make_unique<Kayit>(olaylar, yakalama::EkranBilgisi{"Ekran 1", 0, 0, 100, 100, true}));
    u.uygula(G::Tus{0x1D, false, true});
    u.uygula(G::Tus{0x1E, false, true});
    u.uygula(G::Tus{0x1E, false, false});
    u.uygula(G::Tus{0x48, true, true});
    u.uygula(G::FareTus{0, true});
    u.uygula(G::FareTus{2, true});
    olaylar.clear();
  }
  EXPECT_EQ(olaylar, (std::vector<std::string>{"dugme0 birak 0 0 tik1 b4", "dugme2 birak 0 0 tik1 b4",
                                               "tus 37 birak b0", "tus 111 birak b0"}));

  // An explicit release empties the state, so dropping afterwards posts nothing more.
  olaylar.clear();
  {
    Uygulayici u(std::make_unique<Kayit>(olaylar, std::nullopt));
    u.uygula(G::Tus{0x2A, false, true});
    u.hepsini_birak();
    EXPECT_EQ(u.bayraklar(), 0u);
  }
  EXPECT_EQ(olaylar, (std::vector<std::string>{"tus 50 bas b1", "tus 50 birak b0"}));
}

}  // namespace
