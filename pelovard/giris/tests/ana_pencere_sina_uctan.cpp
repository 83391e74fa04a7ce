// The main window's start-up as `pelovard` runs it (here in this process, drawn by the
// headless harness): its own host, which `pelovard sina` reaches over loopback with the
// window's temporary password while the window's state and its drawn notification name
// the session; and the logo texture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "destek/arka_surec.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/pelovard_evi.hpp"

using namespace std::chrono_literals;
using namespace pelovard::arayuz;

TEST(AnaPencereSina, SinaPencereninHostunaBaglanirDurumdaGorunur) {
  destek::GeciciEv ev;
  ::setenv("PELOVARD_YEREL_YOK", "1", 1);
  Basliksiz h;
  Baslangic b = bayraklari_oku({"--port", "0", "--sunucu-yok", "--sinama", "--sentetik"});
  auto a = Arayuz::yeni(h.kit(), std::move(b));
  ASSERT_TRUE(a) << a.error().mesaj;
  Arayuz& p = **a;
  ASSERT_TRUE(p.host) << p.host_hatasi.value_or("");
  ASSERT_NE(p.host->port, 0);
  EXPECT_FALSE(p.host->uzak);  // no background service here: the host is the window's
  // The embedded logo became the texture "logo".
  ASSERT_TRUE(p.logo);
  EXPECT_EQ(h.kit().doku("logo"), p.logo);

  // The viewer: another computer (its own home and identity), waiting 2.5 s once joined.
  destek::PelovardEvi izleyen;
  destek::ArkaSurec sina(
      izleyen.komut({"sina", "127.0.0.1:" + std::to_string(p.host->port), "--sifre", p.host->gecici_sifre->oku(),
                     "--sunucu-yok", "--betik", "yok", "--cikti", (izleyen.dizin / "s.ppm").string()},
                    {"PELOVARD_YEREL_YOK=1"}));
  bool durumda = false, cizildi = false;
  std::optional<int> bitti;
  const auto son = std::chrono::steady_clock::now() + 60s;
  while (!bitti && std::chrono::steady_clock::now() < son) {
    const KareSonucu k = h.kare([&](Kit& kit) { p.ui(kit); });
    if (p.bagli_izleyici) {
      durumda = true;
      for (const auto& y : k.yazilar) cizildi |= y.metin.ends_with(" bu bilgisayarı kullanıyor");
    }
    bitti = sina.bitis(20ms);
  }
  ASSERT_TRUE(bitti) << "the probe did not end";
  EXPECT_EQ(*bitti, 0) << sina.kalan_cikti();
  EXPECT_TRUE(durumda) << "the window's state never showed the session";
  EXPECT_TRUE(cizildi) << "the window never drew the connected viewer";
  // The probe ended its session: the window sees that too, however long its frames take.
  const auto kapanis = std::chrono::steady_clock::now() + 60s;
  while (p.bagli_izleyici && std::chrono::steady_clock::now() < kapanis) {
    std::this_thread::sleep_for(10ms);
    h.kare([&](Kit& kit) { p.ui(kit); });
  }
  EXPECT_FALSE(p.bagli_izleyici);
  a->reset();
  ::unsetenv("PELOVARD_YEREL_YOK");
}
