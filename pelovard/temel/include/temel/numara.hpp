// The rendezvous server chosen by the command line and the environment, and the files
// that hold this computer's number and alias.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelovard::numara {

// Which identity a host uses: host start-up chooses it (`HostBilgisi::kimlik_eki`) and
// hands it to the number-file helpers below; everyone else uses the plain names.
enum class KimlikEki : std::uint8_t {
  yok = 0,     // plain names
  oturum = 1,  // a session instance beside an installed background service
  hizli = 2,   // quick-support mode
};

// "kimlik.bin" → "kimlik-oturum.bin" / "kimlik-hizli.bin" for the suffix `ek`.
std::string ekli_ad(std::string_view ad, KimlikEki ek);

// "--sunucu-yok" anywhere: none; the value after the first "--sunucu" that has one;
// PELOVARD_SUNUCU; the built-in server.
std::optional<std::string> sunucu_secimi(const std::vector<std::string>& args);

std::filesystem::path numara_dosyasi(KimlikEki ek = KimlikEki::yok);
// The number file's whole content, trimmed, as an unsigned 32-bit decimal ("+" allowed).
std::optional<std::uint32_t> kayitli_numara(KimlikEki ek = KimlikEki::yok);
// Replaces the number file with the number's digits (no line end), whole or not at all,
// so that a viewer reading it meanwhile sees the old number or the new one; errors ignored.
void numarayi_yaz(std::uint32_t numara, KimlikEki ek);
// The stored number, else the number of the identity in "kimlik.bin" (created if missing).
std::optional<std::uint32_t> numara_bilgisi(KimlikEki ek = KimlikEki::yok);
// Writes the number into $PELOVARD_ORTAK/numara.txt for a plain-named host; errors ignored.
void numarayi_paylas(std::uint32_t numara, KimlikEki ek);
std::filesystem::path takma_ad_dosyasi();

}  // namespace pelovard::numara
