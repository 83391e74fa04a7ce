/*
 * Answers for a platform without the service: `kurulu_mu` says false, through a two-second cache
 * under a mutex, and `kur` returns an error whatever path it is given.
 */
#include "temel/hizmet.hpp"

#include <chrono>
#include <mutex>
#include <utility>

namespace pelovard::hizmet {

bool kurulu_mu() {
  using Saat = std::chrono::steady_clock;
  static std::mutex m;
  static std::optional<std::pair<Saat::time_point, bool>> onbellek;
  std::lock_guard k(m);
  const auto simdi = Saat::now();
  if (onbellek && simdi - onbellek->first < std::chrono::seconds(2)) return onbellek->second;
  onbellek = {simdi, false};
  return false;
}

cekirdek::Sonuc<void> kur(const std::optional<std::filesystem::path>&) {
  return cekirdek::hata("Hizmet yalnız Windows'ta");
}

}  // namespace pelovard::hizmet
