// gtest before Xlib, whose macros (None, Bool) clash with gtest's names.
#include <gtest/gtest.h>

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fmt/format.h>

#include "destek/surec.hpp"
#include "destek/x11_monitor.hpp"
#include "destek/xvfb.hpp"
#include "platform/x11_girdi.hpp"

namespace {

using namespace std::chrono_literals;
using cekirdek::mesaj::Girdi;

// Generous hang guard for waiting on the server; never a timing assertion.
constexpr auto bekleme = 30s;

// Reads an instant the test moves by hand.
class ElSaati final : public cekirdek::Saat {
 public:
  explicit ElSaati(const cekirdek::Zaman& t) : t_(t) {}
  cekirdek::Zaman simdi() override { return t_; }
  std::chrono::system_clock::time_point duvar() override { return {}; }
  void uyu(cekirdek::Sure) override {}

 private:
  const cekirdek::Zaman& t_;
};

// A window over the whole screen that records what reaches it.
struct Gozlemci {
  platform::x11::Baglanti b;
  Display* d = nullptr;
  Window pencere = 0;

  Gozlemci() {
    auto a = platform::x11::ac();
    if (!a) return;
    b = std::move(*a);
    d = b.get();
    XSetWindowAttributes oz{};
    oz.override_redirect = True;
    oz.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask;
    pencere = XCreateWindow(d, DefaultRootWindow(d), 0, 0, DisplayWidth(d, 0), DisplayHeight(d, 0), 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &oz);
    XMapRaised(d, pencere);
    XEvent o;
    do XWindowEvent(d, pencere, StructureNotifyMask, &o);
    while (o.type != MapNotify);
    XSetInputFocus(d, pencere, RevertToParent, CurrentTime);
    XSync(d, False);
  }

  // Events as text until `adet` have arrived (the hang guard ends it otherwise). A key's
  // symbol is looked up as a client reads it, or with `sunucudan` in the key map the
  // server holds now (a client's cached map may lag one rewrite behind).
  std::vector<std::string> topla(std::size_t adet, bool sunucudan = false) {
    std::vector<std::string> sonuc;
    const auto son = std::chrono::steady_clock::now() + bekleme;
    while (sonuc.size() < adet && std::chrono::steady_clock::now() < son) {
      if (XPending(d) == 0) {
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 100);
        continue;
      }
      XEvent o;
      XNextEvent(d, &o);
      if (o.type == MappingNotify) {
        XRefreshKeyboardMapping(&o.xmapping);
      } else if (o.type == ButtonPress || o.type == ButtonRelease) {
        sonuc.push_back(fmt::format("{} {} {} {}", o.type == ButtonPress ? "bas" : "birak", o.xbutton.button,
                                    o.xbutton.x_root, o.xbutton.y_root));
      } else if (o.type == KeyPress || o.type == KeyRelease) {
        char metin[16];
        KeySym ks = NoSymbol;
        XLookupString(&o.xkey, metin, sizeof metin, &ks, nullptr);
        if (sunucudan) {
          int sutun = 0;
          KeySym* h = XGetKeyboardMapping(d, static_cast<KeyCode>(o.xkey.keycode), 1, &sutun);
          ks = h && sutun > 0 ? h[0] : NoSymbol;
          XFree(h);
        }
        sonuc.push_back(fmt::format("{} {:x}", o.type == KeyPress ? "tus" : "tus_birak", ks));
      }
    }
    return sonuc;
  }

  std::pair<int, int> imlec() {
    const auto i = platform::x11::imlec(d).value_or(platform::x11::Imlec{-1, -1, 0});
    return {i.x, i.y};
  }

  // Waits until the server reports the pointer there.
  bool imlec_bekle(int x, int y) {
    const auto son = std::chrono::steady_clock::now() + bekleme;
    while (std::chrono::steady_clock::now() < son) {
      if (imlec() == std::pair(x, y)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::vector<KeySym> klavye_haritasi() {
    int en_az = 0;
    int en_cok = 0;
    int sutun = 0;
    XDisplayKeycodes(d, &en_az, &en_cok);
    KeySym* h = XGetKeyboardMapping(d, static_cast<KeyCode>(en_az), en_cok - en_az + 1, &sutun);
    std::vector<KeySym> v(h, h + static_cast<std::size_t>(en_cok - en_az + 1) * sutun);
    XFree(h);
    return v;
  }

  // Keys held down and buttons held, as the server sees them.
  std::pair<int, unsigned> basililar() {
    char harita[32];
    XQueryKeymap(d, harita);
    int tus = 0;
    for (char c : harita) tus += __builtin_popcount(static_cast<unsigned char>(c));
    const unsigned m = platform::x11::imlec(d).value_or(platform::x11::Imlec{}).maske;
    return {tus, m & (Button1Mask | Button2Mask | Button3Mask)};
  }
};

class GirdiX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!destek::program_var("Xvfb")) GTEST_SKIP() << "Xvfb yok";
    x_ = std::make_unique<destek::Xvfb>("1280x720x24");
    ASSERT_TRUE(x_->hazir());
    g_ = std::make_unique<Gozlemci>();
    ASSERT_NE(g_->d, nullptr);
    auto u = platform::x11::girdi_uygulayici();
    ASSERT_TRUE(u) << u.error().mesaj;
    u_ = std::move(*u);
  }
  void TearDown() override {
    u_.reset();
    g_.reset();
    x_.reset();
  }

