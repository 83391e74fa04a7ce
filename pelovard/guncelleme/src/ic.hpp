// Inner pieces of self-update shared by its source files and its tests: the system
// error text, the update key, streaming SHA-256, and the update image (a tar.gz of the
// application folder with a signed file list at its root).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cekirdek/dosya_akis.hpp"
#include "cekirdek/hata.hpp"
#include "temel/kodlama_metin.hpp"

namespace pelovard::guncelleme::ic {

// "<path>: <the system's description of errno>".
std::unexpected<cekirdek::Hata> sistem_hatasi(const std::filesystem::path& yol, int kod);

// 32 bytes of hex that decode as a point of the curve, or nothing.
std::optional<std::array<std::uint8_t, 32>> anahtar_coz(std::string_view hex);

// SHA-256 over pieces, the core's file digest; `bitir` gives lower-case hex, as the
// signed list writes it.
class Ozet {
 public:
  void ekle(std::span<const std::uint8_t> parca) { o_.ekle(parca); }
  std::string bitir() { return kodlama::hex_yaz(o_.bitir()); }

 private:
  cekirdek::dosya::Ozet o_;
};

// ---- The signed file list ----------------------------------------------------------

// One entry: a regular file with its permission bits and digest, or a symbolic link
// with its target. Folders are implied by the entries beneath them.
struct Girdi {
  enum class Tur { Dosya, Bag };
  Tur tur = Tur::Dosya;
  std::uint32_t kip = 0;  // at most 0777
  std::string sha256;
  std::string hedef;
  bool operator==(const Girdi&) const = default;
};
// By path relative to the application folder, "/"-separated.
using Liste = std::map<std::string, Girdi>;

// The list's JSON: {"dosyalar": [{"yol", "kip", "sha256"}...], "baglar": [{"yol",
// "hedef"}...]}; every path safe and given once, every link staying inside the folder.
cekirdek::Sonuc<Liste> liste_oku(std::string_view belge);
// The list file {"belge", "imza"}: the signature covers the list label and then the
// bytes of "belge", under the key `anahtar`.
cekirdek::Sonuc<Liste> imzali_liste_oku(std::string_view dosya, std::span<const std::uint8_t, 32> anahtar);

// A relative path with no empty, "." or ".." component (nothing else to refuse).
bool yol_guvenli(std::string_view yol);
// A link at `yol` pointing at `hedef` stays inside the folder (relative, and never
// above the root at any step).
bool bag_icerde(std::string_view yol, std::string_view hedef);

// Reads the image from `fd` to its end in 64 KiB pieces, every byte through SHA-256,
// and unpacks its tar.gz into the existing empty folder `klasor`. Absolute paths,
// "..", hard links, device nodes and other special files, links leaving the folder and
// paths through links are refused. Gives the hex digest of all bytes read.
cekirdek::Sonuc<std::string> ac(int fd, const std::filesystem::path& klasor);

// Copies the tree at `kaynak` into `hedef`, which it creates itself and which must not
// exist; files are flushed to disk. Nothing is followed through a symbolic link.
cekirdek::Sonuc<void> kopyala(const std::filesystem::path& kaynak, const std::filesystem::path& hedef);

// The tree at `klasor` must be exactly what its signed list (the list file at its root)
// says, verified with `anahtar`: no file extra, missing or changed, modes and link
// targets equal, no folder that holds nothing listed. The error names the first
// difference.
cekirdek::Sonuc<void> denetle(const std::filesystem::path& klasor, std::span<const std::uint8_t, 32> anahtar);

}  // namespace pelovard::guncelleme::ic
