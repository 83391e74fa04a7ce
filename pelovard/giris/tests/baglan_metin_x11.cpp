// The texts of `pelovard baglan` on private Xvfb displays against a terminal host in
// test mode: the window's title as window managers read it (Turkish letters and "·"
// in _NET_WM_NAME and WM_NAME), the letters typed under two keyboard layouts
// arriving at the host as those letters, and the end text when no host listens or
// the host dies: what the network said, not a time-out.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cekirdek/mesaj.hpp"
#include "destek/arka_surec.hpp"
#include "destek/goruntuleyici_sureci.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/udp.hpp"
#include "destek/xvfb.hpp"
#include "host/geri.hpp"

namespace {

using namespace std::chrono_literals;
using G = cekirdek::mesaj::GirdiTurleri;

// A terminal host in test mode on the synthetic screen, whose X display (when given)
// names its keyboard layout; its input printed, not applied.
struct MetinHostu {
  destek::PelovardEvi ev;
  std::unique_ptr<destek::ArkaSurec> p;
  destek::Afis afis;

  void baslat(const std::string& ad, const std::optional<std::string>& ekran) {
    std::vector<std::string> ortam{"COMPUTERNAME=" + ad, "PELOVARD_YEREL_YOK=1"};
    if (ekran) ortam.push_back("DISPLAY=" + *ekran);
    p = std::make_unique<destek::ArkaSurec>(
        ev.komut({"host", "--sentetik", "--sinama", "--pano-kapali", "--sunucu-yok", "--port", "0"}, ortam));
    const auto a = destek::afis_oku(*p);
    ASSERT_TRUE(a) << "host banner ended early";
    afis = *a;
  }
  // The next `n` input lines of a key or a character (pointer events are left out).
  std::vector<std::string> girdiler(std::size_t n) {
    std::vector<std::string> v;
    while (v.size() < n) {
      auto s = p->satir(20s);
      if (!s) break;
      if (s->starts_with("[sınama] girdi: Tus") || s->starts_with("[sınama] girdi: Karakter")) v.push_back(*s);
    }
    return v;
  }
};

// `pelovard baglan` with its window on `ekran`, once its session stands.
struct MetinGoruntuleyicisi {
  destek::PelovardEvi ev;
  std::unique_ptr<destek::ArkaSurec> p;
  std::string numara;  // from "@baglandi", in plain digits

