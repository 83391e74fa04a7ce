// The account record on a computer without a data key: tokens stay plain.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "destek/anahtar_deposu.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "hesap/hesap.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/sistem.hpp"

using namespace pelovard;
using namespace pelovard::hesap;

namespace {

// Chosen at program start, before the first use of the key; the test asserts that it worked.
const bool depo_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::ulasilamayan_depo());

using destek::oku;

TEST(HesapKaydiAnahtarsiz, JetonDuzKalir) {
  ASSERT_TRUE(depo_kuruldu);
  destek::GeciciVeri ev;
  const std::string belge = R"({"firmaId":"f","firma":"F","cihaz":"c"})";
  ASSERT_TRUE(hesap::kaydet({"duz", belge, "i"}));
  const std::string metin = oku(ev.veri() / "hesap.json");
  // The same pretty layout as with a key, but the token stands there without the "dp1:" mark.
  EXPECT_EQ(metin, "{\n  \"jeton\": \"duz\",\n  \"belge\": " + nlohmann::json(belge).dump() + ",\n  \"imza\": \"i\"\n}");
  EXPECT_EQ(hesap::oku()->jeton, "duz");
  hesap::duz_jetonlari_koru();
  // Without a key there is nothing to convert to, so the file is not rewritten in compact form
  // either.
  EXPECT_EQ(oku(ev.veri() / "hesap.json"), metin);
}

}  // namespace
