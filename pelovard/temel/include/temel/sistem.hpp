// The data folder and secrets at rest.
//
// Secrets are enciphered (ChaCha20-Poly1305) under one random 32-byte data key kept in
// the system key store (service "Pelo Vard", account "veri-anahtari", 64 hex digits), so
// that a secret file copied to another computer cannot be read there. Without a key
// store secrets stay plain and keep working; the start-up migration protects them once a
// key exists. A protected file that cannot be deciphered is an error and is never
// written over.
//
// Forms: "PVM1" ‖ nonce(12) ‖ ciphertext+tag (koru); "PVK1" ‖ koru(content) for secret
// files (gizli_yaz); "dp1:" ‖ Base64(koru(token)) for tokens inside JSON files.
//
// Thread-safe: the data key is worked out once per process, on first use, under a
// once-only initialisation; everything else reads and writes files whole.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cekirdek/hata.hpp"
#include "platform/anahtar_deposu.hpp"

namespace pelovard::sistem {

using Baytlar = std::vector<std::uint8_t>;
using VeriAnahtari = std::array<std::uint8_t, 32>;

inline constexpr std::string_view anahtar_servisi = "Pelo Vard";
inline constexpr std::string_view anahtar_hesabi = "veri-anahtari";

// ${XDG_DATA_HOME:-$HOME/.local/share}/PeloVard ("PeloVard" in the current folder when
// neither is set), created 0700 when missing. Never fails: a folder that cannot be made
// shows up as the I/O errors of the files in it.
std::filesystem::path veri_klasoru();

// The data key from a key store: an item of 64 hex digits (either case, white space
// around it ignored) is the key; a missing item is created with a fresh random key; an
// unusable item is never replaced and gives no key, as does any store failure.
std::optional<VeriAnahtari> anahtar_bul(platform::AnahtarDeposu& depo);

// The process's data key, worked out on first use from the Secret Service (bounded wait).
const std::optional<VeriAnahtari>& veri_anahtari();
// Replaces the key store the process asks; only before the first use of the key (tests
// and tools). False when the key was already worked out.
bool anahtar_deposu_kur(std::unique_ptr<platform::AnahtarDeposu> depo);

// The protected form of `veri`, or a copy of it when there is no key.
cekirdek::Sonuc<Baytlar> koru(std::span<const std::uint8_t> veri);
// The reverse; data without the "PVM1" tag passes through unchanged.
cekirdek::Sonuc<Baytlar> coz(std::span<const std::uint8_t> veri);

// Writes "PVK1" ‖ koru(veri) atomically with mode 0600.
cekirdek::Sonuc<void> gizli_yaz(const std::filesystem::path& yol, std::span<const std::uint8_t> veri);

struct GizliIcerik {
  Baytlar veri;
  bool yeniden_yaz = false;  // not yet in the best form available: write it back with gizli_yaz
};
// Reads a secret file: nothing when it does not exist; an error when it exists but
// cannot be read or deciphered (the caller must then leave it alone).
cekirdek::Sonuc<std::optional<GizliIcerik>> gizli_oku(const std::filesystem::path& yol);

// Start-up migration: protects the plain secret files of the data folder once a key
// exists and narrows their mode to 0600. Reports nothing.
void duz_sirlari_koru();

// The permanent password ("kalici-sifre.bin"), nothing when absent or unreadable.
std::optional<std::string> kalici_sifre_oku();
// Sets (at least 8 characters) or, with nothing, deletes the permanent password.
cekirdek::Sonuc<void> kalici_sifre_kaydet(const std::optional<std::string>& sifre);

// Tokens kept inside JSON files: "dp1:" and the Base64 of the protected form, or the
// plain token when it cannot be protected.
std::string jeton_koru(std::string_view jeton);
// Nothing when a "dp1:" token cannot be decoded or deciphered; plain text passes through.
std::optional<std::string> jeton_coz(std::string_view metin);

// Opens an http or https address with xdg-open, without waiting for it. Any other
// address is refused.
cekirdek::Sonuc<void> tarayicida_ac(std::string_view adres);

cekirdek::Sonuc<void> yonetici_olarak_baslat(std::string_view argumanlar);
cekirdek::Sonuc<void> yonetici_olarak_calistir_bekle(const std::vector<std::string>& argumanlar);

// Whole-file helpers of the data folder's files. dosya_oku: nothing when the file does
// not exist, an error when it exists and cannot be read.
cekirdek::Sonuc<std::optional<Baytlar>> dosya_oku(const std::filesystem::path& yol);

// The environment variable's value; nothing when it is unset or not UTF-8.
std::optional<std::string> ortam(const char* ad);

// A test seam: `ortam(ad)` in builds made for tests and benchmarks, never anything in
// a release build, where whoever sets a process's environment must not be able to
// replace the keys and roots it trusts.
std::optional<std::string> test_kapisi(const char* ad);

}  // namespace pelovard::sistem
