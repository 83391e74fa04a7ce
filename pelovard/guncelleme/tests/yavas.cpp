// A slow but steady download has no overall deadline (the account client's 10 s does not
// apply to it), and the progress cell follows it piece by piece.
#include <atomic>
#include <thread>
#include <vector>

#include "ortak.hpp"

namespace {

using namespace guncelleme_test;

// The slow cases have a suite of their own, so that they carry the slow label.
class GuncellemeIndirmeYavas : public GuncellemeIndirme {};

TEST_F(GuncellemeIndirmeYavas, YavasIndirmeSureSiniriOlmadanBiter) {
  const auto s = goruntu("g", yeni_yapi);
  auto y = yayin(s, "g");
  // 13 pieces of 16 KiB, 0.9 s apart: about 12 s in all.
  y["parca"] = 16 * 1024;
  y["yavas"] = 0.9;
  ayarla(y);

  std::atomic<bool> bitti = false;
  std::vector<std::uint64_t> gorulen;
  std::thread izleyici([&] {
    while (!bitti) {
      const auto d = ilerleme_.load();
      if (gorulen.empty() || gorulen.back() != d) gorulen.push_back(d);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const auto bas = std::chrono::steady_clock::now();
  auto r = pelovard::guncelleme::indir(s, ilerleme_);
  bitti = true;
  izleyici.join();
  ASSERT_TRUE(r) << r.error().mesaj;
  EXPECT_GT(std::chrono::steady_clock::now() - bas, std::chrono::seconds(10));
  EXPECT_EQ(destek::oku(r->yol), destek::oku(dizin_ / "g"));
  EXPECT_EQ(ilerleme_.load(), goruntu_boyu);
  // Reset to 0 for the attempt, then only growing, in many steps.
  EXPECT_TRUE(std::is_sorted(gorulen.begin() + (gorulen.size() > 1 && gorulen[0] == 12345 ? 1 : 0), gorulen.end()));
  EXPECT_GE(gorulen.size(), 8u);
  EXPECT_EQ(indirmeler().size(), 1u);
}

}  // namespace
