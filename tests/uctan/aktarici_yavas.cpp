// A relay that never answers, started as the command-line double on loopback.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cekirdek/sinyal.hpp"
#include "destek/arka_surec.hpp"
#include "destek/surec.hpp"

namespace {

using namespace cekirdek::sinyal;

TEST(SessizAktarici, AltiSaniyedeYirmiDortKayittanSonraVazgecilir) {
  destek::ArkaSurec aktarici({PV_AKTARICI, "--adres", "127.0.0.1:0", "--sessiz"});
  // Port 0 lets the system pick a free port, so the address to contact is known only from this
  // first line of output.
  const auto ilk = aktarici.satir();
  ASSERT_TRUE(ilk);
  const auto dinliyor = nlohmann::json::parse(*ilk);
  ASSERT_EQ(dinliyor.value("olay", ""), "dinliyor");
  const auto adres = destek::bekle(sunucu_coz(dinliyor.value("adres", "")));
  ASSERT_TRUE(adres) << adres.error().mesaj;

  // The explicit false settles the punching choice here, instead of leaving it to the environment.
  const auto s = destek::bekle(aktarici_ve_delik(*adres, 77, Rol::goruntuleyici, false));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().mesaj, fmt::format("aktarıcıya bağlanılamadı (UDP {} kapalı olabilir)", adres->port()));

  // Stopping the relay before reading its log lets satir() run out of lines, which is what ends
  // the loop below.
  EXPECT_EQ(aktarici.durdur(), 0);
  int kayit = 0;
  while (const auto satir = aktarici.satir()) {
    const auto olay = nlohmann::json::parse(*satir);
    if (olay.value("olay", "") == "kayit") {
      ++kayit;
      EXPECT_EQ(olay.value("rol", ""), "V");
      EXPECT_EQ(olay.value("belirtec", 0ULL), 77u);
    }
  }
  // Over six seconds, 24 averages one every 250 ms; only the count is checked, not the spacing.
  EXPECT_EQ(kayit, 24);
}

}  // namespace
