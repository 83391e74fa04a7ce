// Worker threads for one picture's worth of work.
#pragma once

#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <latch>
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

// Runs once(0) … once(n−1), then, when all of them have finished, sonra(0) … sonra(n−1):
// on n threads that meet between the two steps, new ones except the caller's, which
// runs i = 0 (starting threads per picture cost less here than waking kept ones at a
// barrier). When a thread cannot be started, none runs a step and the caller does all
// of them in order: slower, never half done.
template <class F, class G>
void ayri_paralel(unsigned n, F&& once, G&& sonra) {
  if (n == 0) return;
  std::barrier<> ara(static_cast<std::ptrdiff_t>(n));
  std::latch basla(1);
  std::atomic<bool> vazgec{false};
  auto isci = [&](unsigned i) {
    basla.wait();
    if (vazgec.load()) return;
    once(i);
    ara.arrive_and_wait();
    sonra(i);
  };
  std::vector<std::jthread> isciler;
  try {
    isciler.reserve(n - 1);
    for (unsigned i = 1; i < n; ++i) isciler.emplace_back(isci, i);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "iş parçacığı başlatılamadı, tek başına sürüyor: %s\n", e.what());
    vazgec = true;
    basla.count_down();
    isciler.clear();  // joins the ones that started
    for (unsigned i = 0; i < n; ++i) once(i);
    for (unsigned i = 0; i < n; ++i) sonra(i);
    return;
  }
  basla.count_down();
  once(0u);
  ara.arrive_and_wait();
  sonra(0u);
}

}  // namespace cekirdek::detay
