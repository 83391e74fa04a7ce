// The account-service client: the conventions every call shares, the account record
// "hesap.json" of the data folder, and the device token. All calls block; each request
// uses its own HTTP client (http_istemci.hpp) and nothing is kept between calls, so any
// thread may call them. The record is the only shared state: every reader reads the
// file again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cekirdek/hata.hpp"
#include "hesap/http_istemci.hpp"
#include "temel/kati_json.hpp"

namespace pelovard::hesap {

// ---- Conventions -------------------------------------------------------------------

inline constexpr std::string_view ulasilamadi_metni = "Pelo Vard sunucusuna ulaşılamadı";
inline constexpr std::string_view giris_yok_metni = "Önce Pelo hesabınızla giriş yapın";

// PELOVARD_API when set and valid UTF-8, unchanged; else the built-in address. Read at
// every call.
std::string api_adresi();

// The service's ticket-verification key as 64 hex characters: in test builds
// PELOVARD_API_ANAHTARI when set, else (and always in a release build) the built-in one.
std::string bilet_anahtari_metni();

// The user text for a failed request: the reply's "message" (a text, or the first
// element of an array of texts), else "sunucu {} döndü"; no reply at all reads
// "Pelo Vard sunucusuna ulaşılamadı".
std::string hata_metni(const http::IstekHatasi& hata);

using Basliklar = std::vector<std::pair<std::string, std::string>>;

// One request: api_adresi() followed by `yol`, the body (when given) as a JSON object,
// the 10 s limit. In test builds PELOVARD_API_SERTIFIKA names a PEM file of roots
// trusted in place of the system's store (tests of the service double).
std::expected<http::Yanit, http::IstekHatasi> istek(std::string_view yontem, std::string_view yol, Basliklar basliklar,
                                                    const json::Deger* govde);
// The same for an operation that needs a JSON reply: an error becomes the hata_metni
// text, a body that does not parse the reading error's text.
cekirdek::Sonuc<json::Deger> json_istek(std::string_view yontem, std::string_view yol, Basliklar basliklar,
                                        const json::Deger* govde);

// The device id (lower-case hex of `acik`) and the plain device token, or nothing when
// this computer is not signed in or its record holds no usable token.
std::optional<std::pair<std::string, std::string>> cihaz_jetonu(std::span<const std::uint8_t, 32> acik);

// ---- The account record ------------------------------------------------------------

// A person as the service names one: {ad, eposta} or ["ad", "eposta"].
struct Kullanici {
  std::string ad;
  std::string eposta;
  bool operator==(const Kullanici&) const = default;
};
cekirdek::Sonuc<Kullanici> kullanici_oku(const json::Deger& d);

// The account document the service issued for this device.
struct HesapBelgesi {
  std::string firma_id;
  std::string firma;
  std::optional<Kullanici> kullanici;  // absent or null: names nobody
  std::string cihaz;
  bool operator==(const HesapBelgesi&) const = default;
};
cekirdek::Sonuc<HesapBelgesi> belge_oku(std::string_view metin);

// The stored form, with the token plain (kaydet protects it).
struct HesapDosyasi {
  std::optional<std::string> jeton;
  std::string belge;
  std::string imza;
};

// A host's personal identity towards the service (kisisel.hpp reads and uses it).
struct KisiselKimlik {
  std::string firma_id;
  std::string cihaz;  // sent as X-Vard-Cihaz
  std::string jeton;  // plain; sent as X-Vard-Jeton
  std::optional<std::string> windows_kullanici;
  bool operator==(const KisiselKimlik&) const = default;
};

struct Hesap {
  HesapBelgesi belge;
  std::string belge_metni;  // exactly as stored
  std::string imza;
  std::optional<std::string> jeton;  // plain; none when absent or not readable here

  // The identity this account gives the host whose key is `acik`: the document's
  // company, that key in hex and the device token; none without a token.
  std::optional<KisiselKimlik> kisisel(std::span<const std::uint8_t, 32> acik) const;
};

// The record, or nothing: every failure reads as "not signed in", except a token that
// cannot be unprotected, which reads as signed in without token.
std::optional<Hesap> oku();
// Writes "hesap.json" whole and atomically, mode 0600 (it holds the device token).
cekirdek::Sonuc<Hesap> kaydet(const HesapDosyasi& dosya);
// Signs out: removes "hesap.json"; reports nothing.
void kaldir();

// "dp1:" and Base64 of the protected token, or the token itself without a data key.
std::string jeton_koru(std::string_view jeton);
// The plain token; nothing when a "dp1:" form does not decode or unprotect here.
std::optional<std::string> jeton_coz(std::string_view metin);

// Start-up: rewrites plain "jeton" members of the account files protected, as compact
// JSON. Reports nothing; a file it cannot handle stays as it was.
void duz_jetonlari_koru();

// The name this computer shows to peers, read afresh: "gorunen-ad.txt" (trimmed, its
// first 60 characters) when it says anything; else, signed in with a document that
// names a user, "{user} ({company})"; else the computer name.
std::string gorunen_ad();

}  // namespace pelovard::hesap
