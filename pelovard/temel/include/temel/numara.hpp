// The rendezvous server chosen by the command line and the environment, and the files
// that hold this computer's number and alias.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelovard::host {

// Which identity this process's host uses; set by host start-up before it touches the
// files below, and read by every caller of them.
enum class KimlikEki : std::uint8_t {
  yok = 0,     // plain names
  oturum = 1,  // a session instance beside an installed background service
  hizli = 2,   // quick-support mode
};
inline std::atomic<KimlikEki> KIMLIK_EKI{KimlikEki::yok};

// "kimlik.bin" → "kimlik-oturum.bin" / "kimlik-hizli.bin" for the current suffix.
std::string ekli_ad(std::string_view ad);

// "--sunucu-yok" anywhere: none; the value after the first "--sunucu" that has one;
// PELOVARD_SUNUCU; the built-in server.
std::optional<std::string> sunucu_secimi(const std::vector<std::string>& args);

std::filesystem::path numara_dosyasi();
// The number file's whole content, trimmed, as an unsigned 32-bit decimal ("+" allowed).
std::optional<std::uint32_t> kayitli_numara();
// Replaces the number file with the number's digits (no line end), whole or not at all,
// so that a viewer reading it meanwhile sees the old number or the new one; errors ignored.
void numarayi_yaz(std::uint32_t numara);
// The stored number, else the number of the identity in "kimlik.bin" (created if missing).
std::optional<std::uint32_t> numara_bilgisi();
// Writes the number into $PELOVARD_ORTAK/numara.txt for a plain-named host; errors ignored.
void numarayi_paylas(std::uint32_t numara);
std::filesystem::path takma_ad_dosyasi();

}  // namespace pelovard::host
