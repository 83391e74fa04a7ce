// File transfer: which incoming offers this side agreed to receive.
//
// A peer may offer files only in the three ways this side opened: a download this
// side asked for (`Indir`), a clipboard group while clipboard synchronisation runs, or
// an upload into a folder of its choice (decided by the receiver's access hook). A
// clipboard group above 200 MiB waits until this side's own user confirmed it,
// whatever the sender did. The offers of one group must agree with what its first
// offer announced: the same kind, count and total, and no more entries or bytes.
//
// Pure book-keeping, no file system: the endpoint keeps one per session behind a
// mutex and asks it before the receiver sees an offer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cekirdek/dosya.hpp"

namespace cekirdek::oturum {

// A clipboard group above this many bytes waits for a confirmation.
inline constexpr std::uint64_t buyuk_grup_siniri = 209'715'200;
// Download requests kept outstanding; a newer one pushes the oldest out.
inline constexpr std::size_t en_cok_indirme_istegi = 16;
// Groups followed at once; a newer one pushes the oldest out.
inline constexpr std::size_t en_cok_izlenen_grup = 64;
// Offers followed over all groups: one full group (the walk's limit).
inline constexpr std::size_t en_cok_izlenen_teklif = 100'000;

namespace izin_metni {
inline constexpr std::string_view istenmedi = "İstenmeyen indirme reddedildi";
inline constexpr std::string_view pano_kapali = "Bu tarafta pano eşitleme kapalı";
inline constexpr std::string_view tutarsiz = "Teklif kendi grubuyla tutmuyor";
inline constexpr std::string_view cok_teklif = "Çok fazla teklif";
}  // namespace izin_metni

class AlmaIzni {
 public:
  enum class Tur { Kabul, Beklet, Red };
  struct Karar {
    Tur tur = Tur::Kabul;
    std::string neden;  // with Red
    bool operator==(const Karar&) const = default;
  };

  // `pano`: clipboard synchronisation runs in this session.
  explicit AlmaIzni(bool pano) : pano_(pano) {}

  // This side asked the peer for these paths (`Indir`); the group the peer builds
  // from them names its entries by their last components.
  void indirme_istendi(const std::vector<std::string>& yollar);
  // This side's user confirmed the large clipboard group `grup`.
  void onaylandi(std::uint64_t grup);
  // Whether offer `t` may go on to the receiver now (Kabul), must wait for this
  // side's confirmation (Beklet), or is refused with a reason. An offer let through or
  // held counts towards its group.
  Karar degerlendir(const dosya::DosyaTeklifi& t);
  // The group completed: its records go.
  void grup_bitti(std::uint64_t grup);

 private:
  struct Grup {
    bool teslim = false;
    std::uint32_t adet = 0;
    std::uint64_t boyut = 0;
    std::set<std::string> adlar;                       // a download's requested names
    std::map<std::uint64_t, std::uint64_t> teklifler;  // id → size
    std::uint64_t toplam = 0;
  };
  Karar sayac(Grup& g, const dosya::DosyaTeklifi& t);
  void unut(std::uint64_t grup);

  bool pano_;
  std::deque<std::set<std::string>> istekler_;
  std::deque<std::uint64_t> onaylananlar_;
  std::map<std::uint64_t, Grup> gruplar_;
  std::deque<std::uint64_t> grup_sirasi_;
  std::size_t teklif_sayisi_ = 0;
};

}  // namespace cekirdek::oturum
