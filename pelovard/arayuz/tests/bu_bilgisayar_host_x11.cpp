// The window's own host, reached by `pelovard sina` from another home over loopback,
// while the window runs on a private Xvfb and is driven with xdotool as a person would:
// a permanent password typed into its dialog admits the probe at once, and with the
// approval setting on the probe waits until "İzin ver" is clicked in the request.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/glfw_penceresi.hpp"
#include "destek/arka_surec.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"
#include "host/ayarlar.hpp"

using namespace pelovard::arayuz;
using namespace pelovard::arayuz::pencereler;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The window (with its in-process host) behind a lock: the test thread asks for work
// on the GUI thread and reads the texts the last frame drew.
class Sahne final : public pencere::Uygulama {
 public:
  struct Ortak {
    std::mutex m;
    std::vector<std::function<void(Arayuz&)>> isler;
    std::vector<CizilenYazi> yazilar;
    std::uint64_t kare = 0;
    bool kapat = false;
  };
  Sahne(std::unique_ptr<Arayuz> a, std::shared_ptr<Ortak> o) : a_(std::move(a)), o_(std::move(o)) {}
  void kare(Kit& kit) override {
    std::vector<std::function<void(Arayuz&)>> isler;
    {
      std::lock_guard k(o_->m);
      isler.swap(o_->isler);
      if (o_->kapat) kit.komut(Kapat{});
    }
    for (auto& f : isler) f(*a_);
    std::vector<CizilenYazi> yazilar;
    kit.yazi_kaydi = &yazilar;
    a_->kare(kit);
    kit.yazi_kaydi = nullptr;
    kit.yeniden_ciz(0.03);
    std::lock_guard k(o_->m);
    o_->yazilar = std::move(yazilar);
    ++o_->kare;
  }

 private:
  std::unique_ptr<Arayuz> a_;
  std::shared_ptr<Ortak> o_;
};