  void baslat(const std::string& ekran, const MetinHostu& host, std::vector<std::string> ek_ortam = {}) {
    std::vector<std::string> ortam{"DISPLAY=" + ekran, "SDL_VIDEODRIVER=x11", "PELOVARD_YEREL_YOK=1"};
    ortam.insert(ortam.end(), ek_ortam.begin(), ek_ortam.end());
    p = std::make_unique<destek::ArkaSurec>(ev.komut(
        {"baglan", fmt::format("127.0.0.1:{}", host.afis.port), "--sifre", host.afis.sifre, "--sunucu-yok"}, ortam));
    const auto b = p->satir(30s);
    ASSERT_TRUE(b && b->starts_with("@baglandi ")) << b.value_or("(nothing)");
    numara = b->substr(10, b->find(' ', 10) - 10);
    // "@yol" follows once the window has been told of the session (and of the host's
    // layout): keys typed from now on meet that state.
    const auto y = p->satir(30s);
    ASSERT_TRUE(y && y->starts_with("@yol ")) << y.value_or("(nothing)");
  }
};

std::optional<std::string> pencere(const std::string& ekran) {
  const auto r = destek::calistir(
      {"env", "DISPLAY=" + ekran, "timeout", "30", "xdotool", "search", "--sync", "--name", "Pelo Vard"});
  if (r.durum != 0) return std::nullopt;
  return r.cikti.substr(0, r.cikti.find('\n'));
}

// One property of the window as xprop prints it in a UTF-8 locale ("AD(TÜR) = …").
std::string ozellik(const std::string& ekran, const std::string& kimlik, const std::string& ad) {
  const auto r = destek::calistir({"env", "DISPLAY=" + ekran, "LC_ALL=C.UTF-8", "xprop", "-id", kimlik, ad});
  return r.cikti.substr(0, r.cikti.find('\n'));
}

// The title with Turkish letters, "—" and "·" reaches the window manager as UTF-8
// in _NET_WM_NAME and in an ICCCM encoding in WM_NAME, never as bytes read as Latin-1.
TEST(BaglanMetinX11, PencereBasligiTurkceHarflerle) {
  for (const char* p : {"Xvfb", "xdotool", "xprop"})
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  destek::Xvfb x("1280x800x24");
  ASSERT_TRUE(x.hazir());
  MetinHostu host;
  ASSERT_NO_FATAL_FAILURE(host.baslat("Çağrı Işık", std::nullopt));
  MetinGoruntuleyicisi v;
  ASSERT_NO_FATAL_FAILURE(v.baslat(x.ad(), host));
  const auto id = pencere(x.ad());
  ASSERT_TRUE(id);
  const std::string numara = v.numara.substr(0, 3) + " " + v.numara.substr(3, 3) + " " + v.numara.substr(6);
  // The frame rate may follow the name: " · {} kare/sn".
  const std::regex beklenen(R"(_NET_WM_NAME\(UTF8_STRING\) = "Pelo Vard — Çağrı Işık · )" + numara +
                            R"(( · [0-9]+ kare/sn)?")");
  std::string net, wm;
  for (int deneme = 0; deneme < 100; ++deneme) {
    net = ozellik(x.ad(), *id, "_NET_WM_NAME");
    if (std::regex_match(net, beklenen)) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(std::regex_match(net, beklenen)) << net;
  wm = ozellik(x.ad(), *id, "WM_NAME");
  EXPECT_TRUE(wm.starts_with("WM_NAME(COMPOUND_TEXT) = \"Pelo Vard — Çağrı Işık · " + numara)) << wm;
}

// The host types what the viewer's user typed: text where the layouts differ or the
// key has no scan code, the key itself where both sides use the same layout.
TEST(BaglanMetinX11, HarflerIkiDuzendeHarfOlarakGider) {
  for (const char* p : {"Xvfb", "xdotool", "setxkbmap", "xmodmap"})
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  const auto karakterler = [](std::u32string_view s) {
    std::vector<std::string> v;
    for (const char32_t c : s) v.push_back(*pelovard::host::girdi_satiri(G::Karakter{c}));
    return v;
  };
  const auto tus = [](std::uint16_t kod) {
    return std::vector<std::string>{*pelovard::host::girdi_satiri(G::Tus{kod, false, true}),
                                    *pelovard::host::girdi_satiri(G::Tus{kod, false, false})};
  };
  struct Durum {
    const char* izleyici;  // the viewer's layout
    const char* host;      // the host's layout
    std::string yazilan;   // typed as text, or the name of a keysym pressed as a key
    bool bos_tusta;        // the keysym sits on a key code that names no PC key
    std::vector<std::string> beklenen;
  };
  const Durum durumlar[] = {
      // Turkish keys on a US host: the letters, not the US keys at their places.
      {"tr", "us", "izleyici", false, karakterler(U"izleyici")},
      // A Turkish letter on a US keyboard sits on no key of a PC keyboard (a compose
      // sequence or an input method types it): it goes as text.
      {"us", "us", "scedilla", true, karakterler(U"ş")},
      // Same layout on both sides: the key itself (ı sits on the I key of a Turkish keyboard).
      {"tr", "tr", "ı", false, tus(0x17)},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(fmt::format("{} → {}: {}", d.izleyici, d.host, d.yazilan));
    destek::Xvfb hx("640x480x24");
    destek::Xvfb vx("1280x800x24");
    ASSERT_TRUE(hx.hazir() && vx.hazir());
    ASSERT_EQ(destek::calistir({"setxkbmap", "-display", hx.ad(), d.host}).durum, 0);
    ASSERT_EQ(destek::calistir({"setxkbmap", "-display", vx.ad(), d.izleyici}).durum, 0);
    // Before the viewer starts, so that its key table holds the key from the beginning.
    if (d.bos_tusta) {
      ASSERT_EQ(destek::calistir({"xmodmap", "-display", vx.ad(), "-e", "keycode 248 = " + d.yazilan}).durum, 0);
    }
    MetinHostu host;
    ASSERT_NO_FATAL_FAILURE(host.baslat("uzak", hx.ad()));
    MetinGoruntuleyicisi v;
    ASSERT_NO_FATAL_FAILURE(v.baslat(vx.ad(), host));
    const auto id = pencere(vx.ad());
    ASSERT_TRUE(id);
    destek::calistir({"env", "DISPLAY=" + vx.ad(), "xdotool", "windowfocus", "--sync", *id});
    if (d.bos_tusta) {
      destek::calistir({"env", "DISPLAY=" + vx.ad(), "xdotool", "key", d.yazilan});
    } else {
      destek::calistir({"env", "DISPLAY=" + vx.ad(), "LC_ALL=C.UTF-8", "xdotool", "type", "--delay", "30", d.yazilan});
    }
    EXPECT_EQ(host.girdiler(d.beklenen.size()), d.beklenen);
  }
}

// No host listens at the address, then a host dies in the middle of a session: each
// time the viewer ends with what the network said, long before an idle time-out
// could end it, and exits 1 as after any connection that ended in an error.
TEST(BaglanMetinX11, DinlemeyenVeOlenHostAginSozuyleBiter) {
  if (!destek::program_var("Xvfb")) GTEST_SKIP() << "Xvfb yok";
  destek::Xvfb x("1280x800x24");
  ASSERT_TRUE(x.hazir());
  const std::vector<std::string> ortam{"DISPLAY=" + x.ad(), "SDL_VIDEODRIVER=x11", "PELOVARD_YEREL_YOK=1"};
  destek::PelovardEvi v;
  {
    const auto port = destek::UdpUc({boost::asio::ip::make_address("127.0.0.1"), 0}).adres().port();
    const auto r =
        destek::calistir(v.komut({"baglan", fmt::format("127.0.0.1:{}", port), "--sifre", "x", "--sunucu-yok"}, ortam));
    EXPECT_EQ(r.durum, 1);
    EXPECT_EQ(r.hata, fmt::format("Bağlantı bitti: 127.0.0.1:{} adresine bağlanılamadı: karşı tarafta bu portu "
                                  "dinleyen yok\n",
                                  port));
  }
  MetinHostu host;
  ASSERT_NO_FATAL_FAILURE(host.baslat("uzak", std::nullopt));
  auto izleyici = std::async(std::launch::async, [&] {
    return destek::calistir(v.komut(
        {"baglan", fmt::format("127.0.0.1:{}", host.afis.port), "--sifre", host.afis.sifre, "--sunucu-yok"}, ortam));
  });
  bool baglandi = false;
  while (auto s = host.p->satir(30s)) {
    if (s->starts_with("Bağlandı: ")) {
      baglandi = true;
      break;
    }
  }
  ASSERT_TRUE(baglandi);
  std::this_thread::sleep_for(500ms);  // a session that stands and sends pictures
  ::kill(host.p->pid(), SIGKILL);
  ASSERT_EQ(izleyici.wait_for(60s), std::future_status::ready) << "the viewer did not end";
  const auto r = izleyici.get();
  EXPECT_EQ(r.durum, 1);
  // The window tries to reach the host again first; the last attempt's words end it.
  EXPECT_TRUE(r.hata.starts_with("Bağlantı bitti: ") && r.hata.ends_with("karşı tarafta bu portu dinleyen yok\n"))
      << r.hata;
}

// A keyboard layout switched during the session, on either side: the keys follow at
// once, as text while the layouts differ, as keys once they are the same.
TEST(BaglanMetinX11, DuzenOturumdaDegisince) {
  for (const char* p : {"Xvfb", "xdotool", "setxkbmap"})
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  const auto karakterler = [](std::u32string_view s) {
    std::vector<std::string> v;
    for (const char32_t c : s) v.push_back(*pelovard::host::girdi_satiri(G::Karakter{c}));
    return v;
  };
  const auto tus = [](std::uint16_t kod) {
    return std::vector<std::string>{*pelovard::host::girdi_satiri(G::Tus{kod, false, true}),
                                    *pelovard::host::girdi_satiri(G::Tus{kod, false, false})};
  };
  struct Durum {
    const char* izleyici;         // the viewer's layout at the start
    const char* host;             // the host's
    bool izleyicide;              // which side switches
    const char* yeni;             // to this layout
    std::string yazilan;
    std::vector<std::string> beklenen;
  };
  const Durum durumlar[] = {
      // Both "us" at the start; the viewer's user switches to Turkish: letters, not the
      // US keys where they sit.
      {"us", "us", true, "tr", "ışık", karakterler(U"ışık")},
      // The host switches to the viewer's layout: the key itself (ı on the I key).
      {"tr", "us", false, "tr", "ı", tus(0x17)},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(fmt::format("{} / {} → {}", d.izleyici, d.host, d.yeni));
    destek::Xvfb hx("640x480x24");
    destek::Xvfb vx("1280x800x24");
    ASSERT_TRUE(hx.hazir() && vx.hazir());
    ASSERT_EQ(destek::calistir({"setxkbmap", "-display", hx.ad(), d.host}).durum, 0);
    ASSERT_EQ(destek::calistir({"setxkbmap", "-display", vx.ad(), d.izleyici}).durum, 0);
    MetinHostu host;
    ASSERT_NO_FATAL_FAILURE(host.baslat("uzak", hx.ad()));
    MetinGoruntuleyicisi v;
    const auto kayit = v.ev.dizin / "olaylar.txt";
    ASSERT_NO_FATAL_FAILURE(v.baslat(vx.ad(), host, {"PELOVARD_OLAY_KAYDI=" + kayit.string()}));
    const auto id = pencere(vx.ad());
    ASSERT_TRUE(id);
    ASSERT_EQ(destek::calistir({"setxkbmap", "-display", d.izleyicide ? vx.ad() : hx.ad(), d.yeni}).durum, 0);
    // The window has heard of the new layout (its own, or the host's announcement).
    const auto son = std::chrono::steady_clock::now() + 20s;
    const auto duyuldu = [&] {
      const auto o = destek::olay_kaydi(kayit);
      return std::find(o.begin(), o.end(), "Duzen") != o.end();
    };
    while (!duyuldu() && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(duyuldu()) << "the window did not hear of the new layout";
    destek::calistir({"env", "DISPLAY=" + vx.ad(), "xdotool", "windowfocus", "--sync", *id});
    destek::calistir({"env", "DISPLAY=" + vx.ad(), "LC_ALL=C.UTF-8", "xdotool", "type", "--delay", "30", d.yazilan});
    EXPECT_EQ(host.girdiler(d.beklenen.size()), d.beklenen);
  }
}

}  // namespace
