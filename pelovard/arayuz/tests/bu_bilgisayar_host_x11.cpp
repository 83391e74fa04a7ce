// The window's own host, reached by `pelovard sina` from another home over loopback,
// while the window runs on a private Xvfb and is driven with xdotool as a person would:
// a permanent password typed into its dialog admits the probe at once, and with the
// approval setting on the probe waits until "İzin ver" is clicked in the request.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arayuz/durum/arayuz.hpp"
#include "destek/arka_surec.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/pencere_sahnesi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"
#include "host/ayarlar.hpp"

using namespace pelovard::arayuz;
using namespace pelovard::arayuz::pencereler;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class BuBilgisayarHost : public ::testing::Test {
 protected:
  void TearDown() override {
    const auto s = sahne.kapat();
    EXPECT_TRUE(s) << s.error().mesaj;
  }

  // `pelovard sina` from another computer's home against the window's host.
  std::unique_ptr<destek::ArkaSurec> sina(const std::string& sifre) {
    return std::make_unique<destek::ArkaSurec>(
        izleyen.komut({"sina", "127.0.0.1:" + std::to_string(port), "--sifre", sifre, "--sunucu-yok", "--betik", "yok",
                       "--cikti", (izleyen.dizin / "s.ppm").string()},
                      {"PELOVARD_YEREL_YOK=1"}));
  }

  // `ayar` is written to this computer's settings before the window starts.
  void baslat(const pelovard::host::ayarlar::Ayarlar& ayar = {}) {
    for (const char* p : {"Xvfb", "xdotool"})
      if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
    x_ = std::make_unique<destek::Xvfb>("1600x1000x24");
    ASSERT_TRUE(x_->hazir());
    ortam.koy("DISPLAY", x_->ad()).koy("NO_AT_BRIDGE", "1").koy("PELOVARD_YEREL_YOK", "1");
    ASSERT_TRUE(pelovard::host::ayarlar::kaydet(ayar));

    ASSERT_TRUE(sahne.ac([](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<Arayuz>> {
      destek::PencereSahnesi::acik_tema(kit);
      return Arayuz::yeni(kit, bayraklari_oku({"--port", "0", "--sunucu-yok", "--sinama", "--sentetik"}));
    }));
    port = sahne.gui([](Arayuz& a) -> int { return a.host && !a.host->uzak ? a.host->port : 0; });
    ASSERT_NE(port, 0) << sahne.gui([](Arayuz& a) { return a.host_hatasi.value_or(""); });
  }

  destek::GeciciEv ev;
  destek::Ortam ortam;
  destek::PelovardEvi izleyen;
  int port = 0;

 private:
  std::unique_ptr<destek::Xvfb> x_;

 protected:
  destek::PencereSahnesi sahne;
};

}  // namespace

// The password typed twice into the dialog is saved, and the probe that gives it is
// admitted without anyone at the screen; a wrong one is not.
TEST_F(BuBilgisayarHost, KaliciSifreSinayiHemenAlir) {
  baslat();
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string sifre = "kalici-Sifre-42";
  sahne.gui([](Arayuz& a) {
    a.pencere = Pencere::KaliciSifre{};
    return true;
  });
  ASSERT_TRUE(sahne.yer("Kalıcı şifre"));
  sahne.tikla("Yeni şifre (en az 8 karakter)", 24);
  sahne.yaz(sifre);
  sahne.tikla("Yeniden", 24);
  sahne.yaz(sifre);
  ASSERT_TRUE(sahne.bekle([&](Arayuz& a) {
    const auto* k = a.pencere ? std::get_if<Pencere::KaliciSifre>(&*a.pencere) : nullptr;
    return k && k->sifre == sifre && k->tekrar == sifre;
  }));
  sahne.tikla("Kaydet");
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return !a.pencere; }));
  EXPECT_TRUE(fs::exists(ev.veri() / "kalici-sifre.bin"));

  auto yanlis = sina(sifre + "x");
  const auto y = yanlis->bitis(60s);
  ASSERT_TRUE(y);
  EXPECT_NE(*y, 0);

  // Nobody answers anything: the probe is admitted and leaves, and no request ever asks
  // the screen about it while it runs (watched frame by frame, however slow the machine).
  auto dogru = sina(sifre);
  bool soruldu = false;
  std::optional<int> d;
  const auto son = std::chrono::steady_clock::now() + 60s;
  while (!(d = dogru->bitis(50ms)) && std::chrono::steady_clock::now() < son) {
    soruldu = soruldu || sahne.gui([](Arayuz& a) {
                return a.pencere && std::holds_alternative<Pencere::BaglantiIstegi>(*a.pencere);
              });
  }
  ASSERT_TRUE(d) << "the probe did not end";
  EXPECT_EQ(*d, 0) << dogru->kalan_cikti();
  EXPECT_FALSE(soruldu) << "the probe with the permanent password waited for an answer";
  EXPECT_FALSE(sahne.gui([](Arayuz& a) { return a.pencere.has_value(); }));
}

// With approval on, the probe with the right password waits for the request; "İzin ver"
// lets it in.
TEST_F(BuBilgisayarHost, OnayIzinVerIleSinaGirer) {
  pelovard::host::ayarlar::Ayarlar ayar;
  ayar.onay = true;
  baslat(ayar);
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string gecici = sahne.gui([](Arayuz& a) { return a.host->gecici_sifre->oku(); });
  auto s = sina(gecici);
  ASSERT_TRUE(
      sahne.bekle([](Arayuz& a) { return a.pencere && std::holds_alternative<Pencere::BaglantiIstegi>(*a.pencere); }));
  // The probe is held at the door while the question stands.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(s->bitis(0ms));
  EXPECT_FALSE(sahne.gui([](Arayuz& a) { return static_cast<bool>(a.bagli_izleyici); }));
  sahne.tikla("İzin ver");
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return static_cast<bool>(a.bagli_izleyici); }));
  const auto d = s->bitis(60s);
  ASSERT_TRUE(d) << "the probe did not end";
  EXPECT_EQ(*d, 0);
}

// A request nobody answers: the probe gives up after its own 10-s wait and leaves, the
// request is withdrawn with it and no session was ever made.
TEST_F(BuBilgisayarHost, CevapsizOnaySuresiDolunaReddedilir) {
  pelovard::host::ayarlar::Ayarlar ayar;
  ayar.onay = true;
  baslat(ayar);
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string gecici = sahne.gui([](Arayuz& a) { return a.host->gecici_sifre->oku(); });
  auto s = sina(gecici);
  ASSERT_TRUE(
      sahne.bekle([](Arayuz& a) { return a.pencere && std::holds_alternative<Pencere::BaglantiIstegi>(*a.pencere); }));
  const auto once = std::chrono::steady_clock::now();
  bool girdi = false;
  std::optional<int> d;
  while (!d && std::chrono::steady_clock::now() - once < 60s) {
    girdi |= sahne.gui([](Arayuz& a) { return static_cast<bool>(a.bagli_izleyici); });
    d = s->bitis(100ms);
  }
  ASSERT_TRUE(d) << "the probe did not end";
  EXPECT_NE(*d, 0);
  EXPECT_FALSE(girdi);
  EXPECT_TRUE(sahne.bekle(
      [](Arayuz& a) { return !a.pencere || !std::holds_alternative<Pencere::BaglantiIstegi>(*a.pencere); }, 10s));
}
