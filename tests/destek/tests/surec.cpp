#include "destek/surec.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Surec, CiktiHataVeDurum) {
  const auto s = destek::calistir({"sh", "-c", "printf cikti; printf hata >&2; exit 3"});
  EXPECT_EQ(s.durum, 3);
  EXPECT_EQ(s.cikti, "cikti");
  EXPECT_EQ(s.hata, "hata");
  EXPECT_EQ(destek::calistir({"pv-boyle-bir-program-yok"}).durum, -1);
}

TEST(Surec, GirdiPipeTamponundanBuyukAktarilir) {
  const std::string girdi(1 << 20, 'x');
  const auto s = destek::calistir({"cat"}, girdi);
  EXPECT_EQ(s.durum, 0);
  EXPECT_EQ(s.cikti, girdi);
}

// A program that leaves its input unread is its own failure, not a SIGPIPE that ends
// the test program.
TEST(Surec, GirdisiniOkumayanProgram) {
  const auto s = destek::calistir({"sh", "-c", "exit 4"}, std::string(1 << 20, 'x'));
  EXPECT_EQ(s.durum, 4);
}

}  // namespace
