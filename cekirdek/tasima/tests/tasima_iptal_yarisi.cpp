// An abort that races the completion of a transport wait: the waiter must either
// get its result or see the abort, and nothing may touch memory the completion has
// already freed (run under ASan).
#include <gtest/gtest.h>

#include <array>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "destek/co_assert.hpp"
#include "destek/tasima.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::tasima;
namespace asio = boost::asio;

TEST(TasimaIptalYarisi, DatagramVeAkisOkumasiylaYarisanIptal) {
  asenkron::Calisma c(4);
  c.calistir([]() -> asio::awaitable<void> {
    const auto ex = co_await asio::this_coro::executor;
    auto su = co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), *sunucu_ayari(sabitler::alpn_oturum));
    CO_ASSERT_TRUE(su);
    auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(iu);
    auto kabul = asenkron::baslat(ex, destek::bir_kabul(*su));
    auto i = co_await baglan(*iu, su->yerel_adres());
    CO_ASSERT_TRUE(i);
    auto s = co_await kabul.bekle();
    CO_ASSERT_TRUE(s && *s);
    auto yaz = co_await i->tek_ac();
    CO_ASSERT_TRUE(yaz);
    const std::array<std::uint8_t, 1> bir{7};
    CO_ASSERT_TRUE(co_await yaz->hepsini_yaz(bir));
    auto oku = co_await (*s)->tek_kabul();
    CO_ASSERT_TRUE(oku);
    std::array<std::uint8_t, 1> b{};
    CO_ASSERT_TRUE(co_await oku->tam_oku(b));

    const Baglanti sunucu = **s;
    for (int n = 0; n < 300; ++n) {
      // The datagram or byte arrives while the abort is on its way.
      auto dg = asenkron::baslat(ex, sunucu.datagram_al());
      auto ak = asenkron::baslat(ex, [](AlAkisi& a) -> asio::awaitable<Sonuc<void>> {
        std::array<std::uint8_t, 1> x{};
        co_return co_await a.tam_oku(x);
      }(*oku));
      CO_ASSERT_TRUE(co_await i->datagram_gonder(bir));
      CO_ASSERT_TRUE(co_await yaz->hepsini_yaz(bir));
      if (n % 3 != 0) co_await asenkron::uyu(std::chrono::microseconds(50 * (n % 7)));
      dg.iptal();
      ak.iptal();
      (void)co_await dg.bekle();
      auto r = co_await ak.bekle();
      if (!r || !*r) {
        // Aborted before the byte was taken: take it now, the stream stays in step.
        std::array<std::uint8_t, 1> x{};
        auto al = oku->tam_oku(x);
        auto t = co_await asenkron::zaman_asimi(std::chrono::seconds(5), std::move(al));
        CO_ASSERT_TRUE(t && *t);
      }
    }
  }());
  c.durdur();
}

// A connect and an accept aborted while the handshake completes, at every point of
// it: the first packets still out, the accept queued, the handshake just done.
TEST(TasimaIptalYarisi, BaglanVeKabulleYarisanIptal) {
  asenkron::Calisma c(4);
  c.calistir([]() -> asio::awaitable<void> {
    const auto ex = co_await asio::this_coro::executor;
    auto su = co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), *sunucu_ayari(sabitler::alpn_oturum));
    CO_ASSERT_TRUE(su);
    auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(iu);
    for (int n = 0; n < 300; ++n) {
      auto kabul = asenkron::baslat(ex, su->kabul());
      auto bag = asenkron::baslat(ex, baglan(*iu, su->yerel_adres()));
      if (n % 4 != 0) co_await asenkron::uyu(std::chrono::microseconds(100 * (n % 37)));
      bag.iptal();
      kabul.iptal();
      if (auto b = co_await bag.bekle(); b && *b) (*b)->kapat(0, {});
      (void)co_await kabul.bekle();
    }
  }());
  c.durdur();
}

}  // namespace
