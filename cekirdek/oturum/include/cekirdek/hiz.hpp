// The host's sending rate, set from how quickly the viewer acknowledges frames.
//
// Delay-based: the part of an acknowledgement delay that the frame's own
// transmission does not explain is queuing; queuing well above the lowest seen
// recently marks congestion. Three marks in the last six reports cut the rate by
// 20 %, six clean reports in a row raise it by 8 % plus 1 kbit/s. The arithmetic is
// single precision where the rate is scaled, so that every host moves in the same
// steps. No lock of its own: it lives under the session's send-state lock.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "cekirdek/zaman.hpp"

namespace cekirdek::hiz {

// One kbit/s carries this many bytes a second.
inline constexpr std::uint32_t kbit_basina_bayt = 125;

// The floor of every rate, and of a host maximum given below it.
inline constexpr std::uint32_t alt_sinir_kbit = 120;

// The start rate: a quarter of the maximum, kept within the floor and
// `baslangic_tavani_kbit`; on a short path (round trip below `kisa_yol_rtt`) at
// least min(maximum, `kisa_yol_baslangic_kbit`).
inline constexpr std::uint32_t baslangic_boleni = 4;
inline constexpr std::uint32_t baslangic_tavani_kbit = 1500;
inline constexpr Sure kisa_yol_rtt = std::chrono::milliseconds(40);
inline constexpr std::uint32_t kisa_yol_baslangic_kbit = 3000;

// Congestion: a report is marked when its queuing, or the round trip, exceeds the
// lowest recent one by `tikaniklik_payi`. `tikaniklik_esigi` marks among the last
// `isaret_penceresi` reports cut the rate to `azaltma_carpani` of itself;
// `artis_serisi` clean reports in a row raise it to `artis_carpani` of itself plus
// `artis_eki_kbit`. The lowest queuing is renewed after `taban_penceresi` reports.
inline constexpr Sure tikaniklik_payi = std::chrono::milliseconds(150);
inline constexpr std::size_t isaret_penceresi = 6;
inline constexpr std::size_t tikaniklik_esigi = 3;
inline constexpr float azaltma_carpani = 0.8f;
inline constexpr std::uint32_t artis_serisi = 6;
inline constexpr float artis_carpani = 1.08f;
inline constexpr std::uint32_t artis_eki_kbit = 1;
inline constexpr std::uint32_t taban_penceresi = 200;

// The ladder from rate to frame rate and picture scale: the first step whose
// `kbit_alti` lies above the rate applies, and above all steps the top values.
template <class T>
struct Basamak {
  std::uint32_t kbit_alti;
  T deger;
};
inline constexpr std::array<Basamak<std::uint8_t>, 2> fps_merdiveni{{{150, 12}, {400, 20}}};
inline constexpr std::uint8_t tam_fps = 30;
inline constexpr std::array<Basamak<float>, 2> olcek_merdiveni{{{250, 0.5f}, {700, 0.75f}}};
inline constexpr float tam_olcek = 1.0f;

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
  // `azami_kbit` is the host's maximum (at least 120; a smaller one is raised to it),
  // `rtt` the connection's round-trip time now.
  static HizDenetci yeni(std::uint32_t azami_kbit, Sure rtt);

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
  std::uint32_t azami_kbit_ = alt_sinir_kbit;
  std::uint32_t kbit_ = alt_sinir_kbit;
  std::uint32_t seri_ = 0;
};

}  // namespace cekirdek::hiz
