// The viewer process `baglan`: one window for one remote computer. It reads the target
// and the password, starts the connection driver, the pumps and the timers on the
// process runtime and runs the window's event cycle on the main thread until the window
// ends it. Closing the window tells the session to end and exits with status 0, whatever
// became of the connection; the parent reads the marker lines on standard output.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "cekirdek/hata.hpp"
#include "giris/komutlar.hpp"

namespace pelovard {

// The password line: up to and including the first line feed (or the end of input),
// without leading and trailing Unicode white space. Fails on a read error and on text
// that is not UTF-8.
cekirdek::Sonuc<std::string> sifre_satiri_oku(std::istream& girdi);

// Target and password from the command line (the password read from `girdi` for
// `--sifre-stdin`).
struct BaglanGirdisi {
  std::string hedef;
  std::string sifre;
};
cekirdek::Sonuc<BaglanGirdisi> baglan_argumanlari(const Argumanlar& args, std::istream& girdi);

namespace komut {
cekirdek::Sonuc<void> baglan(const Argumanlar& args);
}

}  // namespace pelovard
