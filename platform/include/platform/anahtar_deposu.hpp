// The system key store: one password text per (service, account). On this system it is
// the Secret Service (gnome-keyring and friends) reached through libsecret.
//
// Never prompts the user: a locked keyring, a missing default keyring or a store that
// would need an unlock prompt all count as an error. Every call ends within the wait
// given at construction; a store that does not answer in time counts as an error.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class AnahtarDeposu {
 public:
  enum class Durum {
    var,   // the item exists and its text was read
    yok,   // the store answered that there is no such item
    hata,  // no store, locked, timed out, or any other failure
  };
  struct Okuma {
    Durum durum = Durum::hata;
    std::string metin;
  };

  virtual ~AnahtarDeposu() = default;
  virtual Okuma oku(std::string_view servis, std::string_view hesap) = 0;
  // Creates the item in the default keyring; false on any failure.
  virtual bool yaz(std::string_view servis, std::string_view hesap, std::string_view metin) = 0;
};

// The Secret Service on the session bus. Without a session bus every call is an error
// at once (no bus is started for us).
std::unique_ptr<AnahtarDeposu> gizli_servis(std::chrono::milliseconds en_uzun_bekleme);

}  // namespace platform
