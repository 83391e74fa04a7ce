// A network that fails for a while under a standing session, in network namespaces: the
// host's link goes down for 20 s and comes back. The viewer window shows that it waits
// (its title's picture rate drops to 0), says that it reconnects, and the session comes
// back by itself once the network does; the window never closes meanwhile. With the
// permanent password, and with the temporary one, which the host renews when it sees
// the session lost: that viewer (its key) may still prove the old one for a while,
// another viewer may not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "destek/ag_alani.hpp"
#include "destek/arka_surec.hpp"
#include "destek/goruntuleyici_sureci.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

// The window's title as the window manager reads it.
std::string baslik(const std::string& ekran) {
  const auto id = destek::calistir({"env", "DISPLAY=" + ekran, "xdotool", "search", "--name", "Pelo Vard"});
  if (id.durum != 0) return {};
  const auto r = destek::calistir({"env", "DISPLAY=" + ekran, "LC_ALL=C.UTF-8", "xprop", "-id",
                                   id.cikti.substr(0, id.cikti.find('\n')), "_NET_WM_NAME"});
  return r.cikti;
}

bool bekle(const std::function<bool()>& kosul, std::chrono::seconds sure) {
  const auto son = Saat::now() + sure;
  while (Saat::now() < son) {
    if (kosul()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return kosul();
}

// `gecici`: the viewer holds the host's temporary password instead of a permanent one.
void kopma_senaryosu(bool gecici) {
  for (const char* p : {"Xvfb", "xdotool", "xprop", "ip"})
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  destek::AgAlanlari ag;
  if (!ag.ekle("h") || !ag.ekle("v")) GTEST_SKIP() << "ağ alanı kurulamadı: " << ag.hata();
  ASSERT_TRUE(ag.bagla("h", "hv", "10.85.0.1/24", "v", "vh", "10.85.0.2/24")) << ag.hata();
  destek::Xvfb x("1280x800x24");
  ASSERT_TRUE(x.hazir());

  destek::PelovardEvi hev;
  // Unattended access, where coming back by itself matters: a permanent password.
  constexpr std::string_view kalici = "kalici-sifre-2026";
  if (!gecici) {
    ASSERT_EQ(destek::calistir(hev.komut({"host", "--kalici-sifre-belirle", std::string(kalici)})).durum, 0);
  }
  auto host = ag.icinde("h", [&] {
                  return std::make_unique<destek::ArkaSurec>(
                      hev.komut({"host", "--sunucu-yok", "--sentetik", "--sinama", "--pano-kapali", "--port", "0"},
                                {"PELOVARD_YEREL_YOK=1"}));
                }).get();
  const auto afis = destek::afis_oku(*host);
  ASSERT_TRUE(afis);
  const std::string sifre = gecici ? afis->sifre : std::string(kalici);

  destek::PelovardEvi vev;
  const auto kayit = vev.dizin / "olaylar.txt";
  auto v = ag.icinde("v", [&] {
             return std::make_unique<destek::GoruntuleyiciSureci>(
                 vev.komut({"baglan", fmt::format("10.85.0.1:{}", afis->port), "--sifre-stdin", "--sunucu-yok"},
                           {"DISPLAY=" + x.ad(), "SDL_VIDEODRIVER=x11", "PELOVARD_YEREL_YOK=1",
                            "PELOVARD_OLAY_KAYDI=" + kayit.string()}),
                 sifre + "\n", vev.dizin / "hata.txt");
           }).get();
  auto s = v->satir(30s);
  ASSERT_TRUE(s && s->starts_with("@baglandi ")) << s.value_or("") << v->hata();
  s = v->satir(30s);
  if (s == "@kalici") s = v->satir(30s);  // the permanent password was the one proved
  ASSERT_TRUE(s && s->starts_with("@yol ")) << s.value_or("") << v->hata();
  // Pictures flow: the title carries a picture rate above 0.
  ASSERT_TRUE(bekle(
      [&] {
        const auto b = baslik(x.ad());
        return b.find(" kare/sn") != std::string::npos && b.find(" · 0 kare/sn") == std::string::npos;
      },
      30s))
      << baslik(x.ad());

  ASSERT_TRUE(ag.icinde_ip("h", {"link", "set", "hv", "down"})) << ag.hata();
  const auto indi = Saat::now();
  // While nothing comes, the title says so.
  EXPECT_TRUE(bekle([&] { return baslik(x.ad()).find(" · 0 kare/sn") != std::string::npos; }, 15s))
      << baslik(x.ad());
  // The outage lasts 20 s (the scenario itself, not a measurement).
  if (gecici) {
    // The host sees the session lost and renews its temporary password.
    std::optional<std::string> h;
    while ((h = host->satir(30s)) && !h->starts_with("Yeni şifre: ")) {
    }
    ASSERT_TRUE(h) << "the host never renewed its password";
    ASSERT_NE(h->substr(std::string_view("Yeni şifre: ").size()), sifre);
    // Another viewer (another key) with the old password, from the host's own side of
    // the broken link: refused, as any wrong password.
    destek::PelovardEvi baska;
    auto b = ag.icinde("h", [&] {
               return std::make_unique<destek::GoruntuleyiciSureci>(
                   baska.komut({"baglan", fmt::format("127.0.0.1:{}", afis->port), "--sifre-stdin", "--sunucu-yok"},
                               {"PELOVARD_YEREL_YOK=1"}),
                   sifre + "\n", baska.dizin / "hata.txt");
             }).get();
    EXPECT_EQ(b->bitis(60s), 1) << b->hata();
    EXPECT_EQ(b->kalan(), "@son SifreYanlis\n") << b->hata();
  }
  std::this_thread::sleep_for(std::max<Saat::duration>(0s, 20s - (Saat::now() - indi)));
  EXPECT_FALSE(v->bitis(0ms)) << "the window closed during the outage: " << v->hata();
  ASSERT_TRUE(ag.icinde_ip("h", {"link", "set", "hv", "up"})) << ag.hata();

  // The session comes back by itself: the markers of a standing session again.
  s = v->satir(90s);
  ASSERT_TRUE(s && s->starts_with("@baglandi ")) << s.value_or("(nothing)") << "\n" << v->hata();
  s = v->satir(30s);
  if (s == "@kalici") s = v->satir(30s);
  EXPECT_TRUE(s && s->starts_with("@yol ")) << s.value_or("");
  // The window applies what the driver posted a moment after the markers.
  EXPECT_TRUE(bekle(
      [&] {
        const auto o = destek::olay_kaydi(kayit);
        return std::count(o.begin(), o.end(), "Baglandi") == 2;
      },
      10s));
  const auto olaylar = destek::olay_kaydi(kayit);
  EXPECT_NE(std::find(olaylar.begin(), olaylar.end(), "Durum"), olaylar.end()) << "no reconnection status shown";
  EXPECT_EQ(std::count(olaylar.begin(), olaylar.end(), "Bitti"), 0);
  EXPECT_TRUE(bekle(
      [&] {
        const auto b = baslik(x.ad());
        return b.find(" kare/sn") != std::string::npos && b.find(" · 0 kare/sn") == std::string::npos;
      },
      30s))
      << baslik(x.ad());
}

TEST(Kopma, AgYirmiSaniyeGidinceOturumKendiliginden) {
  kopma_senaryosu(false);
}

TEST(Kopma, GeciciSifreyleDeKendiliginden) {
  kopma_senaryosu(true);
}

}  // namespace
