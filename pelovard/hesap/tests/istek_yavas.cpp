// A service that accepts the connection and never answers: the 10 s limit of every
// request ends the call with the "unreachable" text.
#include <gtest/gtest.h>

#include <chrono>

#include "destek/hesap_cifti.hpp"
#include "hesap/hesap.hpp"

using namespace pelovard;
using namespace pelovard::hesap;

TEST(HesapIstekYavas, YanitVermeyenSunucuOnSaniyedeBiter) {
  destek::GeciciVeri ev;
  destek::HesapCifti cift;
  destek::Ortam o;
  cift.ortama_koy(o);
  cift.ayarla({{"yol", "/api/auth/login"}, {"gecikme", 30}, {"durum", 200}, {"govde", "{}"}});
  const nlohmann::json govde = {{"email", "a@b.c"}, {"password", "pw"}};
  const auto bas = std::chrono::steady_clock::now();
  const auto r = hesap::json_istek("POST", "/auth/login", {}, &govde);
  const auto gecen = std::chrono::steady_clock::now() - bas;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "Pelo Vard sunucusuna ulaşılamadı");
  // The limit is the product's 10 s: not much earlier, and not the double's 30 s.
  EXPECT_GE(gecen, std::chrono::milliseconds(9'500));
  EXPECT_LT(gecen, std::chrono::seconds(20));
}
