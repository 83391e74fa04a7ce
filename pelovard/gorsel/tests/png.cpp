#include "gorsel/png.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace {

using pelovard::gorsel::png_coz;
using pelovard::gorsel::png_kodla;
using pelovard::gorsel::Resim;

// Pictures whose header declares more than the decoder may produce are refused in the
// clipboard adapter's tests, which build such headers.
TEST(Resim, PngGidipGelir) {
  Resim r{3, 2, {}};
  for (int i = 0; i < 24; ++i) r.rgba.push_back(static_cast<std::uint8_t>(i * 10));
  const auto png = png_kodla(r);
  ASSERT_TRUE(png.has_value());
  const auto geri = png_coz(*png);
  ASSERT_TRUE(geri.has_value());
  EXPECT_EQ(geri->en, 3u);
  EXPECT_EQ(geri->boy, 2u);
  EXPECT_EQ(geri->rgba, r.rgba);
  EXPECT_FALSE(png_coz(std::span(*png).first(png->size() / 2)).has_value());
  EXPECT_FALSE(png_kodla(Resim{3, 2, std::vector<std::uint8_t>(5)}).has_value());
}

}  // namespace
