// Short-lived worker threads for one picture's worth of work.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

namespace cekirdek::detay {

// min(processor count, azami), at least 1.
inline unsigned islemci_sayisi(unsigned azami) {
  return std::max(1u, std::min(std::thread::hardware_concurrency(), azami));
}

// Runs is(0) … is(n−1), each on its own scoped thread except is(0), which runs on
// the caller's; returns when all have finished. A thread that cannot be started
// ends the program: a picture half processed is worse than none.
template <class F>
void paralel(unsigned n, F&& is) {
  if (n == 0) return;
  std::vector<std::jthread> isciler;
  try {
    isciler.reserve(n - 1);
    for (unsigned i = 1; i < n; ++i) isciler.emplace_back([&is, i] { is(i); });
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "iş parçacığı başlatılamadı: %s\n", e.what());
    std::abort();
  }
  is(0u);
}

}  // namespace cekirdek::detay
