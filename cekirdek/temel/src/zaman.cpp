/*
 * Real-time clock whose sleep blocks the calling thread, plus one shared instance created on first
 * use.
 */
#include "cekirdek/zaman.hpp"

#include <thread>

namespace cekirdek {

void GercekSaat::uyu(Sure sure) {
  std::this_thread::sleep_for(sure);
}

const std::shared_ptr<Saat>& gercek_saat() {
  static const std::shared_ptr<Saat> saat = std::make_shared<GercekSaat>();
  return saat;
}

}  // namespace cekirdek