  std::unique_ptr<destek::Xvfb> x_;
  std::unique_ptr<Gozlemci> g_;
  std::unique_ptr<cekirdek::girdi::GirdiUygulayici> u_;
};

TEST_F(GirdiX11, ImlecDugmelerVeTeker) {
  u_->uygula(Girdi::FareKonum{65535, 65535});
  EXPECT_TRUE(g_->imlec_bekle(1279, 719));
  u_->uygula(Girdi::FareKonum{0, 0});
  EXPECT_TRUE(g_->imlec_bekle(0, 0));
  u_->uygula(Girdi::FareKonum{32768, 16384});
  EXPECT_TRUE(g_->imlec_bekle(640, 180));

  for (std::uint8_t d : {0, 1, 2, 7}) {
    u_->uygula(Girdi::FareTus{d, true});
    u_->uygula(Girdi::FareTus{d, false});
  }
  u_->uygula(Girdi::Teker{0, 120});
  u_->uygula(Girdi::Teker{-240, 0});
  u_->uygula(Girdi::Teker{0, -60});
  u_->uygula(Girdi::Teker{0, -60});
  const std::vector<std::string> beklenen = {"bas 1 640 180", "birak 1 640 180", "bas 3 640 180", "birak 3 640 180",
                                             "bas 2 640 180", "birak 2 640 180", "bas 2 640 180", "birak 2 640 180",
                                             "bas 4 640 180", "birak 4 640 180", "bas 7 640 180", "birak 7 640 180",
                                             "bas 7 640 180", "birak 7 640 180", "bas 5 640 180", "birak 5 640 180"};
  EXPECT_EQ(g_->topla(beklenen.size()), beklenen);
}

// A wheel event from the peer worth 266 notches clicks ten times, no more: the
// button press after it arrives as the 21st event.
TEST_F(GirdiX11, TekerOlayiSinirliTiklar) {
  u_->uygula(Girdi::FareKonum{32768, 16384});
  EXPECT_TRUE(g_->imlec_bekle(640, 180));
  u_->uygula(Girdi::Teker{0, -32000});
  u_->uygula(Girdi::FareTus{0, true});
  u_->uygula(Girdi::FareTus{0, false});
  std::vector<std::string> beklenen;
  for (int i = 0; i < 10; ++i) {
    beklenen.push_back("bas 5 640 180");
    beklenen.push_back("birak 5 640 180");
  }
  beklenen.push_back("bas 1 640 180");
  beklenen.push_back("birak 1 640 180");
  EXPECT_EQ(g_->topla(beklenen.size()), beklenen);
}

// A peer flooding distinct characters, one every 10 ms of the clock for two and a half
// seconds: each second lends key codes (rewriting the key map) to its first 50, drops the
// rest rather than typing them late, and still types a character whose key code is lent.
// The window reads each typed character before the next comes: the eight lent key codes
// carry other characters soon after.
TEST_F(GirdiX11, KarakterSelindeHaritaSaniyedeSinirliYazilir) {
  cekirdek::Zaman simdi{std::chrono::seconds(1000)};
  auto h = platform::x11::girdi_hedefi(std::make_shared<ElSaati>(simdi));
  ASSERT_TRUE(h) << h.error().mesaj;
  auto& hedef = **h;
  // A dropped character would come before the next one expected.
  auto yaz = [&](std::uint32_t ks, bool yazilir) {
    hedef.karakter(ks);
    if (!yazilir) return;
    const std::vector<std::string> beklenen = {fmt::format("tus {:x}", ks), fmt::format("tus_birak {:x}", ks)};
    EXPECT_EQ(g_->topla(2, true), beklenen);
  };
  // Ideographs: no key of the layout types them.
  auto ideogram = [](int i) { return 0x1004E00u + static_cast<std::uint32_t>(i); };
  for (int i = 0; i < 250; ++i) {
    SCOPED_TRACE(fmt::format("character {}", i));
    yaz(ideogram(i), i % 100 < 50);
    // The second's last lent character is still lent: typed again without a rewrite.
    if (i % 100 == 99) yaz(ideogram(i - 50), true);
    simdi += 10ms;
  }
  // A character of the layout closes the list.
  yaz(XK_z, true);
}

