// The host's note of input and of pictures grabbed out of pace: what ends the capture
// thread's wait between frames.
#include <gtest/gtest.h>

#include <thread>

#include "cekirdek/girdi_ani.hpp"

namespace {

using namespace std::chrono_literals;
using cekirdek::GirdiAni;
using Saat = std::chrono::steady_clock;

// A picture announced while nobody waits ends the next wait at once, and only that one;
// an announcement during a wait ends that wait. A failure here hangs until the test's
// time-out instead of passing late.
TEST(GirdiAni, ResimHazirBirBeklemeyiBitirir) {
  GirdiAni a;
  a.resim_hazir();
  a.bekle(Saat::now() + 24h);

  // Used up: the next wait runs to its end.
  const auto bitis = Saat::now() + 30ms;
  a.bekle(bitis);
  EXPECT_GE(Saat::now(), bitis);

  std::thread bekleyen([&a] { a.bekle(Saat::now() + 24h); });
  a.resim_hazir();
  bekleyen.join();
}

// Input is fresh for `acele_suresi` after it was applied, and not before any.
TEST(GirdiAni, GirdiAceleSuresinceTaze) {
  GirdiAni a;
  EXPECT_FALSE(a.taze(Saat::now()));
  a.bildir();
  EXPECT_TRUE(a.taze(a.son()));
  EXPECT_TRUE(a.taze(a.son() + GirdiAni::acele_suresi - 1us));
  EXPECT_FALSE(a.taze(a.son() + GirdiAni::acele_suresi));
}

}  // namespace
