/*
 * Keeps the online state of a shared list of numbers current. The loop copies the list under its
 * lock, resolves the server anew each round, asks for the states in batches and posts one message
 * per answered batch. It then waits for the interval or an earlier signal. The lock is let go
 * before any network wait.
 */
#include "arayuz/durum/gorevler.hpp"

#include <algorithm>
#include <map>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pelovard::arayuz {

namespace asio = boost::asio;

asio::awaitable<void> durum_turu(Postaci p, std::vector<std::uint32_t> numaralar, cekirdek::sinyal::Adres sunucu) {
  for (std::size_t bas = 0; bas < numaralar.size(); bas += durum_partisi) {
    const auto son = std::min(numaralar.size(), bas + durum_partisi);
    std::vector<std::uint32_t> parti(numaralar.begin() + static_cast<std::ptrdiff_t>(bas),
                                     numaralar.begin() + static_cast<std::ptrdiff_t>(son));
    auto sorgu = cekirdek::sinyal::durumlar(sunucu, parti);
    auto yanit = co_await std::move(sorgu);
    // A failed batch is skipped: its numbers get no message this round, and the later batches are
    // still asked.
    if (!yanit) continue;
    std::map<std::uint32_t, bool> harita;
    // The shorter length is the limit: with 3 numbers asked and 2 states answered, the third stays
    // out of the map.
    for (std::size_t i = 0; i < std::min(parti.size(), yanit->size()); ++i) harita[parti[i]] = (*yanit)[i];
    p.gonder(Mesaj::Durumlar{std::move(harita)});
  }
}

asio::awaitable<void> durum_izle(Postaci p, std::shared_ptr<std::mutex> kilit,
                                 std::shared_ptr<std::vector<std::uint32_t>> numaralar, std::string sunucu,
                                 std::shared_ptr<cekirdek::asenkron::Bildirim> yeni) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer saat(co_await asio::this_coro::executor);
  for (;;) {
    std::vector<std::uint32_t> kopya;
    {
      std::lock_guard k(*kilit);
      kopya = *numaralar;
    }
    if (!kopya.empty()) {
      auto cozum = cekirdek::sinyal::sunucu_coz(sunucu);
      auto adres = co_await std::move(cozum);
      if (adres) {
        auto tur = durum_turu(p, std::move(kopya), *adres);
        co_await std::move(tur);
      }
    }
    saat.expires_after(durum_araligi);
    // Whichever wait ends first cancels the other, so a signal starts the next round early.
    if (yeni) {
      (void)co_await (saat.async_wait(asio::use_awaitable) || yeni->bekle());
    } else {
      co_await saat.async_wait(asio::use_awaitable);
    }
  }
}

}  // namespace pelovard::arayuz
