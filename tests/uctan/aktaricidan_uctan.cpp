// A viewer announced by the rendezvous server reaches the host through the relay (the
// relay double on loopback, no punched path): the host admits it on an endpoint of
// its own, answers it as busy while another session runs, and gives up on one that
// never comes without holding the busy flag.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "cekirdek/sinyal.hpp"
#include "ciftler/aktarici_cifti.hpp"
#include "destek/oturum_cifti.hpp"

namespace {

using namespace destek;

// Only the relay carries the sessions.
struct DelikYok {
  DelikYok() { setenv("PELOVARD_DELIK_YOK", "1", 1); }
  ~DelikYok() { unsetenv("PELOVARD_DELIK_YOK"); }
};

class Aktaricidan : public ::testing::Test {
 protected:
  void SetUp() override {
    auto a = ciftler::Aktarici::ac({});
    ASSERT_TRUE(a) << a.error().mesaj;
    aktarici = std::move(*a);
  }
  // The host's side of one meeting, run on its runtime; the future holds its outcome.
  std::future<Sonuc<void>> host_bekler(Host& h, std::uint64_t belirtec) {
    return asio::co_spawn(h.calisma.yurutucu(), HostSunucusu::aktaricidan(h.sunucu, aktarici->adres(), belirtec),
                          asio::use_future);
  }
  // A viewer that meets the host at the relay under `belirtec`.
  std::unique_ptr<Izleyici> izleyici(std::uint64_t belirtec) {
    const auto adres = aktarici->adres();
    return std::make_unique<Izleyici>(
        adres, "246810", BaglanSecenek{}, nullptr,
        [adres, belirtec](BaglanGirdileri& g) -> asio::awaitable<Sonuc<void>> {
          auto d = co_await sinyal::aktarici_ve_delik(adres, belirtec, sinyal::Rol::goruntuleyici);
          if (!d) co_return hata(d.error());
          if (d->karsi) co_return hata("a punched path was taken");
          asio::ip::udp::socket s(co_await asio::this_coro::executor, asio::ip::udp::v4(), d->soket.birak());
          auto uc = co_await tasima::soketten_uc(std::move(s), false);
          if (!uc) co_return hata(uc.error());
          g.secenek.uc = std::move(*uc);
          co_return Sonuc<void>{};
        });
  }

  DelikYok delik_yok;
  std::unique_ptr<ciftler::Aktarici> aktarici;
};

TEST_F(Aktaricidan, IzleyiciAktariciUzerindenGirer) {
  Host h;
  auto host_sonucu = host_bekler(h, 41);
  auto v = izleyici(41);
  ASSERT_TRUE(v->bekle([](const GoruntuOlayi&) { return true; }, 20s)) << "no picture";
  EXPECT_TRUE(h.sunucu->mesgul());
  EXPECT_GT(aktarici->say("aktarim"), 0u);  // the session's datagrams went through the relay
  EXPECT_EQ(host_sonucu.wait_for(0s), std::future_status::timeout);  // returns with the session only

  // The window closes: both sides end, and so does the host's wait.
  v->goruntu.reset();
  EXPECT_TRUE(v->sonuc());
  ASSERT_EQ(host_sonucu.wait_for(20s), std::future_status::ready);
  const auto s = host_sonucu.get();
  EXPECT_TRUE(s) << s.error().mesaj;
  // The ended session gives the host back for the next viewer.
  const auto son = std::chrono::steady_clock::now() + 5s;
  while (h.sunucu->mesgul() && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(h.sunucu->mesgul());
}

TEST_F(Aktaricidan, OturumSurerkenMesgulYanitlanir) {
  Host h;
  Izleyici dogrudan(h.adres(), "246810");
  ASSERT_TRUE(dogrudan.bekle([](const GoruntuOlayi&) { return true; }, 20s)) << "no picture";

  auto host_sonucu = host_bekler(h, 42);
  auto v = izleyici(42);
  const auto s = v->sonuc();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().mesaj, el_metni::mesgul);
  ASSERT_EQ(host_sonucu.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(host_sonucu.get());
  // The running session goes on.
  EXPECT_TRUE(dogrudan.bekle([](const GoruntuOlayi&) { return true; }, 5s));
  EXPECT_TRUE(h.sunucu->mesgul());
}

TEST_F(Aktaricidan, GelmeyenIzleyiciyeSureSiniri) {
  HostSureleri sureler;
  sureler.aktarici = 1s;
  Host h({}, sureler);
  auto host_sonucu = host_bekler(h, 43);
  // Nobody meets the host: it gives up, and the busy flag was never taken.
  ASSERT_EQ(host_sonucu.wait_for(20s), std::future_status::ready);
  const auto s = host_sonucu.get();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().mesaj, "aktarıcıdan bağlantı gelmedi");
  EXPECT_FALSE(h.sunucu->mesgul());
  Izleyici v(h.adres(), "246810");
  EXPECT_TRUE(v.bekle([](const GoruntuOlayi&) { return true; }, 20s));
}

}  // namespace
