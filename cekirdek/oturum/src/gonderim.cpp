/*
 * Acknowledging or losing a frame takes it off the in-flight list and gives the rate controller
 * one sample, while a number no longer listed gives none; in tile mode the tile result is queued
 * either way.
 */
#include "cekirdek/gonderim.hpp"

#include <algorithm>

namespace cekirdek::oturum {

using namespace std::chrono_literals;

// A 50 ms rtt gives 750 ms, raised to 1 s; 200 ms gives 1.2 s.
Sure vazgecme_suresi(Sure rtt) {
  return std::max<Sure>(3 * rtt + 600ms, 1s);
}

namespace {

auto bul(std::deque<YoldaKare>& yolda, std::uint32_t sira) {
  return std::find_if(yolda.begin(), yolda.end(), [sira](const YoldaKare& y) { return y.sira == sira; });
}

}  // namespace

void Gonderim::kare_alindi(std::uint32_t sira, Sure rtt, Zaman simdi) {
  son_rtt = rtt;
  if (auto it = bul(yolda, sira); it != yolda.end()) {
    const auto gecen = std::max<Sure>(simdi - it->gonderim, Sure::zero());
    const auto boyut = it->boyut;
    yolda.erase(it);
    denetci.kare_gonderildi(boyut, gecen, son_rtt);
  }
  if (karo_modu && (sira & karo_biti)) karo_sonuclari.push_back({sira, true});
}

void Gonderim::kare_kayip(std::uint32_t sira) {
  if (auto it = bul(yolda, sira); it != yolda.end()) {
    yolda.erase(it);
    // With zero bytes, the whole give-up time counts as queueing delay.
    denetci.kare_gonderildi(0, vazgecme_suresi(son_rtt), son_rtt);
  }
  if (karo_modu && (sira & karo_biti)) karo_sonuclari.push_back({sira, false});
}

}  // namespace cekirdek::oturum