TEST_F(GirdiX11, ImlecSeciliEkranaVeAnaEkranKokunaGore) {
  // Two monitors, the primary on the right at root x 640.
  ASSERT_TRUE(destek::monitorleri_kur(g_->d, {{0, 0, 640, 480, false}, {640, 0, 640, 720, true}}));

  u_->uygula(Girdi::FareKonum{0, 0});
  EXPECT_TRUE(g_->imlec_bekle(640, 0));
  u_->uygula(Girdi::FareKonum{65535, 65535});
  EXPECT_TRUE(g_->imlec_bekle(1279, 719));
  u_->ekran(cekirdek::yakalama::EkranBilgisi{"Ekran 1", -640, 0, 640, 480, false});
  u_->uygula(Girdi::FareKonum{65535, 65535});
  EXPECT_TRUE(g_->imlec_bekle(639, 479));
  u_->ekran(std::nullopt);
  u_->uygula(Girdi::FareKonum{0, 65535});
  EXPECT_TRUE(g_->imlec_bekle(640, 719));
}

TEST_F(GirdiX11, TuslarVeKarakterler) {
  const auto harita = g_->klavye_haritasi();
  using G = Girdi;
  for (const G& e : std::vector<G>{G::Tus{0x1E, false, true}, G::Tus{0x1E, false, false},  // a
                                   G::Tus{0x2A, false, true}, G::Tus{0x1E, false, true},   // Shift+A
                                   G::Tus{0x1E, false, false}, G::Tus{0x2A, false, false}, G::Tus{0x48, true, true},
                                   G::Tus{0x48, true, false},  // Up
                                   G::Karakter{U'z'}, G::Karakter{0x20AC}, G::Karakter{0x011F}, G::Karakter{0x1F600},
                                   G::Karakter{0x20AC}, G::Karakter{U'\n'}}) {
    u_->uygula(e);
  }
  const std::vector<std::string> beklenen = {"tus 61",       "tus_birak 61",      "tus ffe1",    "tus 41",
                                             "tus_birak 41", "tus_birak ffe1",    "tus ff52",    "tus_birak ff52",
                                             "tus 7a",       "tus_birak 7a",      "tus 10020ac", "tus_birak 10020ac",
                                             "tus 100011f",  "tus_birak 100011f", "tus 101f600", "tus_birak 101f600",
                                             "tus 10020ac",  "tus_birak 10020ac", "tus ff0d",    "tus_birak ff0d"};
  EXPECT_EQ(g_->topla(beklenen.size()), beklenen);

  // The borrowed key codes carry their old (empty) keysyms again once the applier goes.
  EXPECT_NE(g_->klavye_haritasi(), harita);
  u_.reset();
  EXPECT_EQ(g_->klavye_haritasi(), harita);
}

TEST_F(GirdiX11, BirakilincaBasiliKalmaz) {
  u_->uygula(Girdi::FareKonum{100, 100});
  u_->uygula(Girdi::Tus{0x1D, false, true});  // left Ctrl
  u_->uygula(Girdi::Tus{0x36, false, true});  // right Shift
  u_->uygula(Girdi::Tus{0x1E, false, true});  // A
  u_->uygula(Girdi::FareTus{0, true});
  u_->uygula(Girdi::FareTus{1, true});
  const auto son = std::chrono::steady_clock::now() + bekleme;
  while (g_->basililar() != std::pair(3, static_cast<unsigned>(Button1Mask | Button3Mask)) &&
         std::chrono::steady_clock::now() < son) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(g_->basililar(), std::pair(3, static_cast<unsigned>(Button1Mask | Button3Mask)));
  u_.reset();
  EXPECT_EQ(g_->basililar(), std::pair(0, 0u));
}

TEST_F(GirdiX11, DuzenKimligi) {
  EXPECT_EQ(platform::x11::duzen_kimligi(), "us");
  if (!destek::program_var("setxkbmap")) GTEST_SKIP() << "setxkbmap yok";
  ASSERT_EQ(destek::calistir({"setxkbmap", "-display", x_->ad(), "tr"}).durum, 0);
  EXPECT_EQ(platform::x11::duzen_kimligi(), "tr");
  ASSERT_EQ(destek::calistir({"setxkbmap", "-display", x_->ad(), "de", "-variant", "nodeadkeys"}).durum, 0);
  EXPECT_EQ(platform::x11::duzen_kimligi(), "de(nodeadkeys)");
}

TEST(GirdiX11EkranYok, UygulayiciYokDuzenBilinmiyor) {
  const char* eski = std::getenv("DISPLAY");
  const std::string sakla = eski ? eski : "";
  unsetenv("DISPLAY");
  EXPECT_FALSE(platform::x11::girdi_uygulayici());
  EXPECT_EQ(platform::x11::duzen_kimligi(), "bilinmiyor");
  if (eski) setenv("DISPLAY", sakla.c_str(), 1);
}

}  // namespace
