/*
 * Seals and opens the book's contents with two levels of keys. Argon2id turns a password into a
 * wrapping key, and that key seals a random 32-byte vault key, which in turn seals the contents.
 * yeni_kasa() builds such a header and kasayi_ac() reverses it, both by way of turet() and the
 * kilitle()/ac() pair. A sealed text is base64 of nonce, ciphertext and tag, in that order.
 */
#include "defter/kasa.hpp"

#include <argon2.h>
#include <sodium.h>

#include <cstdlib>

#include "temel/kodlama_metin.hpp"

namespace pelovard::defter::kasa {

namespace {

constexpr std::size_t nonce_uzunlugu = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t etiket_uzunlugu = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Stored blobs depend on this layout. The shortest one, for an empty text, is 24 + 16 = 40 bytes.
static_assert(nonce_uzunlugu == 24 && etiket_uzunlugu == 16);

void sodyum_hazirla() {
  // The static runs sodium_init() once, even with several threads. It returns 1 when the library
  // was already set up, so only a negative value is a failure.
  static const bool hazir = sodium_init() >= 0;
  if (!hazir) std::abort();
}

std::unexpected<cekirdek::Hata> argon2_hatasi(int kod) {
  return std::unexpected(cekirdek::Hata{argon2_error_message(kod)});
}

}  // namespace

// Declare a Silici after the buffer it wipes: locals are destroyed in reverse order, so the buffer
// still exists when this runs.
Silici::~Silici() {
  if (!a_.empty()) sodium_memzero(a_.data(), a_.size());
}

cekirdek::Sonuc<Kdf> kdf_oku(const json::Deger& d) { return json::kayit_oku<Kdf>(d); }

nlohmann::ordered_json kdf_json(const Kdf& k) { return json::deger_yaz(k); }

cekirdek::Sonuc<Anahtar> turet(std::string_view parola, std::span<const std::uint8_t> salt, const Kdf& kdf) {
  // The library's own limits first, then ours on what a service may ask for.
  if (kdf.m < ARGON2_MIN_MEMORY || kdf.m / 8 < kdf.p) return argon2_hatasi(ARGON2_MEMORY_TOO_LITTLE);
  if (kdf.t == 0) return argon2_hatasi(ARGON2_TIME_TOO_SMALL);
  if (kdf.p == 0) return argon2_hatasi(ARGON2_LANES_TOO_FEW);
  if (kdf.p >= (1u << 24)) return argon2_hatasi(ARGON2_LANES_TOO_MANY);
  if (kdf.m > azami_bellek) return argon2_hatasi(ARGON2_MEMORY_TOO_MUCH);
  if (kdf.t > azami_gecis) return argon2_hatasi(ARGON2_TIME_TOO_LARGE);
  if (kdf.p > azami_serit) return argon2_hatasi(ARGON2_LANES_TOO_MANY);

  // Hashed straight into the result, so that no stray copy of the key is left.
  cekirdek::Sonuc<Anahtar> a(std::in_place);
  const int kod = argon2id_hash_raw(kdf.t, kdf.m, kdf.p, parola.data(), parola.size(), salt.data(), salt.size(),
                                    a->data(), a->size());
  if (kod != ARGON2_OK) {
    sodium_memzero(a->data(), a->size());
    return argon2_hatasi(kod);
  }
  return a;
}

// Each call draws a new random nonce, so sealing the same text twice gives different blobs. A
// 32-byte key becomes 24 + 32 + 16 = 72 bytes, or 96 base64 characters.
std::string kilitle(const Anahtar& anahtar, std::span<const std::uint8_t> acik) {
  sodyum_hazirla();
  cekirdek::Baytlar muhur(nonce_uzunlugu + acik.size() + etiket_uzunlugu);
  randombytes_buf(muhur.data(), nonce_uzunlugu);
  unsigned long long uzunluk = 0;
  // libsodium derives its subkey on its own stack and wipes it before returning.
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(muhur.data() + nonce_uzunlugu, &uzunluk, acik.data(), acik.size(), nullptr,
                                                 0, nullptr, muhur.data(), anahtar.data()) != 0 ||
      uzunluk != acik.size() + etiket_uzunlugu) {
    std::abort();
  }
  return kodlama::base64_yaz(muhur);
}

