// The probe's input scripts: fixed sequences of input events with pauses, chosen by
// `--betik`, that exercise typing (as characters and as keys), a click and key chords
// on the remote computer before the probe saves the last picture. A script is a list
// of steps, played on the probe's task; sends wait for room and never drop an event.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/mesaj.hpp"
#include "temel/argumanlar.hpp"

namespace pelovard::goruntuleyici::betik {

// One event to send, or a pause.
using Adim = std::variant<cekirdek::mesaj::Girdi, cekirdek::Sure>;

// `--tikla X,Y`: fractions of the remote screen as 0…65535 positions; nothing unless
// both numbers parse.
std::optional<std::pair<std::uint16_t, std::uint16_t>> tikla_coz(std::string_view deger);

// The steps of the script named by `--betik` (none or an unknown name: the default).
std::vector<Adim> adimlar(std::optional<std::string_view> ad, const Argumanlar& args);
// The closing step, run after the session was told to end; only "calistir" has one.
std::vector<Adim> kapanis_adimlari(std::optional<std::string_view> ad);

// Plays the steps; the error of the first send that failed (the session has gone).
boost::asio::awaitable<cekirdek::Sonuc<void>> oynat(std::vector<Adim> adimlar,
                                                    cekirdek::asenkron::Gonderici<cekirdek::mesaj::Girdi>& girdi);

boost::asio::awaitable<cekirdek::Sonuc<void>> betik_oynat(std::optional<std::string_view> ad, const Argumanlar& args,
                                                          cekirdek::asenkron::Gonderici<cekirdek::mesaj::Girdi>& girdi);
boost::asio::awaitable<cekirdek::Sonuc<void>> betik_kapat(std::optional<std::string_view> ad,
                                                          cekirdek::asenkron::Gonderici<cekirdek::mesaj::Girdi>& girdi);

}  // namespace pelovard::goruntuleyici::betik
