// What the double programs share: their --adres argument and running until SIGINT or
// SIGTERM.
#pragma once

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "cekirdek/sinyal.hpp"

namespace ciftler::program {

// `metin` resolved as the application resolves its server setting; on failure the
// error is printed after the program's name.
inline std::optional<cekirdek::sinyal::Adres> adres(const char* program, const char* metin) {
  boost::asio::io_context io;
  auto f = boost::asio::co_spawn(io, cekirdek::sinyal::sunucu_coz(metin), boost::asio::use_future);
  io.run();
  const auto a = f.get();
  if (!a) {
    std::fprintf(stderr, "%s: %s\n", program, a.error().mesaj.c_str());
    return std::nullopt;
  }
  return *a;
}

// Made before any serving thread starts: SIGPIPE is ignored and SIGINT and SIGTERM
// are blocked, so that only `bekle` takes them.
class Sonlanma {
 public:
  Sonlanma() {
    std::signal(SIGPIPE, SIG_IGN);
    sigemptyset(&sinyaller_);
    sigaddset(&sinyaller_, SIGINT);
    sigaddset(&sinyaller_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinyaller_, nullptr);
  }

  // Until SIGINT or SIGTERM arrives.
  void bekle() {
    int gelen = 0;
    sigwait(&sinyaller_, &gelen);
  }

 private:
  sigset_t sinyaller_;
};

}  // namespace ciftler::program