cekirdek::Sonuc<cekirdek::Baytlar> ac(const Anahtar& anahtar, std::string_view muhur) {
  sodyum_hazirla();
  const auto b = kodlama::base64_coz(muhur);
  // Without the length check, the unsigned subtraction below would wrap round to a huge size.
  if (!b || b->size() < nonce_uzunlugu + etiket_uzunlugu) return cekirdek::hata("{}", bozuk_icerik_metni);
  cekirdek::Baytlar acik(b->size() - nonce_uzunlugu - etiket_uzunlugu);
  unsigned long long uzunluk = 0;
  // The tag is checked against key, nonce and ciphertext together, so a wrong key and an altered
  // blob give the same failure.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(acik.data(), &uzunluk, nullptr, b->data() + nonce_uzunlugu,
                                                 b->size() - nonce_uzunlugu, nullptr, 0, b->data(), anahtar.data()) != 0) {
    sodium_memzero(acik.data(), acik.size());
    return cekirdek::hata("{}", acilamadi_metni);
  }
  acik.resize(uzunluk);
  return acik;
}

cekirdek::Sonuc<std::pair<KasaBilgisi, Anahtar>> yeni_kasa(std::string_view parola) {
  sodyum_hazirla();
  std::size_t karakter = 0;
  for (const char c : parola) {
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "ç" is C3 A7 and counts
    // once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++karakter;
  }
  if (karakter < 10) return cekirdek::hata("Kasa şifresi en az 10 karakter olmalı");

  Anahtar kasa_anahtari{};
  Silici sil_kasa(kasa_anahtari);
  std::array<std::uint8_t, 16> salt{};
  randombytes_buf(kasa_anahtari.data(), kasa_anahtari.size());
  randombytes_buf(salt.data(), salt.size());
  auto saran = turet(parola, salt, yeni_kdf);
  if (!saran) return cekirdek::hata(saran.error());
  Silici sil_saran(*saran);
  KasaBilgisi b{kodlama::base64_yaz(salt), kilitle(*saran, kasa_anahtari), yeni_kdf};
  // The local key is wiped on return, but the pair holds a copy, which the caller has to wipe.
  return std::pair{std::move(b), kasa_anahtari};
}

cekirdek::Sonuc<Anahtar> kasayi_ac(std::string_view parola, const KasaBilgisi& baslik) {
  const auto salt = kodlama::base64_coz(baslik.salt);
  if (!salt) return cekirdek::hata("kasa bozuk");
  auto saran = turet(parola, *salt, baslik.kdf);
  if (!saran) return cekirdek::hata(saran.error());
  Silici sil_saran(*saran);
  auto acik = ac(*saran, baslik.sarili_anahtar);
  if (!acik) return cekirdek::hata("Kasa şifresi yanlış");
  Silici sil_acik(*acik);
  // The key array is fixed at 32 bytes; a longer text would be copied past its end.
  if (acik->size() != 32) return cekirdek::hata("kasa bozuk");
  cekirdek::Sonuc<Anahtar> a(std::in_place);
  std::copy(acik->begin(), acik->end(), (*a).begin());
  return a;
}

std::string son_konum(std::string_view metin) {
  std::size_t son = metin.find_last_not_of(" \t\r\n");
  son = son == std::string_view::npos ? 0 : son + 1;
  std::size_t satir = 1, bas = 0;
  for (std::size_t i = 0; i < son; ++i) {
    if (metin[i] == '\n') {
      ++satir;
      bas = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", satir, son - bas);
}

}  // namespace pelovard::defter::kasa
