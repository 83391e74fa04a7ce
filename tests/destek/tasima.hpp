// Helpers for tests that hold both ends of a transport connection.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "cekirdek/hata.hpp"
#include "cekirdek/tasima.hpp"

namespace destek {

// The next incoming connection of a server endpoint, with its handshake finished.
inline boost::asio::awaitable<cekirdek::Sonuc<cekirdek::tasima::Baglanti>> bir_kabul(const cekirdek::tasima::Uc& uc) {
  auto g = co_await uc.kabul();
  if (!g) co_return cekirdek::hata("uç kapandı");
  co_return co_await g->tamamla();
}

}  // namespace destek
