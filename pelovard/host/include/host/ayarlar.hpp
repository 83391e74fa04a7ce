// The host settings of this computer ("ayarlar.json" in the data folder) and start at
// login (an XDG autostart entry that starts the program with "--arka").
//
// Reading is strict and never fails: a file that is not exactly one JSON object with
// well-typed values and no repeated key gives every default; a missing key gives its
// own default. Every call reads or writes the file afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cekirdek/hata.hpp"

namespace pelovard::host::ayarlar {

struct Ayarlar {
  std::size_t sifre_uzunlugu = 6;       // temporary password length; saved clamped to 6..12
  bool oturumdan_sonra_yenile = true;   // a new temporary password after each session
  std::uint32_t sifre_omru_dk = 60;     // lifetime of a temporary password, 0 = never expires
  bool onay = false;                    // the local user approves each incoming connection
  bool pano = true;                     // clipboard synchronisation allowed
  bool dosya = true;                    // receiving files allowed
  bool yetki_istenebilir = true;        // a viewer may ask for administrator rights
  bool yerel_ag = true;                 // answer scans of the local network
  bool hesapla_sifresiz = true;         // account access without a password allowed

  bool operator==(const Ayarlar&) const = default;
};

inline constexpr std::size_t en_kisa_sifre = 6;
inline constexpr std::size_t en_uzun_sifre = 12;

// The settings from a file's text (the reading rules above); exposed for the tests.
Ayarlar metinden(std::string_view metin);
// The file's text: two-space pretty JSON in field order, no final line feed.
std::string metne(const Ayarlar& a);

Ayarlar oku();
cekirdek::Sonuc<void> kaydet(const Ayarlar& a);

// ${XDG_CONFIG_HOME:-$HOME/.config}/autostart/<application id>.desktop; nothing when
// neither variable gives a folder.
std::optional<std::filesystem::path> mac_baslatici();
bool baslangicta_mi();
cekirdek::Sonuc<void> baslangic_ayarla(bool acik);
// The autostart entry for an executable path (exposed for the tests).
cekirdek::Sonuc<std::string> baslatici_metni(std::string_view program_yolu);

}  // namespace pelovard::host::ayarlar
