// A private home for one test: HOME points at a fresh folder, and every variable that
// would lead the program to the user's real data, keyring or servers is unset. The
// folder is removed and the variables restored when the object goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "destek/surec.hpp"

namespace destek {

class GeciciEv {
 public:
  GeciciEv() : dizin_(gecici_dizin()) {
    for (const char* ad : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                           "COMPUTERNAME", "HOSTNAME", "USERPROFILE", "PELOVARD_SUNUCU", "PELOVARD_ORTAK"}) {
      const char* d = std::getenv(ad);
      eski_[ad] = d ? std::optional<std::string>(d) : std::nullopt;
      ::unsetenv(ad);
    }
    ::setenv("HOME", dizin_.c_str(), 1);
    // The per-user runtime folder too (the main window's lock and sockets live there):
    // tests running at once must not meet there.
    ::setenv("XDG_RUNTIME_DIR", (dizin_ / "calisma").c_str(), 1);
  }
  GeciciEv(const GeciciEv&) = delete;
  GeciciEv& operator=(const GeciciEv&) = delete;
  ~GeciciEv() {
    for (const auto& [ad, d] : eski_) {
      if (d) ::setenv(ad.c_str(), d->c_str(), 1);
      else ::unsetenv(ad.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(dizin_, ec);
  }

  const std::filesystem::path& dizin() const { return dizin_; }
  // The data folder the program uses under this home.
  std::filesystem::path veri() const { return dizin_ / ".local" / "share" / "PeloVard"; }

 private:
  std::filesystem::path dizin_;
  std::map<std::string, std::optional<std::string>> eski_;
};

}  // namespace destek
