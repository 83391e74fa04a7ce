// Self-update and the tool that signs updates.
//
// The account service serves a version record signed with the maker's update key and
// the image it describes. The program believes a record only when the update key
// verifies it, downloads the image into its per-user private temporary folder, checks
// its size and SHA-256 against the record, and installs it: the image (a tar.gz of the
// application folder carrying a file list signed with the same key) is re-hashed
// while it is unpacked into a fresh private folder, copied beside the running
// application folder, checked file by file against the signed list, and swapped in.
// Nothing of an image runs unless the update key vouches for every byte of it.
//
// Every operation blocks its thread; the progress cell is the only shared state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cekirdek/hata.hpp"

namespace pelovard::guncelleme {

// ---- The version record ------------------------------------------------------------

struct Surum {
  std::string surum;        // shown to people
  std::uint64_t yapi = 0;   // build number, compared with ours
  std::uint64_t boyut = 0;  // image size in bytes
  std::string sha256;       // of the image, 64 lower-case hex characters
  std::string notlar;
  bool operator==(const Surum&) const = default;
};

// A `Surum` from its JSON object or array form (the fifth value may be left out).
// Members not named are ignored; a repeated member is an error. No value checks.
cekirdek::Sonuc<Surum> surum_oku(std::string_view belge);

// An update is offered exactly when the record's build number is greater than ours.
bool yeni_mi(const Surum& kayit, std::uint64_t bu_yapi);

inline constexpr std::string_view anahtar_yok_metni = "güncelleme anahtarı yok";
inline constexpr std::string_view imza_gecersiz_metni = "Sürüm bilgisinin imzası geçersiz; güncelleme yapılmadı";
inline constexpr std::string_view tutmuyor_metni =
    "İndirilen dosya imzalı sürüm bilgisiyle tutmuyor (değiştirilmiş olabilir); kurulmadı";

// The update key as 64 hex characters: in test builds PELOVARD_GUNCELLEME_ANAHTARI
// when set, else (and always in a release build) the built-in one.
std::string anahtar_metni();

// The reply of the version request checked with the key (`anahtar_hex`): its "belge"
// must carry a valid signature in "imza", read as a Surum with a 64-character digest
// and a size other than 0. Errors are the user texts above, or the reading error's
// text when the reply is not JSON.
cekirdek::Sonuc<Surum> imzali_kayit_oku(std::string_view yanit, std::string_view anahtar_hex);

// The verified record the service publishes now, or an error text.
cekirdek::Sonuc<Surum> sunucudaki();

// ---- Download ----------------------------------------------------------------------

inline constexpr int indirme_denemesi = 3;
inline constexpr std::size_t indirme_parcasi = 65'536;

// Bytes received so far by the running download; read by the window without a lock.
using Ilerleme = std::atomic<std::uint64_t>;

// The whole of one attempt is bounded too, in proportion to the image's size: a link
// that trickles just above the stall limit cannot hold a download (and whoever waits
// for it) for hours.
inline constexpr std::uint64_t en_dusuk_ortalama_hiz = 32 * 1024;  // bytes per second
std::chrono::milliseconds indirme_suresi(std::uint64_t boyut);
inline constexpr std::string_view durduruldu_metni = "İndirme durduruldu";

// The download folder: "PeloVard-guncelleme" in the per-user private temporary folder,
// made 0700 and ours (never a shared folder, never through a symbolic link).
cekirdek::Sonuc<std::filesystem::path> indirme_klasoru();

// Downloads the image of `kabul` (or of a newer record published meanwhile) with at
// most three attempts, and gives the path of a file whose size and digest match the
// record it was fetched for, together with that record.
struct Indirilen {
  std::filesystem::path yol;
  Surum kayit;
};
// `dur`, when given, is looked at while data flows and between attempts: once set, the
// download ends with `durduruldu_metni` (the window closing).
cekirdek::Sonuc<Indirilen> indir(const Surum& kabul, Ilerleme& ilerleme, const std::atomic<bool>* dur = nullptr);

// ---- Install -----------------------------------------------------------------------

// Installs the image `goruntu` that `indir` gave for `kayit` over the application
// folder that holds this executable, starts the new program and ends this process
// with status 0. Returns only with the reason it did not: the running application
// is then still in place and no ".yeni" copy is left behind.
cekirdek::Hata kur(const std::filesystem::path& goruntu, const Surum& kayit);

// The part of `kur` before the relaunch, for any application folder: on success the
// folder at `uygulama` holds the new version and the image file is gone.
cekirdek::Sonuc<void> yerine_koy(const std::filesystem::path& uygulama, const std::filesystem::path& goruntu,
                                 const Surum& kayit);

// Start-up: removes the previous version left beside the application folder and the
// download folder. Reports nothing.
void artiklari_temizle();

// ---- The signing tool --------------------------------------------------------------

// Creates the 32-byte seed at `yol` when nothing is there (0600 from the first byte,
// never through a symbolic link, never over an existing file) and gives the public
// key in lower-case hex.
cekirdek::Sonuc<std::string> anahtar_uret(const std::filesystem::path& yol);

// The Base64 Ed25519 signature, under the seed at `anahtar`, over the exact bytes of
// the version-record file at `surum` (which must read as a Surum).
cekirdek::Sonuc<std::string> imzala(const std::filesystem::path& surum, const std::filesystem::path& anahtar);

}  // namespace pelovard::guncelleme
