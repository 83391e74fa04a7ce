// The one error type of the system and the result alias every fallible call returns.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace cekirdek {

// Why a remote session ended, for callers that act on it (reconnect or not, ask for the
// password again); the user still reads `mesaj`. Every other error is `Diger`.
enum class OturumSonu : std::uint8_t {
  Diger,
  KarsiKesti,          // the peer closed the session on purpose
  PaylasimKaldirildi,  // the peer closed it because its share was withdrawn
  Mesgul,              // the peer serves another viewer
  SifreYanlis,         // the peer refused the password
  SifreGerekli,        // no password and no ticket: nothing was tried, a password is needed
  HesapReddedildi,     // the peer refused the account ticket
  GecersizVeri,        // the peer broke the protocol: another try would meet the same peer
  AnahtarDegisti,      // the peer's key is not the one expected: another computer answered
};

// An error is a message: lower case without a final period for technical texts,
// a Turkish sentence for texts a user reads.
struct Hata {
  std::string mesaj;
  OturumSonu son = OturumSonu::Diger;

  bool operator==(const Hata&) const = default;
};

template <class T>
using Sonuc = std::expected<T, Hata>;

// `return hata("{} çözülemedi", ad);` in any function that returns a Sonuc.
template <class... A>
[[nodiscard]] std::unexpected<Hata> hata(fmt::format_string<A...> bicim, A&&... degerler) {
  return std::unexpected(Hata{fmt::format(bicim, std::forward<A>(degerler)...)});
}

[[nodiscard]] inline std::unexpected<Hata> hata(Hata h) {
  return std::unexpected(std::move(h));
}

}  // namespace cekirdek

template <>
struct fmt::formatter<cekirdek::Hata> : fmt::formatter<std::string> {
  auto format(const cekirdek::Hata& h, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(h.mesaj, ctx);
  }
};
