// Helpers the tests share: running outside programs and driving coroutines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace destek {

struct SurecSonucu {
  int durum = -1;  // exit status, or -1 when the program could not run or was killed
  std::string cikti;
  std::string hata;
};

// Runs argv[0] (looked up in PATH) with the given arguments and optional standard
// input; never through a shell.
SurecSonucu calistir(const std::vector<std::string>& argv, const std::optional<std::string>& girdi = std::nullopt);

// True when the program is found in PATH.
bool program_var(const std::string& ad);

// A fresh private directory under the system's temporary folder, removed by the caller.
std::string gecici_dizin();

// Runs one coroutine to completion on a private io_context and returns its value.
template <class T>
T bekle(boost::asio::awaitable<T> is) {
  boost::asio::io_context io;
  auto f = boost::asio::co_spawn(io, std::move(is), boost::asio::use_future);
  io.run();
  return f.get();
}

}  // namespace destek
