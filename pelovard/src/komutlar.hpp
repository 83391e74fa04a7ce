// The front door's pieces that the entry point puts together: the argument helpers,
// pelovard:// links, the usage text and the one-shot terminal commands. Commands print
// their result on standard output and return success or an error; only the entry point
// turns an error into "Hata: {}" and status 1.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cekirdek/hata.hpp"

namespace pelovard {

using Argumanlar = std::vector<std::string>;

// Printed on standard error for a first argument that names no mode (status 0).
inline constexpr std::string_view kullanim =
    "kullanım:\n"
    "  pelovard host [--sinama] [--sentetik] [--port 7070]\n"
    "  pelovard baglan <numara|ip[:port]> --sifre <şifre>\n";

// The value after the first element equal to `ad`; nothing when that element is last.
std::optional<std::string> arg(const Argumanlar& args, std::string_view ad);

inline constexpr std::string_view baglanti_oneki = "pelovard://";
// The main window's arguments for a pelovard:// link: "--hedef" and the target, which
// keeps only ASCII letters, digits and ".:@-", at most 80 of them.
Argumanlar baglanti_argumanlari(std::string_view baglanti);

namespace komut {

cekirdek::Sonuc<void> surum(const Argumanlar& args);
cekirdek::Sonuc<void> version(const Argumanlar& args);
cekirdek::Sonuc<void> kaldir(const Argumanlar& args);
cekirdek::Sonuc<void> hizmet(const Argumanlar& args);

}  // namespace komut

// One line typed at the terminal (without its line feed). When standard input is a
// terminal its echo is off while the line is read, so a password never shows.
cekirdek::Sonuc<std::string> gizli_satir_oku();

}  // namespace pelovard
