// The send state one host session shares with its capture-and-encode thread, its
// frame send cycle and its control handler.
//
// Everyone reaches it through `PaylasilanGonderim::kilit`, held only for short
// sections that copy, set flags or update the lists; nothing blocks and no other
// lock is taken while it is held.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "cekirdek/hiz.hpp"
#include "cekirdek/ikili.hpp"
#include "cekirdek/mesaj.hpp"

namespace cekirdek::oturum {

// Tile updates carry this bit in their sequence number, H.264 frames never do.
inline constexpr std::uint32_t karo_biti = 0x8000'0000u;

// How long a frame may stay unacknowledged before it is given up: 3 round trips
// plus 600 ms, at least 1 s.
Sure vazgecme_suresi(Sure rtt);

// One frame in flight, in sending order.
struct YoldaKare {
  std::uint32_t sira = 0;
  Zaman gonderim{};
  std::size_t boyut = 0;  // payload bytes
};

// The viewer's verdict on one tile update.
struct KaroSonucu {
  std::uint32_t sira = 0;
  bool alindi = false;
  bool operator==(const KaroSonucu&) const = default;
};

// What the capture thread hands the session: header, payload and whether the
// payload is a tile update (else H.264 data).
struct KareOgesi {
  mesaj::KareBasligi baslik;
  Baytlar veri;
  bool karo = false;
};

struct Gonderim {
  hiz::HizDenetci denetci;
  std::deque<YoldaKare> yolda;
  std::vector<KaroSonucu> karo_sonuclari;  // tile mode only; the tile cycle takes the whole list
  Sure son_rtt{};
  bool anahtar_iste = true;
  bool durdur = false;
  bool ekranlar_degisti = false;
  bool karo_modu = false;  // fixed at start-up

  Gonderim(hiz::HizDenetci d, Sure rtt, bool karo) : denetci(std::move(d)), son_rtt(rtt), karo_modu(karo) {}

  // The viewer acknowledged frame `sira`; `rtt` is the connection's round trip now.
  void kare_alindi(std::uint32_t sira, Sure rtt, Zaman simdi);
  // The viewer reported frame `sira` lost.
  void kare_kayip(std::uint32_t sira);
};

struct PaylasilanGonderim {
  std::mutex kilit;
  Gonderim durum;

  explicit PaylasilanGonderim(Gonderim g) : durum(std::move(g)) {}
};
using GonderimPtr = std::shared_ptr<PaylasilanGonderim>;

}  // namespace cekirdek::oturum