class BuBilgisayarHost : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pencere_.valid()) {
      {
        std::lock_guard k(ortak->m);
        ortak->kapat = true;
      }
      const auto s = pencere_.get();
      EXPECT_TRUE(s) << s.error().mesaj;
    }
  }

  template <class F>
  auto gui(F f) {
    using T = decltype(f(std::declval<Arayuz&>()));
    auto vaat = std::make_shared<std::promise<T>>();
    auto sonuc = vaat->get_future();
    {
      std::lock_guard k(ortak->m);
      ortak->isler.push_back([f = std::move(f), vaat](Arayuz& a) { vaat->set_value(f(a)); });
    }
    if (sonuc.wait_for(30s) != std::future_status::ready) throw std::runtime_error("pencere kare çizmiyor");
    return sonuc.get();
  }
  bool bekle(const std::function<bool(Arayuz&)>& kosul, std::chrono::seconds sure = 60s) {
    const auto son = std::chrono::steady_clock::now() + sure;
    while (std::chrono::steady_clock::now() < son) {
      if (gui([&](Arayuz& a) { return kosul(a); })) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::optional<ImVec2> yer(std::string_view metin) {
    const auto son = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < son) {
      {
        std::lock_guard k(ortak->m);
        for (auto it = ortak->yazilar.rbegin(); it != ortak->yazilar.rend(); ++it) {
          if (it->metin == metin) return it->konum;
        }
      }
      std::this_thread::sleep_for(30ms);
    }
    return std::nullopt;
  }
  // A click on a drawn text (or `dy` below it, where its field is).
  void tikla(std::string_view metin, float dy = 0) {
    // An auto-sized dialog settles its place a frame late: wait for a few more.
    std::uint64_t ilk = 0;
    {
      std::lock_guard k(ortak->m);
      ilk = ortak->kare;
    }
    while (gui([](Arayuz&) { return true; }) && [&] {
      std::lock_guard k(ortak->m);
      return ortak->kare < ilk + 3;
    }()) {
    }
    const auto y = yer(metin);
    ASSERT_TRUE(y) << "çizilmedi: " << metin;
    const auto x = std::to_string(static_cast<int>(y->x + 3));
    const auto yy = std::to_string(static_cast<int>(y->y + 5 + dy));
    ASSERT_EQ(destek::calistir({"xdotool", "mousemove", "--window", pencere_id, x, yy}).durum, 0);
    std::this_thread::sleep_for(120ms);
    ASSERT_EQ(destek::calistir({"xdotool", "mousedown", "1"}).durum, 0);
    std::this_thread::sleep_for(120ms);
    ASSERT_EQ(destek::calistir({"xdotool", "mouseup", "1"}).durum, 0);
    std::this_thread::sleep_for(150ms);
  }
  void yaz(const std::string& metin) {
    ASSERT_EQ(destek::calistir({"env", "LC_ALL=C.UTF-8", "xdotool", "type", "--delay", "40", metin}).durum, 0);
    std::this_thread::sleep_for(150ms);
  }
  // `pelovard sina` from another computer's home against the window's host.
  std::unique_ptr<destek::ArkaSurec> sina(const std::string& sifre) {
    return std::make_unique<destek::ArkaSurec>(
        izleyen.komut({"sina", "127.0.0.1:" + std::to_string(port), "--sifre", sifre, "--sunucu-yok", "--betik", "yok",
                       "--cikti", (izleyen.dizin / "s.ppm").string()},
                      {"PELOVARD_YEREL_YOK=1"}));
  }

  // `ayar` is written to this computer's settings before the window starts.
  void baslat(const pelovard::ayarlar::Ayarlar& ayar = {}) {
    for (const char* p : {"Xvfb", "xdotool"})
      if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
    x_ = std::make_unique<destek::Xvfb>("1600x1000x24");
    ASSERT_TRUE(x_->hazir());
    ortam.koy("DISPLAY", x_->ad()).koy("NO_AT_BRIDGE", "1").koy("PELOVARD_YEREL_YOK", "1");
    ASSERT_TRUE(pelovard::ayarlar::kaydet(ayar));

    ortak = std::make_shared<Sahne::Ortak>();
    auto hazir = std::make_shared<std::promise<void>>();
    pencere_ = std::async(std::launch::async, [this, hazir] {
      return pencere::calistir(
          pencere::ana_pencere_ayari(), [this](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<pencere::Uygulama>> {
            tema::yazi_tipleri(kit);
            tema::gorunum(kit);
            kit.tercih = Tercih::Acik;
            auto a = Arayuz::yeni(kit, bayraklari_oku({"--port", "0", "--sunucu-yok", "--sinama", "--sentetik"}));
            if (!a) return cekirdek::hata(a.error());
            return std::make_unique<Sahne>(std::move(*a), ortak);
          });
    });
    const auto ara = destek::calistir({"timeout", "30", "xdotool", "search", "--sync", "--name", "^Pelo Vard$"});
    ASSERT_EQ(ara.durum, 0) << ara.hata;
    pencere_id = ara.cikti.substr(0, ara.cikti.find('\n'));
    port = gui([](Arayuz& a) -> int { return a.host && !a.host->uzak ? a.host->port : 0; });
    ASSERT_NE(port, 0) << gui([](Arayuz& a) { return a.host_hatasi.value_or(""); });
  }

  destek::GeciciEv ev;
  destek::Ortam ortam;
  destek::PelovardEvi izleyen;
  std::shared_ptr<Sahne::Ortak> ortak;
  std::string pencere_id;
  int port = 0;

 private:
  std::unique_ptr<destek::Xvfb> x_;
  std::future<cekirdek::Sonuc<void>> pencere_;
};

}  // namespace

