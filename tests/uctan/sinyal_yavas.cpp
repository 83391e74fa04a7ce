// A rendezvous server that takes requests and never answers, started as the
// command-line double.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cekirdek/sinyal.hpp"
#include "destek/arka_surec.hpp"
#include "destek/surec.hpp"

namespace {

using namespace cekirdek::sinyal;

TEST(SessizSunucu, SekizSaniyedeYanitYok) {
  // Port 0 lets the system pick a free port; the first line of output, a JSON event, tells which
  // one.
  destek::ArkaSurec sunucu({PV_SINYAL, "--adres", "127.0.0.1:0", "--aktarici-portu", "7100", "--sessiz"});
  const auto ilk = sunucu.satir();
  ASSERT_TRUE(ilk);
  const auto dinliyor = nlohmann::json::parse(*ilk);
  ASSERT_EQ(dinliyor.value("olay", ""), "dinliyor");
  const auto adres = destek::bekle(sunucu_coz(dinliyor.value("adres", "")));
  ASSERT_TRUE(adres) << adres.error().mesaj;

  const auto b = destek::bekle(bul(*adres, 123456789));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().mesaj, "sunucu yanıt vermedi");
  const auto d = destek::bekle(durumlar(*adres, {123456789}));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().mesaj, "sunucu yanıt vermedi");

  // Stopping the server first gives its output an end, so the loop below can read what is left and
  // finish.
  EXPECT_EQ(sunucu.durdur(), 0);
  int sessiz = 0;
  while (const auto satir = sunucu.satir()) sessiz += nlohmann::json::parse(*satir).value("olay", "") == "sessiz";
  // One event for the lookup and one for the presence query: both requests reached the server, so
  // the errors above came from its silence and not from a failed connection.
  EXPECT_EQ(sessiz, 2);
}

}  // namespace
