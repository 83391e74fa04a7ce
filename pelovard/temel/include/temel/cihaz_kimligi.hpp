// The device identity and the names of this computer, the received-files folder and the
// host keys a viewer has pinned per target. Each call reads its files afresh.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cekirdek/hata.hpp"
#include "cekirdek/kimlik.hpp"

namespace pelovard {

// The identity stored in a secret file. A missing file, or one whose content is not a
// 32-byte seed, gets a new identity (stored before it is returned). A file that exists
// but cannot be read or deciphered is an error and stays as it is: replacing it would
// change this computer's number and lose what was bound to the old key.
cekirdek::Sonuc<cekirdek::kimlik::Kimlik> kimlik_yukle(const std::filesystem::path& yol);
// "kimlik.bin" of the data folder.
std::filesystem::path kimlik_dosyasi();

// The signer installed for the account client: signs only for the main identity.
std::optional<cekirdek::kimlik::Imza> kimlikle_imzala(std::span<const std::uint8_t, 32> acik,
                                                      std::span<const std::uint8_t> mesaj);

// "gorunen-ad.txt" of the data folder: the name this computer shows to peers, when set
// (`gorunen_ad` of hesap.hpp reads it, with the signed-in account as its fallback).
std::filesystem::path gorunen_ad_dosyasi();
// COMPUTERNAME, HOSTNAME, the host name up to its first dot, else "bilgisayar".
std::string bilgisayar_adi();
// ${USERPROFILE or HOME or the temporary folder}/Downloads/Pelo Vard (not created).
std::filesystem::path indirilenler();

// Pinned host keys: target (trimmed, lower-cased) → 64 lower-case hex digits.
using SabitTablosu = std::map<std::string, std::string>;
SabitTablosu sabitler();
std::optional<cekirdek::kimlik::AcikAnahtar> sabit_anahtar(std::string_view hedef);
void sabitle(std::string_view hedef, std::span<const std::uint8_t, 32> anahtar);

// Unicode white space trimmed at both ends (exposed for the modules that read names).
std::string_view kirp(std::string_view metin);

}  // namespace pelovard
