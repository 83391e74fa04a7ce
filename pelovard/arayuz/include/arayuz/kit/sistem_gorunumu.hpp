// The system appearance for the "follow the system" theme: the desktop's colour
// scheme from `gsettings` where it exists. Light when nothing answers.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace pelovard::arayuz {

// Reads `<program> get org.gnome.desktop.interface color-scheme` (no shell, at most
// `sure` long): true for a dark scheme, false for another one, none when the program
// is missing, fails or does not answer in time. `program` exists for tests.
std::optional<bool> sistem_koyu_mu(std::string_view program = "gsettings",
                                   std::chrono::milliseconds sure = std::chrono::milliseconds(1000));

// The answer of gsettings, e.g. "'prefer-dark'\n".
std::optional<bool> renk_semasi_coz(std::string_view cikti);

}  // namespace pelovard::arayuz
