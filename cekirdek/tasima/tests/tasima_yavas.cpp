// Idle behaviour of a connection over real time: keep-alive and a vanished peer.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "destek/co_assert.hpp"
#include "destek/surec.hpp"
#include "destek/tasima.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::tasima;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;

using destek::bir_kabul;

// Keep-alive every 2 s carries a silent connection past the 15 s idle time-out.
TEST(TasimaYavas, CanliTutmaBostaBaglantiyiAcikTutar) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto su = co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), *sunucu_ayari(sabitler::alpn_oturum));
    auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(su && iu);
    auto [s, i] = co_await (bir_kabul(*su) && baglan(*iu, su->yerel_adres()));
    CO_ASSERT_TRUE(s && i);
    co_await asenkron::uyu(17s);
    EXPECT_FALSE(i->kapanis_nedeni());
    EXPECT_FALSE(s->kapanis_nedeni());
    auto a = co_await i->tek_ac();
    CO_ASSERT_TRUE(a);
    const Baytlar bir{1};
    EXPECT_TRUE(co_await a->hepsini_yaz(bir));
  }());
}

// A peer that goes silent without a close is given up after the idle time-out.
TEST(TasimaYavas, SusanKarsiTarafZamanAsimi) {
  // The server runs on a runtime of its own, which is stopped to silence it.
  asenkron::Calisma sunucu_calisma(1);
  auto su = sunucu_calisma.calistir([]() -> asio::awaitable<Sonuc<Uc>> {
    co_return co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), *sunucu_ayari(sabitler::alpn_oturum));
  }());
  ASSERT_TRUE(su);
  auto sunucu_gorevi = sunucu_calisma.calistir([](Uc uc) -> asio::awaitable<asenkron::Gorev<void>> {
    auto ex = co_await asio::this_coro::executor;
    co_return asenkron::baslat(ex, [](Uc u) -> asio::awaitable<void> {
      auto b = co_await bir_kabul(u);
      if (b) co_await b->kapanis();
    }(uc));
  }(*su));
  const auto adres = su->yerel_adres();
  su = hata("bırakıldı");
  destek::bekle([](Adres hedef, asenkron::Calisma& sc) -> asio::awaitable<void> {
    auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(iu);
    auto b = co_await baglan(*iu, hedef);
    CO_ASSERT_TRUE(b);
    sc.durdur();
    const auto neden = co_await b->kapanis();
    EXPECT_EQ(neden.tur, KapanisNedeni::Tur::ZamanAsimi) << neden.metin();
    auto a = co_await b->tek_ac();
    EXPECT_FALSE(a);
  }(adres, sunucu_calisma));
}

}  // namespace
