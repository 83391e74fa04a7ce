// The device identity (an Ed25519 key pair), the nine-digit computer number derived
// from its public key, and the short security code a host shows its user.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cekirdek::kimlik {

using AcikAnahtar = std::array<std::uint8_t, 32>;
using Tohum = std::array<std::uint8_t, 32>;
using Imza = std::array<std::uint8_t, 64>;

// One Ed25519 signing key. Immutable once made; tasks share it read-only through a
// std::shared_ptr<const Kimlik>. Not copyable so that the secret is not spread around;
// the secret is wiped when the object goes.
class Kimlik {
 public:
  // A new key from 32 bytes of the operating system's random source.
  static Kimlik yeni();
  // The key of a stored seed: the same seed always gives the same key pair.
  static Kimlik baytlardan(std::span<const std::uint8_t, 32> tohum);

  Kimlik(Kimlik&&) noexcept;
  Kimlik& operator=(Kimlik&&) noexcept;
  Kimlik(const Kimlik&) = delete;
  Kimlik& operator=(const Kimlik&) = delete;
  ~Kimlik();

  const AcikAnahtar& acik() const { return acik_; }
  // The seed, for the application to keep in its data folder.
  Tohum tohum() const;
  // Plain Ed25519 over the message bytes.
  Imza imzala(std::span<const std::uint8_t> mesaj) const;

 private:
  Kimlik() = default;
  std::array<std::uint8_t, 64> gizli_{};  // seed followed by the public key
  AcikAnahtar acik_{};
};

// True only when the key is 32 bytes and decodes, the signature is exactly 64 bytes and
// it verifies over the message (strict: non-canonical and small-order points refused).
bool imza_dogru(std::span<const std::uint8_t> acik, std::span<const std::uint8_t> mesaj,
                std::span<const std::uint8_t> imza);

inline constexpr std::uint32_t en_kucuk_numara = 100'000'000;
inline constexpr std::uint32_t azami_numara = 999'999'999;

// The computer number of a public key: SHA-256 of the number label and the key, its
// first 8 bytes big-endian, brought into 100,000,000..999,999,999.
std::uint32_t yerel_numara(std::span<const std::uint8_t, 32> acik);
// The last step of yerel_numara on its own: a 64-bit value into the nine-digit range.
std::uint32_t numara_degerden(std::uint64_t deger);

// Three groups of three digits ("123 456 789"). Any other value a peer may announce is
// written in decimal grouped by threes from the right ("42", "4 294 967 295").
std::string numara_metni(std::uint32_t numara);

// The number in a text typed by a person: white space trimmed at both ends, spaces and
// hyphens ignored anywhere; nothing unless exactly nine ASCII digits remain, not starting
// with 0.
std::optional<std::uint32_t> numara_coz(std::string_view metin);

// The security code: the first 6 bytes of SHA-256 of the key, in upper-case
// hexadecimal, as three groups of four joined by "·".
std::string parmak_izi(std::span<const std::uint8_t, 32> acik);

}  // namespace cekirdek::kimlik
