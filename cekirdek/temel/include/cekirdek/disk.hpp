// Files that matter on disk: replaced whole or not at all, and the per-user private
// folder for temporary files. Every module that writes a file another run will read
// (settings, identity, secrets, account record, downloads being put in place) goes
// through here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "cekirdek/hata.hpp"

namespace cekirdek::disk {

// Mode of files that hold secrets; plain application files use kip_duz.
inline constexpr mode_t kip_gizli = 0600;
inline constexpr mode_t kip_duz = 0644;

// Writes a file in place of another without ever leaving half of it: the bytes go to a
// fresh temporary file in the target's folder (O_EXCL, created with the final mode),
// which is flushed to disk and then renamed over the target; the folder is flushed last.
// If the process dies before bitir(), the old file is untouched and the temporary file
// is removed by the destructor (or left behind, never under the target's name, when the
// process is killed). Not thread-safe; one writer per object.
class AtomikYazici {
 public:
  static Sonuc<AtomikYazici> ac(const std::filesystem::path& hedef, mode_t kip);

  AtomikYazici(AtomikYazici&&) noexcept;
  AtomikYazici& operator=(AtomikYazici&&) = delete;
  AtomikYazici(const AtomikYazici&) = delete;
  ~AtomikYazici();

  Sonuc<void> yaz(std::span<const std::uint8_t> veri);
  // Flushes and renames; after an error the target is unchanged and the temporary gone.
  Sonuc<void> bitir();

 private:
  AtomikYazici(std::filesystem::path hedef, std::filesystem::path gecici, int fd)
      : hedef_(std::move(hedef)), gecici_(std::move(gecici)), fd_(fd) {}
  void birak();

  std::filesystem::path hedef_;
  std::filesystem::path gecici_;
  int fd_ = -1;
};

// The whole file in one call. Errors carry the system's description of the failure.
Sonuc<void> atomik_yaz(const std::filesystem::path& hedef, std::span<const std::uint8_t> veri, mode_t kip);
Sonuc<void> atomik_yaz(const std::filesystem::path& hedef, std::string_view veri, mode_t kip);

// Creates the folder (and missing parents) and makes sure it is ours and 0700: a folder
// that is a symbolic link, not a directory, or owned by another user is refused; one
// that is ours but open to others is narrowed to 0700.
Sonuc<void> ozel_klasor(const std::filesystem::path& klasor);

// The per-user private temporary folder: $XDG_RUNTIME_DIR when it is set and absolute,
// else /tmp/PeloVard-<uid>; created 0700, refused when owned by another user.
Sonuc<std::filesystem::path> ozel_gecici_klasor();

}  // namespace cekirdek::disk
