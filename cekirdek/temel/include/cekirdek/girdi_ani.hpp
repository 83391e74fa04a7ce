// When the host last put a key or a button into its system. The picture that shows
// what it did is wanted at once, not at the next tick of the capture's pace: the
// capture grabs the screen's next changes right away and the capture thread does not
// sleep out its interval while the note is fresh. One note per host, shared by its
// sessions' input (which writes it) and its capturer (which reads it): every
// session's input lands on the same screen. The capturer also says here when it
// grabbed a picture out of its pace (a small change, or one after input), so that
// the capture thread's wait ends for it too. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cekirdek/zaman.hpp"

namespace cekirdek {

class GirdiAni {
 public:
  // How long after input the capture keeps hurrying.
  static constexpr Sure acele_suresi = std::chrono::milliseconds(50);

  // Input is being applied now; wakes the waits below.
  void bildir();
  // The last input's time; the clock's epoch before any.
  Zaman son() const;
  // Whether input came within `acele_suresi` before `simdi`.
  bool taze(Zaman simdi) const;
  // A picture grabbed out of pace waits for the capture thread; wakes one wait below.
  void resim_hazir();
  // Blocks until `bitis`, or only until input is fresh (see `taze`) or a picture
  // announced by `resim_hazir` since the last wait is ready, whichever first.
  void bekle(Zaman bitis);

 private:
  bool hazir_ = false;  // under kilit_
  std::atomic<Zaman::rep> son_{Zaman{}.time_since_epoch().count()};
  std::mutex kilit_;
  std::condition_variable kosul_;
};

}  // namespace cekirdek
