// A share withdrawn at the account double while a person's session to a terminal host
// runs: the host checks the share once a minute, so this waits up to that long.
#include "hesap_host_ortak.hpp"

namespace {

using namespace hesap_host_test;

const bool anahtar_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::sabit_anahtar('a'));

// The slow cases have a suite of their own, so that they carry the slow label.
class PaylasilanHostYavas : public PaylasilanHost {};

// The owner withdraws the share during the session: the host's next check of the
// share (once a minute in host mode) cuts the session with the sharing reason.
TEST_F(PaylasilanHostYavas, GeriAlinanPaylasimOturumuBitirir) {
  paylas(false);
  const auto v = izle();
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->bekle([](const auto&) { return true; }, 20s)) << "no picture";
  auto r = hesap::istek("DELETE", "/vard/paylasim/" + paylasim_id,
                        {{"X-Vard-Cihaz", kodlama::hex_yaz(acik)}, {"X-Vard-Jeton", sahip_jetonu}}, nullptr);
  ASSERT_TRUE(r);
  // Pictures stop when the host cuts; the viewer's result carries the reason.
  std::optional<std::string> son;
  while ((son = host->satir(90s)) && *son != "Bağlantı bitti") {
  }
  ASSERT_EQ(son, "Bağlantı bitti") << "the session was not cut";
  v->goruntu.reset();
  const auto s = v->sonuc();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().mesaj, "Paylaşım kaldırıldı; bağlantı kesildi");
  const auto g = cift.istek("/api/vard/kisisel-gecerli");
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)["govde"]["paylasimId"], paylasim_id);
}

}  // namespace
