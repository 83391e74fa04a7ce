// A private data folder and a fixed key store for the targets (and the seed writer)
// that go through the application's own file readers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "ortak.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/sistem.hpp"

namespace pv_fuzz {

// Always answers with the same data key, so that protected tokens can be read.
class SabitDepo final : public platform::AnahtarDeposu {
 public:
  Okuma oku(std::string_view, std::string_view) override { return {Durum::var, std::string(64, '7')}; }
  bool yaz(std::string_view, std::string_view, std::string_view) override { return false; }
};

inline std::filesystem::path& veri_kok() {
  static std::filesystem::path k;
  return k;
}

// Points XDG_DATA_HOME at a fresh folder (removed at exit) and installs the key store.
inline void veri_klasoru_kur() {
  char sablon[] = "/tmp/pv-fuzz-XXXXXX";
  if (!::mkdtemp(sablon)) bulgu("geçici klasör kurulamadı");
  veri_kok() = sablon;
  ::setenv("XDG_DATA_HOME", sablon, 1);
  std::filesystem::create_directories(veri_kok() / "PeloVard");
  (void)pelovard::sistem::anahtar_deposu_kur(std::make_unique<SabitDepo>());
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(veri_kok(), ec);
  });
}

// Replaces one file of the data folder with the input.
inline void veri_dosyasi(const char* ad, const std::uint8_t* veri, std::size_t boy) {
  std::ofstream(veri_kok() / "PeloVard" / ad, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(veri), static_cast<std::streamsize>(boy));
}

}  // namespace pv_fuzz
