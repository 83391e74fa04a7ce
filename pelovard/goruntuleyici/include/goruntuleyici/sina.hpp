// The probe client `sina`: connects to a host as a viewer without a window, prints what
// it learns, sends an input script, saves the newest picture as a raw PPM file and ends
// the session; `--betik yetki` instead asks the host for administrator rights and
// reconnects when they are granted. Built for end-to-end tests of a host. A host that
// has not accepted within 10 s (its user still deciding, say) ends the run with
// "bağlanılamadı: …"; the session is closed then, so a later approval opens nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/goruntu_pompasi.hpp"
#include "cekirdek/hata.hpp"
#include "cekirdek/mesaj.hpp"
#include "temel/argumanlar.hpp"

namespace pelovard::goruntuleyici {

// "P6 {w} {h} 255\n", then red, green and blue of every pixel in order.
std::string ppm_yaz(const cekirdek::oturum::GoruntuOlayi& kare);

// `--ekran N` (1-based, "+" allowed, 0 counts as 1) as the 0-based screen index.
std::optional<std::uint8_t> ekran_sirasi(const Argumanlar& args);

// The probe's line for a host's screen list.
std::string monitor_satiri(const cekirdek::mesaj::KontrolTurleri::Ekranlar& e);

boost::asio::awaitable<cekirdek::Sonuc<void>> sina(std::string hedef, Argumanlar args, std::string sifre,
                                                   std::string cikti);

cekirdek::Sonuc<void> sina(const Argumanlar& args);

}  // namespace pelovard::goruntuleyici
