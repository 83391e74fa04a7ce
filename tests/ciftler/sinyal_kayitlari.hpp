// The rendezvous server double's own reading and writing of the server records,
// written by hand from the wire layout rather than with the product's encoder, so
// that the two check each other.
//
//   0 Kayit    acik[32] imza:bytes ad:string surum:string   (read)
//   1 Kayitli  numara:varint aktarici:varint                (written)
//   2 Gelen    belirtec:varint                              (written)
//   3 Bul      numara:varint                                (read)
//   4 Bulundu  belirtec:varint acik[32] ad:string aktarici:varint (written)
//   5 Yok      metin:string                                 (written)
//   6 Hata     metin:string                                 (written)
//   7 Durum    count:varint numara:varint...                (read)
//   8 Durumlar count:varint 0|1...                          (written)
// Frames: 4-byte big-endian length, then the record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace ciftler::kayit {

using Baytlar = std::vector<std::uint8_t>;

// Requests longer than this are refused before they are read.
inline constexpr std::uint32_t istek_siniri = 64 * 1024;

Baytlar kayitli(std::uint32_t numara, std::uint16_t aktarici);
Baytlar gelen(std::uint64_t belirtec);
Baytlar bulundu(std::uint64_t belirtec, const std::array<std::uint8_t, 32>& acik, const std::string& ad,
                std::uint16_t aktarici);
Baytlar yok(const std::string& metin);
Baytlar hata(const std::string& metin);
Baytlar durumlar(const std::vector<bool>& cevrimici);
// The 4-byte length in front of a record.
Baytlar cerceve(const Baytlar& kayit);

struct KayitIstegi {
  std::array<std::uint8_t, 32> acik{};
  Baytlar imza;
  std::string ad;
  std::string surum;
  bool operator==(const KayitIstegi&) const = default;
};
struct BulIstegi {
  std::uint32_t numara = 0;
  bool operator==(const BulIstegi&) const = default;
};
struct DurumIstegi {
  std::vector<std::uint32_t> numaralar;
  bool operator==(const DurumIstegi&) const = default;
};
using Istek = std::variant<KayitIstegi, BulIstegi, DurumIstegi>;

// A client's first record; nothing when it is not one of the three requests or has
// bytes left over.
std::optional<Istek> istek_coz(std::span<const std::uint8_t> govde);

}  // namespace ciftler::kayit
