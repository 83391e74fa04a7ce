// One HTTP(S) request on libcurl: a fresh easy handle per call, an overall deadline
// that covers connecting, sending and reading the whole reply across redirects, and
// redirects followed by our own rules (see `gonder`). Blocking; safe to call from
// any number of threads at once, nothing is shared between calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pelovard::hesap::http {

inline constexpr std::chrono::milliseconds varsayilan_sure{10'000};
inline constexpr int varsayilan_yonlendirme = 5;
// A reply body beyond this is refused as a broken exchange.
inline constexpr std::size_t varsayilan_azami_govde = 16 * 1024 * 1024;

struct Istek {
  std::string yontem = "GET";
  std::string adres;
  std::vector<std::pair<std::string, std::string>> basliklar;  // name, value
  std::optional<std::string> govde;  // sent with Content-Type "application/json"
  std::chrono::milliseconds sure = varsayilan_sure;
  int azami_yonlendirme = varsayilan_yonlendirme;
  std::size_t azami_govde = varsayilan_azami_govde;
  // A longer body is cut at `azami_govde` and the reply kept, instead of refused.
  bool fazlasini_kes = false;
  // A PEM file of roots trusted in place of the system's store; empty: the system's.
  std::string kok_sertifikalar;
};

// A reply whose status is below 400, after redirects.
struct Yanit {
  long durum = 0;
  std::string govde;
};

// No usable reply: connection, TLS, time-out, broken exchange or a refused redirect.
struct Yanitsiz {
  std::string neden;  // technical text, never shown as it is
};
// A reply with status 400 or above.
struct HataDurumu {
  long durum = 0;
  std::string govde;
};
using IstekHatasi = std::variant<Yanitsiz, HataDurumu>;

// Redirects (301, 302, 303, 307, 308 with a Location) are followed up to the limit;
// one more is a Yanitsiz. A redirect from https to http is refused (Yanitsiz). When
// a redirect leaves the origin (scheme, host and port), the "Authorization" header
// and every "X-Vard-*" header stay behind. 303, and 301/302 after a POST, continue
// as a GET without body; 307 and 308 repeat the method and the body.
std::expected<Yanit, IstekHatasi> gonder(const Istek& istek);

}  // namespace pelovard::hesap::http
