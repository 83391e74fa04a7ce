/*
 * Finds the value that follows an option in an argument list, and reads one line from standard
 * input, with the echo switched off when that input is a terminal.
 */
#include "temel/argumanlar.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelovard {

std::optional<std::string> arg(const Argumanlar& args, std::string_view ad) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != ad) continue;
    // An option in last place has no value and gives the same answer as an option that is absent.
    if (i + 1 == args.size()) return std::nullopt;
    return args[i + 1];
  }
  return std::nullopt;
}

cekirdek::Sonuc<std::string> gizli_satir_oku() {
  termios eski{};
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &eski) == 0;
  if (terminal) {
    termios sessiz = eski;
    sessiz.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    sessiz.c_lflag |= ECHONL;  // the line feed still shows, so the next output starts on a new line
    ::tcsetattr(STDIN_FILENO, TCSANOW, &sessiz);
  }
  std::string satir;
  bool bitti = false;
  int hata_kodu = 0;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      hata_kodu = errno;
      break;
    }
    // A last line without a line feed counts if it holds text: "abc" and then end of input gives
    // "abc", while end of input at once is an error.
    if (n == 0 || c == '\n') {
      bitti = n == 1 || !satir.empty();
      break;
    }
    satir += c;
  }
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &eski);
  if (hata_kodu != 0) return cekirdek::hata("satır okunamadı: {}", std::strerror(hata_kodu));
  if (!bitti) return cekirdek::hata("satır okunamadı: girdi bitti");
  return satir;
}

}  // namespace pelovard
