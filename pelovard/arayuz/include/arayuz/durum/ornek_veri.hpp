// The sample data of the main window (PELOVARD_ORNEK): a fixed company book, sharing
// data and the keywords that open a chosen page or dialog, so that any screen can be
// shown and captured without an account, a server or a network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "defter/defter.hpp"
#include "hesap/hesap.hpp"
#include "hesap/paylasim.hpp"

namespace pelovard::arayuz::ornek {

// Twelve branches g0..g11, their till computers and four machines of "Kadıköy Mağaza".
defter::Defter defter();
// The presence of the book's computers: a till is offline when its number is a
// multiple of four; the manager's computer is online.
std::map<std::uint32_t, bool> durumlar();
// The account's computers and the ones shared with it; `firma`: company-only sharing.
hesap::paylasim::Bilgisayarlarim bilgisayarlarim(bool firma);
// The sample company's signed-in account (no token: it reaches no service).
hesap::Hesap hesap();
// A branch name's short form in names: its first three letters, ASCII capitals.
std::string kisaltma(std::string_view sube);
// The settings section asked for by "ayarlar-<digit>"; none without a digit there.
std::optional<std::size_t> ayar_sekmesi(std::string_view deger);

}  // namespace pelovard::arayuz::ornek
