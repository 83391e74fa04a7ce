/*
 * Keeps the time of the latest input and lets a thread sleep until a deadline, waking early when
 * input is fresh or a picture is ready.
 */
#include "cekirdek/girdi_ani.hpp"

#include <utility>

namespace cekirdek {

void GirdiAni::bildir() {
  {
    // Storing under the lock keeps the notification from falling between a waiter's check and its
    // sleep.
    std::lock_guard k(kilit_);
    son_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_release);
  }
  kosul_.notify_all();
}

Zaman GirdiAni::son() const {
  return Zaman(Sure(son_.load(std::memory_order_acquire)));
}

bool GirdiAni::taze(Zaman simdi) const {
  const Zaman s = son();
  // A zero time means no input yet.
  return s != Zaman{} && simdi - s < acele_suresi;
}

void GirdiAni::resim_hazir() {
  {
    std::lock_guard k(kilit_);
    hazir_ = true;
  }
  kosul_.notify_all();
}

void GirdiAni::bekle(Zaman bitis) {
  std::unique_lock k(kilit_);
  kosul_.wait_until(k, bitis,
                    [this] { return std::exchange(hazir_, false) || taze(std::chrono::steady_clock::now()); });
}

}  // namespace cekirdek
