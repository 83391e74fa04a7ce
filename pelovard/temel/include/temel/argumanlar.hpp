// A command's arguments and the helpers every front end reads them with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cekirdek/hata.hpp"

namespace pelovard {

using Argumanlar = std::vector<std::string>;

// The value after the first element equal to `ad`; nothing when that element is last.
std::optional<std::string> arg(const Argumanlar& args, std::string_view ad);

// One line typed at the terminal (without its line feed). When standard input is a
// terminal its echo is off while the line is read, so a password never shows.
cekirdek::Sonuc<std::string> gizli_satir_oku();

}  // namespace pelovard
