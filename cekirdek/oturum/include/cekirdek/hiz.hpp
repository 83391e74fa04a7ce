// The host's sending rate, set from how quickly the viewer acknowledges frames.
//
// Delay-based: the part of an acknowledgement delay that the frame's own
// transmission does not explain is queuing; queuing well above the lowest seen
// recently marks congestion. Three marks in the last six reports cut the rate by
// 20 %, six clean reports in a row raise it by 8 % plus 1 kbit/s. The arithmetic is
// single precision where the rate is scaled, so that every host moves in the same
// steps. No lock of its own: it lives under the session's send-state lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace cekirdek::hiz {

using Sure = std::chrono::nanoseconds;

inline constexpr std::uint32_t alt_sinir_kbit = 120;
inline constexpr std::size_t isaret_penceresi = 6;
inline constexpr std::size_t tikaniklik_esigi = 3;
inline constexpr std::uint32_t artis_serisi = 6;
inline constexpr std::uint32_t taban_penceresi = 200;
inline constexpr Sure tikaniklik_payi = std::chrono::milliseconds(150);

// The rate target: bitrate, the frame rate and the picture scale that follow from it.
struct Hedef {
  std::uint32_t kbit = 0;
  std::uint8_t fps = 0;
  float olcek = 1.0f;
  bool operator==(const Hedef&) const = default;
};

// "Hedef { kbit: 700, fps: 30, olcek: 1.0 }", as the trace lines print it.
std::string metin(const Hedef& h);
// A duration with its unit, shortest exact form: "50ms", "1.2s", "250µs", "0ns".
std::string sure_metni(Sure s);

// The time `bayt` bytes take at `kbit` kbit/s (0 counts as 1).
Sure gonderim_suresi(std::size_t bayt, std::uint32_t kbit);

class HizDenetci {
 public:
  // `ust_kbit` is the host's maximum (at least 120; a smaller one is raised to it),
  // `rtt` the connection's round-trip time now.
  static HizDenetci yeni(std::uint32_t ust_kbit, Sure rtt);

  // One frame report: an acknowledged frame with its size and its delay from
  // sending to acknowledgement, or a frame given up with 0 bytes and the time-out.
  void kare_gonderildi(std::size_t bayt, Sure gecikme, Sure rtt);

  Hedef hedef() const;
  // The time `bayt` bytes should take at the current rate.
  Sure gonderim_suresi(std::size_t bayt) const { return hiz::gonderim_suresi(bayt, kbit_); }

  std::uint32_t kbit() const { return kbit_; }

 private:
  std::deque<bool> isaretler_;
  std::optional<Sure> en_kucuk_rtt_;
  std::optional<Sure> taban_;
  std::uint32_t taban_sayac_ = 0;
  std::uint32_t alt_kbit_ = alt_sinir_kbit;
  std::uint32_t ust_kbit_ = alt_sinir_kbit;
  std::uint32_t kbit_ = alt_sinir_kbit;
  std::uint32_t seri_ = 0;
};

}  // namespace cekirdek::hiz
