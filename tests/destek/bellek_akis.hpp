// An in-memory byte stream with the read-exact and write-all operations of a
// transport stream half, for testing the framing without a network.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/hata.hpp"
#include "cekirdek/ikili.hpp"

namespace destek {

struct BellekAkis {
  cekirdek::Baytlar veri;  // what can still be read; what was written
  std::size_t konum = 0;   // read position
  std::size_t okunan = 0;  // bytes handed to readers

  boost::asio::awaitable<cekirdek::Sonuc<void>> tam_oku(std::span<std::uint8_t> b) {
    const std::size_t n = std::min(b.size(), veri.size() - konum);
    std::copy_n(veri.begin() + static_cast<std::ptrdiff_t>(konum), n, b.begin());
    konum += n;
    okunan += n;
    if (n < b.size()) co_return cekirdek::hata("akış beklenmedik biçimde bitti");
    co_return cekirdek::Sonuc<void>{};
  }
  // At least one byte, or 0 at the end of what was written.
  boost::asio::awaitable<cekirdek::Sonuc<std::size_t>> biraz_oku(std::span<std::uint8_t> b) {
    const std::size_t n = std::min(b.size(), veri.size() - konum);
    std::copy_n(veri.begin() + static_cast<std::ptrdiff_t>(konum), n, b.begin());
    konum += n;
    okunan += n;
    co_return n;
  }
  boost::asio::awaitable<cekirdek::Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t> b) {
    veri.insert(veri.end(), b.begin(), b.end());
    co_return cekirdek::Sonuc<void>{};
  }
};

}  // namespace destek
