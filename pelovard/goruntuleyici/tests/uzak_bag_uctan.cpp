// The account link with the application's own way to the computer (`uzak_bag_ayari`): the
// computer's number found through the rendezvous server that PELOVARD_SUNUCU names (here
// the double, with its relay), as a user's link from the main window goes.
#include <thread>

#include "../../host/tests/hesap_host_ortak.hpp"
#include "ciftler/sunucu_ciftleri.hpp"
#include "goruntuleyici/hedef.hpp"

namespace {

using namespace hesap_host_test;

const bool anahtar_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::sabit_anahtar('a'));

TEST_F(HesapHost, NumarasiylaSunucudanBulunur) {
  constexpr std::uint32_t numara = 271828182;
  auto sc = ciftler::sunucu_ciftleri_ac(numara);
  ASSERT_TRUE(sc) << sc.error().mesaj;
  const auto sunucu = sc->adres();

  kalici_belirle(kalici);
  destek::ArkaSurec host(evi.komut({"host", "--sunucu", sunucu, "--sentetik", "--sinama", "--port", "0"}, cift));
  ASSERT_TRUE(afis_oku(host));
  bool kayitli = false;
  for (int i = 0; i < 300 && !kayitli; ++i) {
    for (const auto& o : sc->sinyal->olaylar()) kayitli = kayitli || o.value("olay", "") == "kayitli";
    if (!kayitli) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(kayitli) << "the host did not register";

  ortam.koy("PELOVARD_SUNUCU", sunucu).koy("PELOVARD_YEREL_YOK", "1");
  const auto r = pelovard::hesap::uzak_baglama::bagla(acik, numara, kalici, "Uzak Masa", uzak_bag_ayari());
  ASSERT_TRUE(r) << r.error().mesaj;
  EXPECT_TRUE(fs::exists(evi.veri() / "uzak-bag.json"));
  const auto tamam = cift.istek("/api/vard/uzak-bagla");
  ASSERT_TRUE(tamam);
  EXPECT_EQ((*tamam)["govde"]["numara"], numara);
}

}  // namespace
