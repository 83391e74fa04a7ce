// Putting the host's frames back into sequence order on the viewer.
//
// Frames arrive twice over (a stream per frame and, when small, a datagram copy),
// overtake each other and get lost. H.264 frames (top bit of `sira` clear) and tile
// updates (top bit set) are two series, each with its own reorderer:
// - `Siralayici` delivers H.264 frames in order from a key frame on; when a gap stays
//   open longer than the wait it asks for a key frame and holds everything until one
//   arrives.
// - `KaroSiralayici` delivers tile updates in order; a gap that stays open longer
//   than the wait is given up, one loss marker per missing number, and delivery goes
//   on after it.
//
// Both buffers are bounded: a host that sends far more than it should, or a key frame
// that never comes, costs at most `en_cok_bekleyen` frames or `en_cok_bekleyen_bayt`
// payload bytes. Plain values, owned by the display pump's task; the clock is passed in.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

#include "cekirdek/ikili.hpp"
#include "cekirdek/mesaj.hpp"

namespace cekirdek::oturum {

using SiraZamani = std::chrono::steady_clock::time_point;
using SiraSuresi = std::chrono::steady_clock::duration;

// Frames a reorderer holds at most, and the payload bytes they may carry together.
inline constexpr std::size_t en_cok_bekleyen = 256;
inline constexpr std::size_t en_cok_bekleyen_bayt = std::size_t{64} << 20;
// Loss markers one given-up gap may produce at most; a gap wider than this is a host
// far ahead (or a bogus number), and the older numbers are dropped without a report.
inline constexpr std::uint32_t en_cok_kayip_bildirimi = 4096;

// One frame handed back by a reorderer.
struct SiraliKare {
  mesaj::KareBasligi baslik;
  Baytlar veri;
};
// `Siralayici`: ask the host for a key frame.
struct AnahtarIstegi {
  bool operator==(const AnahtarIstegi&) const = default;
};
// `KaroSiralayici`: the tile update with this number was given up.
struct KayipKare {
  std::uint32_t sira = 0;
  bool operator==(const KayipKare&) const = default;
};

// One output item of a reorderer, in the order it is to be handled.
using Sirala = std::variant<SiraliKare, AnahtarIstegi, KayipKare>;

namespace detay {
struct Bekleyen {
  mesaj::KareBasligi baslik;
  Baytlar veri;
  SiraZamani gelis;
};

// The buffer both reorderers share: frames by number, first copy wins.
class SiraTamponu {
 public:
  explicit SiraTamponu(std::uint32_t son) : son_(son) {}
  // False when the frame was dropped: delivered or given up already, or a duplicate.
  bool ekle(mesaj::KareBasligi baslik, Baytlar veri, SiraZamani simdi);
  // While the next number waits, moves it to `cikti`.
  void sirayla_ver(std::vector<Sirala>& cikti);
  bool sigmiyor() const { return bekleyenler_.size() > en_cok_bekleyen || bayt_ > en_cok_bekleyen_bayt; }
  // Removes the lowest entry and returns its number.
  std::uint32_t en_eskiyi_at();
  // Removes every entry below `sira`.
  void altini_at(std::uint32_t sira);

  std::map<std::uint32_t, Bekleyen>& bekleyenler() { return bekleyenler_; }
  const std::map<std::uint32_t, Bekleyen>& bekleyenler() const { return bekleyenler_; }
  std::uint32_t son() const { return son_; }
  void son(std::uint32_t s) { son_ = s; }
  std::size_t bayt() const { return bayt_; }

 private:
  void cikar(std::map<std::uint32_t, Bekleyen>::iterator it);
  std::map<std::uint32_t, Bekleyen> bekleyenler_;
  std::uint32_t son_;
  std::size_t bayt_ = 0;
};
}  // namespace detay

// H.264 frames.
class Siralayici {
 public:
  // Stores one frame; the first copy of a number wins, anything at or below the last
  // delivered number is dropped. Beyond the bounds the oldest frames go and a key
  // frame is asked for again.
  void ekle(mesaj::KareBasligi baslik, Baytlar veri, SiraZamani simdi);
  // What can be handled now; `bekleme` is how long a gap may stay open.
  std::vector<Sirala> al(SiraSuresi bekleme, SiraZamani simdi);

  std::uint32_t son() const { return t_.son(); }
  bool anahtar_bekleniyor() const { return anahtar_bekleniyor_; }
  std::size_t bekleyen_sayisi() const { return t_.bekleyenler().size(); }
  std::size_t bekleyen_bayt() const { return t_.bayt(); }

 private:
  detay::SiraTamponu t_{0};
  bool anahtar_bekleniyor_ = true;
  bool yeniden_iste_ = false;  // the bound was hit: one more key-frame request
};

// Tile updates.
class KaroSiralayici {
 public:
  void ekle(mesaj::KareBasligi baslik, Baytlar veri, SiraZamani simdi);
  std::vector<Sirala> al(SiraSuresi bekleme, SiraZamani simdi);

  std::uint32_t son() const { return t_.son(); }
  std::size_t bekleyen_sayisi() const { return t_.bekleyenler().size(); }

 private:
  // Gives up every number below the lowest waiting one and delivers from there.
  void boslugu_kapat(std::vector<Sirala>& cikti);
  detay::SiraTamponu t_{0x8000'0000u};
};

}  // namespace cekirdek::oturum
