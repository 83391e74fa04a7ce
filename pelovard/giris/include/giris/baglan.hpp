// The viewer process `baglan`: one window for one remote computer. It reads the target
// and the password, starts the connection driver, the pumps and the timers on the
// process runtime and runs the window's event cycle on the main thread until the window
// ends it. Closing the window tells the session to end. The exit status is 0 when the
// user closed the window or the session ended in order, 1 when the connection ended in
// an error (the window's end line "Bağlantı bitti: …" says which) or the process
// failed ("Hata: …"); the parent reads the marker lines on standard output.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cekirdek/hata.hpp"
#include "cekirdek/kimlik.hpp"
#include "giris/komutlar.hpp"

namespace pelovard::giris {

// The password line: up to and including the first line feed (or the end of input),
// without leading and trailing Unicode white space. Fails on a read error and on text
// that is not UTF-8.
cekirdek::Sonuc<std::string> sifre_satiri_oku(std::istream& girdi);
// The identity line: exactly 64 hexadecimal digits (a trailing "\r" dropped) up to the
// next line feed or the end of input; anything else fails with "standart girdide cihaz
// kimliği yok". The line's memory is wiped.
cekirdek::Sonuc<cekirdek::kimlik::Kimlik> kimlik_satiri_oku(std::istream& girdi);

// Target and password from the command line (the password read from `girdi` for
// `--sifre-stdin`). With `--kimlik-stdin` as well, the line after the password holds
// the device identity's seed in 64 hexadecimal digits: the main window that starts a
// viewer has the identity already, and the key store is not asked again. A line that
// is not exactly that fails; the seed is never taken from the command line.
struct BaglanGirdisi {
  std::string hedef;
  std::string sifre;
  std::optional<cekirdek::kimlik::Kimlik> kimlik;
};
cekirdek::Sonuc<BaglanGirdisi> baglan_argumanlari(const Argumanlar& args, std::istream& girdi);
// The same, the lines `--sifre-stdin` (and `--kimlik-stdin`) ask for read from the
// descriptor `fd` a byte at a time into `tampon`, which is wiped before this returns:
// no copy of the password or the seed stays in a stream's buffer, and nothing after the
// lines asked for is taken from `fd`. Input beyond `tampon` is left unread.
cekirdek::Sonuc<BaglanGirdisi> baglan_argumanlari(const Argumanlar& args, int fd, std::span<char> tampon);

// How the connection of a viewer process whose window ran came to its end.
enum class BaglanSonu : std::uint8_t {
  Kapandi,  // the user closed the window, or the session ended in order: status 0
  Hatali,   // the connection driver ended with an error: status 1
};

// The process; an error is a failure of the process itself (arguments, identity, the
// window system), which the caller prints as "Hata: {}".
cekirdek::Sonuc<BaglanSonu> baglan(const Argumanlar& args);
// The same, printing that failure, as an exit status.
int baglan_durumu(const Argumanlar& args);

}  // namespace pelovard::giris