// The password typed twice into the dialog is saved, and the probe that gives it is
// admitted without anyone at the screen; a wrong one is not.
TEST_F(BuBilgisayarHost, KaliciSifreSinayiHemenAlir) {
  baslat();
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string sifre = "kalici-Sifre-42";
  gui([](Arayuz& a) {
    a.pencere = Pencere::KaliciSifre{};
    return true;
  });
  ASSERT_TRUE(yer("Kalıcı şifre"));
  tikla("Yeni şifre (en az 8 karakter)", 24);
  yaz(sifre);
  tikla("Yeniden", 24);
  yaz(sifre);
  ASSERT_TRUE(bekle([&](Arayuz& a) {
    const auto* k = a.pencere ? std::get_if<Pencere::KaliciSifre>(&*a.pencere) : nullptr;
    return k && k->sifre == sifre && k->tekrar == sifre;
  }));
  tikla("Kaydet");
  ASSERT_TRUE(bekle([](Arayuz& a) { return !a.pencere; }));
  EXPECT_TRUE(fs::exists(ev.veri() / "kalici-sifre.bin"));

  auto yanlis = sina(sifre + "x");
  const auto y = yanlis->bitis(60s);
  ASSERT_TRUE(y);
  EXPECT_NE(*y, 0);

  const auto once = std::chrono::steady_clock::now();
  auto dogru = sina(sifre);
  const auto d = dogru->bitis(60s);
  ASSERT_TRUE(d) << "the probe did not end";
  EXPECT_EQ(*d, 0);
  // Nobody answered anything: the probe ran its own short wait and left.
  EXPECT_LT(std::chrono::steady_clock::now() - once, 20s);
  EXPECT_FALSE(gui([](Arayuz& a) { return a.pencere.has_value(); }));
}

// With approval on, the probe with the right password waits for the request; "İzin ver"
// lets it in.
TEST_F(BuBilgisayarHost, OnayIzinVerIleSinaGirer) {
  pelovard::ayarlar::Ayarlar ayar;
  ayar.onay = true;
  baslat(ayar);
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string gecici = gui([](Arayuz& a) { return a.host->gecici_sifre->oku(); });
  auto s = sina(gecici);
  ASSERT_TRUE(
      bekle([](Arayuz& a) { return a.pencere && std::holds_alternative<Pencere::BaglantiIstegi>(*a.pencere); }));
  // The probe is held at the door while the question stands.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(s->bitis(0ms));
  EXPECT_FALSE(gui([](Arayuz& a) { return static_cast<bool>(a.bagli_izleyici); }));
  tikla("İzin ver");
  ASSERT_TRUE(bekle([](Arayuz& a) { return static_cast<bool>(a.bagli_izleyici); }));
  const auto d = s->bitis(60s);
  ASSERT_TRUE(d) << "the probe did not end";
  EXPECT_EQ(*d, 0);
}

// A request nobody answers is refused when its countdown runs out: the probe is turned
// away, the request is gone and no session was ever made.
TEST_F(BuBilgisayarHost, CevapsizOnaySuresiDolunaReddedilir) {
  pelovard::ayarlar::Ayarlar ayar;
  ayar.onay = true;
  baslat(ayar);
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string gecici = gui([](Arayuz& a) { return a.host->gecici_sifre->oku(); });
  auto s = sina(gecici);
  ASSERT_TRUE(
      bekle([](Arayuz& a) { return a.pencere && std::holds_alternative<Pencere::BaglantiIstegi>(*a.pencere); }));
  const auto once = std::chrono::steady_clock::now();
  bool girdi = false;
  std::optional<int> d;
  while (!d && std::chrono::steady_clock::now() - once < 60s) {
    girdi |= gui([](Arayuz& a) { return static_cast<bool>(a.bagli_izleyici); });
    d = s->bitis(100ms);
  }
  ASSERT_TRUE(d) << "the probe did not end";
  EXPECT_NE(*d, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - once, 25s);
  EXPECT_FALSE(girdi);
  EXPECT_TRUE(
      bekle([](Arayuz& a) { return !a.pencere || !std::holds_alternative<Pencere::BaglantiIstegi>(*a.pencere); }, 10s));
}
