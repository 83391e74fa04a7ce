// The control stream's sending half, shared by every writer of control messages of
// one session (host or viewer: the handler or display pump, commands, clipboard and
// files). Each writer holds the lock for one whole frame, so frames never interleave.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/hata.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/tasima.hpp"

namespace cekirdek::oturum {

class KontrolYazici {
 public:
  explicit KontrolYazici(tasima::GonderAkisi akis) : akis_(std::move(akis)) {}

  // Writes one message as one frame.
  boost::asio::awaitable<Sonuc<void>> yaz(const mesaj::Kontrol& mesaj) {
    auto akis = co_await akis_.kilitle();
    co_return co_await mesaj::yaz(*akis, mesaj);
  }
  // Finishes the sending half under the lock, after any frame being written.
  boost::asio::awaitable<Sonuc<void>> bitir() {
    auto akis = co_await akis_.kilitle();
    co_return co_await akis->bitir();
  }

 private:
  asenkron::Kilit<tasima::GonderAkisi> akis_;
};

using KontrolYaziciPtr = std::shared_ptr<KontrolYazici>;

}  // namespace cekirdek::oturum
