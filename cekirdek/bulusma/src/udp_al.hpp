// Receiving one UDP datagram with a deadline, shared by discovery and the relay code.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cekirdek/sistem_hatasi.hpp"
#include "cekirdek/hata.hpp"
#include "cekirdek/zaman.hpp"

namespace cekirdek::detay {

struct Alinan {
  std::size_t boy = 0;
  boost::asio::ip::udp::endpoint gonderen;
};

// Waits for a datagram until `son`; nothing when `son` comes first. The socket must
// be non-blocking: readiness is awaited and the datagram read directly, so a time-out
// never swallows one. A datagram longer than the buffer is cut to it.
inline boost::asio::awaitable<Sonuc<std::optional<Alinan>>> udp_al(boost::asio::ip::udp::socket& s,
                                                                   boost::asio::steady_timer& saat,
                                                                   std::span<std::uint8_t> tampon, Zaman son) {
  namespace asio = boost::asio;
  using namespace asio::experimental::awaitable_operators;
  constexpr auto tuple_ile = asio::as_tuple(asio::use_awaitable);
  for (;;) {
    Alinan a;
    boost::system::error_code ec;
    a.boy = s.receive_from(asio::buffer(tampon.data(), tampon.size()), a.gonderen, 0, ec);
    if (!ec) co_return a;
    if (ec != asio::error::would_block && ec != asio::error::try_again) co_return hata("{}", cekirdek::sistem_hatasi(ec));
    if (std::chrono::steady_clock::now() >= son) co_return std::nullopt;
    saat.expires_at(son);
    auto r = co_await (s.async_wait(asio::ip::udp::socket::wait_read, tuple_ile) || saat.async_wait(tuple_ile));
    if (r.index() == 1) co_return std::nullopt;
    if (auto [hata_kodu] = std::get<0>(r); hata_kodu) co_return hata("{}", cekirdek::sistem_hatasi(hata_kodu));
  }
}

inline boost::asio::awaitable<void> uyu(boost::asio::steady_timer& saat, Zaman zaman) {
  saat.expires_at(zaman);
  co_await saat.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

}  // namespace cekirdek::detay
