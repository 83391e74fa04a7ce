// Recent connections and favourites of the main window: the records, the list rule
// (newest first, one record per target and per computer number, at most 12 after an
// addition) and the two files in the data folder, read once at start-up and rewritten
// whole, atomically, after every change. Reading is silent: any fault gives the empty
// list or set.
//
// GUI thread only (the files have no other writer).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cekirdek/hata.hpp"
#include "defter/defter.hpp"

namespace pelovard::arayuz {

inline constexpr std::string_view son_dosyasi = "son-baglantilar.json";
inline constexpr std::string_view sik_dosyasi = "sik-kullanilanlar.json";
inline constexpr std::size_t son_siniri = 12;
// Recent records an address-book entry's card shows.
inline constexpr std::size_t kayit_gecmisi_siniri = 4;

struct SonBaglanti {
  std::string hedef;
  std::string ad;
  std::optional<std::uint32_t> numara;  // none for RDP and SSH
  std::uint64_t zaman = 0;              // Unix seconds
  defter::Tur tur = defter::Tur::Vard;
  bool operator==(const SonBaglanti&) const = default;
};

// Favourite keys: address-book entry ids. The file's order carries no meaning.
using SikKullanilanlar = std::set<std::string>;

// Drops the records with the same target (exact) or, when the new one has a number,
// the same number reached the same way (by an address, or by a number or alias);
// puts the new record first; keeps at most `son_siniri`.
void son_listeye_ekle(std::vector<SonBaglanti>& liste, SonBaglanti yeni);
// The records of one entry: same target (exact) and kind, in list order, at most 4.
std::vector<SonBaglanti> kayit_gecmisi(const std::vector<SonBaglanti>& liste, std::string_view adres, defter::Tur tur);

// Two-space pretty JSON, every member written, no final line break ("[]" when empty).
std::string son_metni(const std::vector<SonBaglanti>& liste);
// Objects or five-value arrays; a missing "tur" reads as "Vard"; any fault: the error.
cekirdek::Sonuc<std::vector<SonBaglanti>> son_coz(std::string_view metin);
// Compact JSON array of strings.
std::string sik_metni(const SikKullanilanlar& sik);
cekirdek::Sonuc<SikKullanilanlar> sik_coz(std::string_view metin);

// The files in `klasor`; reading never fails (empty on any fault), writing is atomic.
std::vector<SonBaglanti> son_oku(const std::filesystem::path& klasor);
SikKullanilanlar sik_oku(const std::filesystem::path& klasor);
cekirdek::Sonuc<void> son_yaz(const std::filesystem::path& klasor, const std::vector<SonBaglanti>& liste);
cekirdek::Sonuc<void> sik_yaz(const std::filesystem::path& klasor, const SikKullanilanlar& sik);

}  // namespace pelovard::arayuz
