// Symmetric SPAKE2 over the Ed25519 group, the key confirmations bound to a connection,
// and the viewer's one message answering every password candidate of a host.
//
// The group parameters, the password-to-scalar mapping and the transcript hash are those
// of the common SPAKE2 Ed25519 suite, so that any implementation of its symmetric mode
// with the same identity agrees on the key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cekirdek/hata.hpp"
#include "cekirdek/ikili.hpp"

namespace cekirdek::pake {

// A message: the side byte of the symmetric mode ('S') and a compressed group element.
inline constexpr std::uint8_t simetrik_taraf = 0x53;
inline constexpr std::size_t mesaj_boyu = 33;
// A viewer answers at most this many host candidates in one exchange.
inline constexpr std::size_t azami_host_mesaji = 4;

using Mesaj = std::array<std::uint8_t, mesaj_boyu>;
using Anahtar = std::array<std::uint8_t, 32>;
using Onay = std::array<std::uint8_t, 32>;
using Tohum = std::array<std::uint8_t, 32>;

// One side of a symmetric exchange with the shared identity (sabitler::pake_kimligi).
// The password is the UTF-8 bytes exactly as typed or stored. Holds secrets, wiped when
// the object goes; finishing consumes it, as a state must not be finished twice.
class Spake2 {
 public:
  // With a fresh secret scalar from the operating system's random source.
  static Spake2 yeni(std::string_view sifre);
  // With the secret scalar drawn from a deterministic generator seeded with `tohum`:
  // the same seed and password always give the same message.
  static Spake2 tohumdan(std::string_view sifre, const Tohum& tohum);

  Spake2(Spake2&&) noexcept;
  Spake2& operator=(Spake2&&) = delete;
  Spake2(const Spake2&) = delete;
  Spake2& operator=(const Spake2&) = delete;
  ~Spake2();

  const Mesaj& mesaj() const { return mesaj_; }
  // The key, or an error when the peer's message has the wrong length or side byte, its
  // element does not decode to a point of the prime-order group (identity and small-order
  // points included), or it reflects our own message.
  Sonuc<Anahtar> bitir(std::span<const std::uint8_t> gelen) &&;

 private:
  Spake2(std::string_view sifre, std::span<const std::uint8_t, 64> rastgele);
  void sil();
  std::array<std::uint8_t, 32> gizli_{};                 // secret scalar
  std::array<std::uint8_t, 32> sifre_ozeti_{};           // SHA-256 of the password, for the transcript
  std::optional<std::array<std::uint8_t, 32>> korleme_;  // w·S; absent for the identity (w = 0)
  Mesaj mesaj_{};
};

// SHA-256 of the confirmation label, the role string, the key and the channel binding.
Onay onay(std::string_view rol, std::span<const std::uint8_t> anahtar, std::span<const std::uint8_t, 32> bag);

// Equality of two confirmations in time independent of where they differ.
bool esit(const Onay& a, const Onay& b);

// The viewer's single message of an exchange started from `tohum`.
Mesaj goruntuleyici_mesaji(std::string_view sifre, const Tohum& tohum);

struct GoruntuleyiciYaniti {
  std::vector<std::optional<Anahtar>> anahtarlar;  // one per host message, absent when it failed
  std::vector<Onay> onaylar;                       // viewer-role confirmations; zeros for failures
};

// The viewer's answer to the host's candidate messages, in the host's order: each is
// finished by a state re-created from the same seed. A host message that fails gives no
// key and a confirmation of 32 zero bytes. Fails with "beklenmeyen el sıkışma mesajı"
// unless there are 1 to azami_host_mesaji host messages.
Sonuc<GoruntuleyiciYaniti> goruntuleyici_yaniti(std::string_view sifre, const Tohum& tohum,
                                                std::span<const Baytlar> host_mesajlari,
                                                std::span<const std::uint8_t, 32> bag);

// Host: the first candidate, in order, with a key whose viewer-role confirmation equals
// the viewer's confirmation at the same position.
std::optional<std::size_t> host_eslesmesi(std::span<const std::optional<Anahtar>> anahtarlar,
                                          std::span<const Onay> onaylar, std::span<const std::uint8_t, 32> bag);

// Viewer: the first of its keys, in order, whose host-role confirmation equals the
// host's answer.
std::optional<std::size_t> goruntuleyici_eslesmesi(std::span<const std::optional<Anahtar>> anahtarlar,
                                                   const Onay& host_onayi, std::span<const std::uint8_t, 32> bag);

}  // namespace cekirdek::pake
