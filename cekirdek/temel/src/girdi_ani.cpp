#include "cekirdek/girdi_ani.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace cekirdek::girdi_ani {

namespace {

std::atomic<Zaman::rep> son_{Zaman{}.time_since_epoch().count()};
std::mutex kilit_;
std::condition_variable kosul_;

}  // namespace

void bildir() {
  {
    std::lock_guard k(kilit_);
    son_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_release);
  }
  kosul_.notify_all();
}

Zaman son() {
  return Zaman(Sure(son_.load(std::memory_order_acquire)));
}

bool taze(Zaman simdi) {
  const Zaman s = son();
  return s != Zaman{} && simdi - s < acele_suresi;
}

void bekle(Zaman bitis) {
  std::unique_lock k(kilit_);
  kosul_.wait_until(k, bitis, [] { return taze(std::chrono::steady_clock::now()); });
}

}  // namespace cekirdek::girdi_ani
