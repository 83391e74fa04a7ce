/*
 * Makes and uses Ed25519 keys through libsodium, and turns a public key into a nine-digit number
 * and a short code for people to read. Both ways of making a key end in baytlardan, which prepares
 * the library, so tohum and imzala rely on that and do not prepare it again. yerel_numara hashes
 * the key and leaves the range to numara_degerden. numara_metni and numara_coz are inverses for
 * nine-digit numbers.
 */
#include "cekirdek/kimlik.hpp"

#include <sodium.h>

#include <algorithm>

#include <fmt/format.h>

#include "cekirdek/sabitler.hpp"
#include "sodyum.hpp"

namespace cekirdek::kimlik {

Kimlik Kimlik::yeni() {
  detay::sodyum_hazirla();
  Tohum tohum;
  randombytes_buf(tohum.data(), tohum.size());
  Kimlik k = baytlardan(tohum);
  // baytlardan has already expanded the seed into k, so this stack copy is wiped; sodium_memzero
  // is not optimised away as a plain memset could be.
  sodium_memzero(tohum.data(), tohum.size());
  return k;
}

Kimlik Kimlik::baytlardan(std::span<const std::uint8_t, 32> tohum) {
  detay::sodyum_hazirla();
  Kimlik k;
  crypto_sign_seed_keypair(k.acik_.data(), k.gizli_.data(), tohum.data());
  return k;
}

// Moving an array copies it, so the source's secret has to be wiped by hand. The source keeps its
// public key but must not sign any more.
Kimlik::Kimlik(Kimlik&& o) noexcept : gizli_(o.gizli_), acik_(o.acik_) {
  sodium_memzero(o.gizli_.data(), o.gizli_.size());
}

Kimlik& Kimlik::operator=(Kimlik&& o) noexcept {
  // Without this test a self-move would wipe the object's only secret.
  if (this != &o) {
    gizli_ = o.gizli_;
    acik_ = o.acik_;
    sodium_memzero(o.gizli_.data(), o.gizli_.size());
  }
  return *this;
}

Kimlik::~Kimlik() {
  sodium_memzero(gizli_.data(), gizli_.size());
}

Tohum Kimlik::tohum() const {
  Tohum t;
  // The returned copy is outside this class's wiping and becomes the caller's to clear.
  crypto_sign_ed25519_sk_to_seed(t.data(), gizli_.data());
  return t;
}

Imza Kimlik::imzala(std::span<const std::uint8_t> mesaj) const {
  Imza imza;
  crypto_sign_detached(imza.data(), nullptr, mesaj.data(), mesaj.size(), gizli_.data());
  return imza;
}

bool imza_dogru(std::span<const std::uint8_t> acik, std::span<const std::uint8_t> mesaj,
                std::span<const std::uint8_t> imza) {
  // libsodium takes the key and signature as bare pointers, so their lengths must be checked
  // before it reads them.
  if (acik.size() != crypto_sign_PUBLICKEYBYTES || imza.size() != crypto_sign_BYTES) return false;
  detay::sodyum_hazirla();
  return crypto_sign_verify_detached(imza.data(), mesaj.data(), mesaj.size(), acik.data()) == 0;
}

std::uint32_t numara_degerden(std::uint64_t deger) {
  constexpr std::uint64_t aralik = azami_numara - en_kucuk_numara + 1;
  // The range holds 900,000,000 values, so 0 and 900,000,000 both give 100,000,000, and the
  // largest remainder gives 999,999,999. The sum fits 32 bits.
  return static_cast<std::uint32_t>(deger % aralik) + en_kucuk_numara;
}

std::uint32_t yerel_numara(std::span<const std::uint8_t, 32> acik) {
  detay::sodyum_hazirla();
  crypto_hash_sha256_state durum;
  crypto_hash_sha256_init(&durum);
  // The label goes in first, so this digest differs from the one parmak_izi takes over the key
  // alone.
  crypto_hash_sha256_update(&durum, reinterpret_cast<const unsigned char*>(sabitler::numara_etiketi.data()),
                            sabitler::numara_etiketi.size());
  crypto_hash_sha256_update(&durum, acik.data(), acik.size());
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> ozet;
  crypto_hash_sha256_final(&durum, ozet.data());
  std::uint64_t deger = 0;
  // Shifting byte by byte gives the same number on machines of either byte order.
  for (int i = 0; i < 8; ++i) deger = (deger << 8) | ozet[i];
  return numara_degerden(deger);
}

std::string numara_metni(std::uint32_t numara) {
  const std::string rakamlar = fmt::format("{}", numara);
  std::string metin;
  for (std::size_t i = 0; i < rakamlar.size(); ++i) {
    // A space goes in where a multiple of three digits is left: "1234" has three left at i = 1 and
    // becomes "1 234". The i > 0 test prevents a leading space for "123".
    if (i > 0 && (rakamlar.size() - i) % 3 == 0) metin += ' ';
    metin += rakamlar[i];
  }
  return metin;
}

namespace {

// Unicode White_Space (PropList.txt): what a person's text may carry around a number.
constexpr char32_t beyaz_bosluklar[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
                                        0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                        0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool beyaz_mi(char32_t c) {
  return std::ranges::find(beyaz_bosluklar, c) != std::end(beyaz_bosluklar);
}

// The code point that starts at byte i of well-formed UTF-8 and its length; U+FFFD with
// length 1 for a malformed byte (which is never white space, so trimming stops there).
std::pair<char32_t, std::size_t> kod_noktasi(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  // The lead byte tells the length; continuation bytes and 0xF8 upwards give 0.
  const std::size_t n = b0 >= 0xF8 ? 0 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  // The mask keeps the lead byte's payload: for E2 80 89, n is 3, the mask is 0x0F, and the value
  // grows from 2 to 0x80 to 0x2009.
  char32_t c = b0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms would let a disguised space through.
  constexpr char32_t en_az[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < en_az[n] || c > 0x10FFFF) return {0xFFFD, 1};
  return {c, n};
}

// Trims by whole code points, first the front and then the back. The result is a view into the
// caller's text and lives no longer than it.
std::string_view beyaz_kirp(std::string_view s) {
  while (!s.empty()) {
    const auto [c, n] = kod_noktasi(s, 0);
    if (!beyaz_mi(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back to the first byte of the last code point (at most 4 bytes).
    std::size_t bas = s.size() - 1;
    while (bas > 0 && s.size() - bas < 4 && (static_cast<unsigned char>(s[bas]) & 0xC0) == 0x80) --bas;
    const auto [c, n] = kod_noktasi(s, bas);
    // The decoded character must reach the end exactly. For a space followed by a stray 0x80, bas
    // lands on the space with n = 1 but two bytes remain, so trimming stops.
    if (bas + n != s.size() || !beyaz_mi(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace

std::optional<std::uint32_t> numara_coz(std::string_view metin) {
  const std::string_view kirpik = beyaz_kirp(metin);
  if (kirpik.empty()) return std::nullopt;
  std::string rakamlar;
  for (const char c : kirpik) {
    if (c == ' ' || c == '-') continue;
    // Longer than nine already: no need to look further.
    if (rakamlar.size() == 9) return std::nullopt;
    // Any other byte is gathered too and counts towards the nine; non-digits are refused in the
    // loop below. A no-break space inside the number therefore makes it fail.
    rakamlar += c;
  }
  if (rakamlar.size() != 9 || rakamlar[0] == '0') return std::nullopt;
  std::uint32_t deger = 0;
  for (const char c : rakamlar) {
    if (c < '0' || c > '9') return std::nullopt;
    // Nine digits reach at most 999,999,999, so this cannot overflow.
    deger = deger * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return deger;
}

std::string parmak_izi(std::span<const std::uint8_t, 32> acik) {
  detay::sodyum_hazirla();
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> ozet;
  crypto_hash_sha256(ozet.data(), acik.data(), acik.size());
  // Two digits per byte keep leading zeros: 0x0A 0xB1 gives "0AB1".
  return fmt::format("{:02X}{:02X}·{:02X}{:02X}·{:02X}{:02X}", ozet[0], ozet[1], ozet[2], ozet[3], ozet[4], ozet[5]);
}

}  // namespace cekirdek::kimlik
