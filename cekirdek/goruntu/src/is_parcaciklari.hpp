// Worker threads for one picture's worth of work.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace cekirdek::detay {

// min(processor count, azami), at least 1.
inline unsigned islemci_sayisi(unsigned azami) {
  return std::max(1u, std::min(std::thread::hardware_concurrency(), azami));
}

// Threads kept for the life of the process: starting threads for every picture
// cost more than the work of a still or scrolling screen. A caller that waits for
// its jobs runs queued jobs itself meanwhile, so nested or concurrent callers
// always finish, even when no thread could be started.
class Havuz {
 public:
  static Havuz& genel() {
    static Havuz h;
    return h;
  }
  ~Havuz() {
    {
      std::lock_guard k(m_);
      dur_ = true;
    }
    kosul_.notify_all();
    for (auto& t : isciler_) t.join();
  }

  // Runs is(0) … is(n−1): is(0) on the caller's thread, the others on workers or
  // on the caller; returns when all have finished.
  template <class F>
  void calistir(unsigned n, F& is) {
    if (n == 0) return;
    unsigned kalan = n - 1;
    {
      std::lock_guard k(m_);
      buyut(n - 1);
      for (unsigned i = 1; i < n; ++i) {
        kuyruk_.push_back([this, &is, &kalan, i] {
          is(i);
          std::lock_guard k2(m_);
          if (--kalan == 0) kosul_.notify_all();
        });
      }
    }
    kosul_.notify_all();
    // The queued jobs refer to this frame: they finish before it is left, also
    // when is(0) throws.
    struct Bekle {
      Havuz& h;
      unsigned& kalan;
      ~Bekle() { h.bekle(kalan); }
    } bekle{*this, kalan};
    is(0u);
  }

 private:
  Havuz() = default;

  void bekle(unsigned& kalan) {
    std::unique_lock k(m_);
    while (kalan > 0) {
      if (!kuyruk_.empty()) {
        auto j = std::move(kuyruk_.front());
        kuyruk_.pop_front();
        k.unlock();
        j();
        k.lock();
      } else {
        kosul_.wait(k);
      }
    }
  }

  // Up to `n` workers (under the lock); a thread that cannot be started leaves the
  // work to the callers.
  void buyut(unsigned n) {
    while (isciler_.size() < n) {
      try {
        isciler_.emplace_back([this] { calis(); });
      } catch (const std::system_error& e) {
        std::fprintf(stderr, "iş parçacığı başlatılamadı: %s\n", e.what());
        return;
      }
    }
  }

  void calis() {
    std::unique_lock k(m_);
    for (;;) {
      kosul_.wait(k, [&] { return dur_ || !kuyruk_.empty(); });
      if (kuyruk_.empty()) return;
      auto j = std::move(kuyruk_.front());
      kuyruk_.pop_front();
      k.unlock();
      j();
      k.lock();
    }
  }

  std::mutex m_;
  std::condition_variable kosul_;
  std::deque<std::function<void()>> kuyruk_;
  std::vector<std::thread> isciler_;
  bool dur_ = false;
};

// Runs is(0) … is(n−1), is(0) on the caller's thread and the others on the kept
// workers or the caller; returns when all have finished. The jobs must not wait for
// one another: they need not run at the same time.
template <class F>
void paralel(unsigned n, F&& is) {
  Havuz::genel().calistir(n, is);
}

// Runs is(0) … is(n−1) at the same time, each on its own new thread except is(0),
// which runs on the caller's; for jobs that meet at a barrier. A thread that cannot
// be started ends the program: a picture half processed is worse than none.
template <class F>
void ayri_paralel(unsigned n, F&& is) {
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
