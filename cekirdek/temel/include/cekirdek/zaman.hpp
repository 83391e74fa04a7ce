// Time as the core speaks of it.
//
// `Zaman` is an instant of the monotonic clock and `Sure` a span of it: every
// timer, deadline and delay of the core is one of the two. A `Saat` is where a
// module reads the time; the product passes the real one (`gercek_saat()`), tests
// pass a clock of their own and run in virtual time. Wall-clock time is read only
// for what is stamped on frames or shown to people.
#pragma once

#include <chrono>
#include <memory>

namespace cekirdek {

using Zaman = std::chrono::steady_clock::time_point;
using Sure = std::chrono::steady_clock::duration;

class Saat {
 public:
  virtual ~Saat() = default;
  virtual Zaman simdi() = 0;
  // Wall clock.
  virtual std::chrono::system_clock::time_point duvar() = 0;
  // Blocks the calling thread for `sure`.
  virtual void uyu(Sure sure) = 0;
};

// The real clock.
class GercekSaat final : public Saat {
 public:
  Zaman simdi() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point duvar() override { return std::chrono::system_clock::now(); }
  void uyu(Sure sure) override;
};

// One shared real clock: the default wherever a clock may be passed.
const std::shared_ptr<Saat>& gercek_saat();

}  // namespace cekirdek
