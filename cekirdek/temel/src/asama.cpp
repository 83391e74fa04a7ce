/*
 * Appends one line per stage, a microsecond stamp and a name, to the file named by
 * PELOVARD_ASAMA_IZI. The first call opens it for the rest of the process; without the variable,
 * stamping does nothing.
 */
#include "cekirdek/asama.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

namespace cekirdek::asama {

namespace {

int dosya() {
  static const int fd = [] {
    const char* yol = std::getenv("PELOVARD_ASAMA_IZI");
    if (yol == nullptr || *yol == '\0') return -1;
    return ::open(yol, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  }();
  return fd;
}

}  // namespace

bool acik() {
  return dosya() >= 0;
}

void damga(std::string_view ad) {
  const int fd = dosya();
  if (fd < 0) return;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  char satir[96];
  // The count of microseconds takes at most 20 characters, so with the space and a name cut to 64
  // bytes the text ends by byte 85, leaving room for the newline.
  const auto son = fmt::format_to_n(satir, sizeof satir - 1, "{} {}", us, ad.substr(0, 64));
  *son.out = '\n';
  [[maybe_unused]] const auto n = ::write(fd, satir, static_cast<std::size_t>(son.out - satir) + 1);
}

}  // namespace cekirdek::asama
