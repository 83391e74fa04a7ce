// The vault's cryptographic core: Argon2id derives a 32-byte key from a password,
// XChaCha20-Poly1305 seals texts under such keys, and a vault header is a random
// key sealed under a password-derived one. The sealed text is the Base64 form of
// nonce (24) ‖ ciphertext ‖ tag (16), without associated data. Nothing here keeps
// state; every function may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "cekirdek/hata.hpp"
#include "cekirdek/ikili.hpp"
#include "temel/json_kaydi.hpp"
#include "temel/kati_json.hpp"

namespace pelovard::defter::kasa {

using Anahtar = std::array<std::uint8_t, 32>;

// Overwrites a key with zeros when the scope ends, so that no copy of it outlives
// the operation that needed it.
class Silici {
 public:
  explicit Silici(std::span<std::uint8_t> a) : a_(a) {}
  Silici(const Silici&) = delete;
  Silici& operator=(const Silici&) = delete;
  ~Silici();

 private:
  std::span<std::uint8_t> a_;
};

// Argon2id parameters: memory in KiB, passes, lanes.
struct Kdf {
  std::uint32_t m = 65536;
  std::uint32_t t = 3;
  std::uint32_t p = 1;

  CEKIRDEK_KAYIT(Kdf, m, t, p);
};

// What a new vault uses.
inline constexpr Kdf yeni_kdf{65536, 3, 1};

// Headers come from the service; these ceilings keep a broken or hostile one from
// taking all memory or a thread for hours. Four times a new vault's cost in memory.
inline constexpr std::uint32_t azami_bellek = 262144;  // KiB
inline constexpr std::uint32_t azami_gecis = 16;
inline constexpr std::uint32_t azami_serit = 16;

// {"m":..,"t":..,"p":..}; an array of the three numbers is read too.
cekirdek::Sonuc<Kdf> kdf_oku(const json::Deger& d);
nlohmann::ordered_json kdf_json(const Kdf& k);

struct KasaBilgisi {
  std::string salt;            // Base64 of 16 random bytes
  std::string sarili_anahtar;  // the vault key sealed under the derived key ("wrappedKey")
  Kdf kdf;
};

inline constexpr std::string_view bozuk_icerik_metni = "şifreli içerik bozuk";
inline constexpr std::string_view acilamadi_metni = "açılamadı (şifre yanlış ya da içerik değişmiş)";

// Argon2id v0x13, 32-byte output, no secret, no associated data; the password's
// bytes are used unchanged. Errors carry the derivation library's own text.
cekirdek::Sonuc<Anahtar> turet(std::string_view parola, std::span<const std::uint8_t> salt, const Kdf& kdf);

std::string kilitle(const Anahtar& anahtar, std::span<const std::uint8_t> acik);
inline std::string kilitle(const Anahtar& anahtar, std::string_view acik) {
  return kilitle(anahtar, std::span(reinterpret_cast<const std::uint8_t*>(acik.data()), acik.size()));
}
cekirdek::Sonuc<cekirdek::Baytlar> ac(const Anahtar& anahtar, std::string_view muhur);

// A new vault: random key and salt, the key sealed under the password's.
cekirdek::Sonuc<std::pair<KasaBilgisi, Anahtar>> yeni_kasa(std::string_view parola);
cekirdek::Sonuc<Anahtar> kasayi_ac(std::string_view parola, const KasaBilgisi& baslik);

// Where a text's reading failed, for errors of records read out of a parsed value:
// the position just after the text's last token.
std::string son_konum(std::string_view metin);

// Records (group, entry and meta contents) sealed as their compact JSON text.
// A record type declares its fields with CEKIRDEK_KAYIT.
template <class T>
std::string kilitle_json(const Anahtar& anahtar, const T& kayit) {
  const std::string metin = json::deger_yaz(kayit).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return kilitle(anahtar, metin);
}

template <class T>
cekirdek::Sonuc<T> ac_json(const Anahtar& anahtar, std::string_view muhur) {
  auto acik = ac(anahtar, muhur);
  if (!acik) return cekirdek::hata(acik.error());
  Silici sil(*acik);  // entries carry saved passwords
  const std::string_view metin(reinterpret_cast<const char*>(acik->data()), acik->size());
  auto d = json::oku(metin);
  if (!d) return cekirdek::hata(d.error());
  auto k = json::kayit_oku<T>(*d);
  if (!k) return cekirdek::hata("{}{}", k.error().mesaj, son_konum(metin));
  return k;
}

}  // namespace pelovard::defter::kasa
