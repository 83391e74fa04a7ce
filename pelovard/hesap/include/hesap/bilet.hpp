// Connection tickets: a signed-in viewer fetches one from the account service for a
// target computer and forwards its two texts unchanged in the handshake; the host
// checks them offline against the service's key, its own number and key, the key the
// viewer proved and its clock. Every refusal is silent (no result). The checks keep
// no state and may run on any number of threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "cekirdek/hata.hpp"
#include "cekirdek/kimlik.hpp"
#include "hesap/hesap.hpp"

namespace pelovard::hesap {

// Clock difference tolerated on either side, and the longest validity of a ticket.
inline constexpr std::int64_t bilet_saat_payi = 300;
inline constexpr std::int64_t bilet_azami_sure = 600;

// The ticket document; also read as an array of the fourteen values in this order.
struct Bilet {
  std::string tur;  // "bilet", "hizli", "kisisel" or "kisisel2"
  std::string firma_id;
  std::string firma;
  Kullanici kullanici;
  std::string bakan;  // the viewer's key, lower-case hex
  std::uint32_t hedef = 0;
  std::string verildi;
  std::string gecerli;
  std::optional<std::string> hizli;
  std::optional<std::string> paylasim_id;
  std::optional<std::string> paylasan;
  std::optional<std::string> izin;  // "tam": full control; anything else: view only
  bool sor = false;
  std::optional<std::string> hedef_acik;
};
// Errors: "duplicate field `x` ...", "missing field `x`", type errors.
cekirdek::Sonuc<Bilet> bilet_oku(std::string_view metin);

// The condition a host puts on a ticket.
struct BiletKosulu {
  struct Firma {
    std::string firma_id;
  };
  struct Hizli {
    std::string hizli;
  };
  struct Kisisel {
    std::string firma_id;
    std::string host_acik;  // this host's key, lower-case hex
  };
  std::variant<Firma, Hizli, Kisisel> kosul;
};

// A personal session: the share it rests on and the viewer's key, for the later
// question whether the share still holds.
struct KisiselBilet {
  std::optional<std::string> paylasim_id;
  cekirdek::kimlik::AcikAnahtar bakan{};
  bool operator==(const KisiselBilet&) const = default;
};

// What an accepted ticket admits.
struct BiletKabulu {
  std::string ad;  // how the connecting person is shown on the host
  std::optional<KisiselBilet> kisisel;
  bool izleme = false;  // view only
  bool sor = false;     // the host's user must approve
  bool operator==(const BiletKabulu&) const = default;
};

// Viewer side: the document and signature for the target, or nothing (not signed in,
// no token, any failure). Blocks up to the 10 s of one request.
std::optional<std::pair<std::string, std::string>> bilet_al(std::span<const std::uint8_t, 32> acik,
                                                            std::uint32_t hedef);

// Host side, against the service's key (bilet_anahtari_metni) and the system clock.
std::optional<BiletKabulu> bilet_dogrula(std::string_view belge, std::string_view imza,
                                         std::span<const std::uint8_t, 32> bakan, std::string_view firma_id,
                                         std::uint32_t numara);
std::optional<BiletKabulu> hizli_bilet_dogrula(std::string_view belge, std::string_view imza,
                                               std::span<const std::uint8_t, 32> bakan, std::string_view hizli,
                                               std::uint32_t numara);
std::optional<BiletKabulu> kisisel_bilet_dogrula(std::string_view belge, std::string_view imza,
                                                 std::span<const std::uint8_t, 32> bakan,
                                                 std::string_view firma_id,
                                                 std::span<const std::uint8_t, 32> host_acik, std::uint32_t numara);

// The common check with everything passed in; the steps run in a fixed order and the
// first failure refuses: signature text, signature, document, times, kind, viewer,
// then time and target.
std::optional<BiletKabulu> bilet_dogrula_anda(std::span<const std::uint8_t, 32> anahtar, std::string_view belge,
                                              std::string_view imza, std::span<const std::uint8_t, 32> bakan,
                                              const BiletKosulu& kosul, std::uint32_t numara, std::int64_t simdi);

}  // namespace pelovard::hesap
