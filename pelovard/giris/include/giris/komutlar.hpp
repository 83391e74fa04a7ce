// The front door's pieces that the entry point puts together: pelovard:// links, the
// usage text and the one-shot terminal commands. Commands print their result on standard
// output and return success or an error; only the entry point turns an error into
// "Hata: {}" and status 1.
#pragma once

#include <string>
#include <string_view>

#include "arayuz/durum/arayuz.hpp"
#include "cekirdek/hata.hpp"
#include "temel/argumanlar.hpp"

namespace pelovard::giris {

// Printed on standard error for a first argument that names no mode (status 0).
inline constexpr std::string_view kullanim =
    "kullanım:\n"
    "  pelovard host [--sinama] [--sentetik] [--port 7070]\n"
    "  pelovard baglan <numara|ip[:port]> --sifre <şifre>\n";

inline constexpr std::string_view baglanti_oneki = "pelovard://";
// The target a pelovard:// link names: the text after the prefixes, keeping only ASCII
// letters, digits and ".:@-", at most 80 of them. A link gives the main window this
// target and nothing else: the window's flags come only from a real command line.
std::string baglanti_hedefi(std::string_view baglanti);
// The main window's start-up for a link: no flag set, the link's target.
arayuz::Baslangic baglanti_baslangici(std::string_view baglanti);

cekirdek::Sonuc<void> surum(const Argumanlar& args);
cekirdek::Sonuc<void> version(const Argumanlar& args);
cekirdek::Sonuc<void> kaldir(const Argumanlar& args);
cekirdek::Sonuc<void> hizmet(const Argumanlar& args);

}  // namespace pelovard::giris
