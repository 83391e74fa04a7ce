// The whole road through the rendezvous server: a host in one namespace registers
// with the server double, a viewer in another looks its number up, and both meet at
// the relay double, which sits with the server in a third namespace between them.
#include <future>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>

#include "cekirdek/sinyal.hpp"
#include "ciftler/aktarici_cifti.hpp"
#include "ciftler/sinyal_cifti.hpp"
#include "destek/ag_alani.hpp"
#include "destek/kayitli_host.hpp"
#include "destek/surec.hpp"
#include "destek/udp.hpp"

namespace {

namespace asio = boost::asio;
using namespace cekirdek::sinyal;
using boost::asio::ip::make_address;

class SunucuUzerinden : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!ag.ekle("r") || !ag.ekle("h") || !ag.ekle("v")) GTEST_SKIP() << "ağ alanı kurulamadı: " << ag.hata();
    ASSERT_TRUE(ag.bagla("r", "rh", "10.79.1.1/24", "h", "hr", "10.79.1.2/24")) << ag.hata();
    ASSERT_TRUE(ag.bagla("r", "rv", "10.79.2.1/24", "v", "vr", "10.79.2.2/24")) << ag.hata();
    ASSERT_TRUE(ag.icinde_ip("r", {"addr", "add", "10.79.0.1/32", "dev", "lo"})) << ag.hata();
    ASSERT_TRUE(ag.icinde_ip("h", {"route", "add", "default", "via", "10.79.1.1"})) << ag.hata();
    ASSERT_TRUE(ag.icinde_ip("v", {"route", "add", "default", "via", "10.79.2.1"})) << ag.hata();
  }

  destek::AgAlanlari ag;
};

// With forwarding in the middle the two sides punch a direct path; without it the
// relay carries them.
TEST_P(SunucuUzerinden, NumarayaBulunanHostaBaglanilir) {
  const bool dogrudan = GetParam();
  ASSERT_TRUE(ag.yonlendir("r", dogrudan));
  const Adres genel(make_address("10.79.0.1"), 0);
  auto ciftler_ = ag.icinde("r", [genel] {
                      ciftler::AktariciAyari a;
                      a.adres = genel;
                      auto ak = ciftler::Aktarici::ac(a);
                      if (!ak) throw std::runtime_error(ak.error().mesaj);
                      ciftler::SinyalAyari s;
                      s.adres = genel;
                      s.aktarici_portu = (*ak)->adres().port();
                      auto su = ciftler::SinyalSunucusu::ac(s);
                      if (!su) throw std::runtime_error(su.error().mesaj);
                      return std::pair(std::move(*ak), std::move(*su));
                    }).get();
  auto aktarici = std::move(ciftler_.first);
  auto sunucu = std::move(ciftler_.second);

  // The host answers every announcement by going to the relay, as the application does.
  std::promise<cekirdek::Sonuc<DelikSonucu>> host_sonucu;
  auto host = ag.icinde("h", [&] {
                  auto h = std::make_unique<destek::KayitliHost>(sunucu->adres(), "ofis");
                  h->gelende = [&, io = &h->io()](const GelenIstek& g) {
                    asio::co_spawn(*io, aktarici_ve_delik(g.aktarici, g.belirtec, Rol::host, false),
                                   [&](std::exception_ptr, cekirdek::Sonuc<DelikSonucu> s) {
                                     host_sonucu.set_value(std::move(s));
                                   });
                  };
                  return h;
                }).get();
  ASSERT_TRUE(host->bekle([](auto& k, auto&, auto&) { return k.has_value(); })) << host->bitis().value_or("");
  const auto numara = host->kayit()->numara;

  auto goruntuleyici = ag.icinde("v", [&] {
                           return destek::bekle([&]() -> asio::awaitable<cekirdek::Sonuc<DelikSonucu>> {
                             auto b = co_await bul(sunucu->adres(), numara);
                             if (!b) co_return cekirdek::hata(b.error());
                             if (b->acik != host->kimlik().acik()) co_return cekirdek::hata("anahtar farklı");
                             const Adres aktarici_adresi(sunucu->adres().address(), b->aktarici);
                             auto is = aktarici_ve_delik(aktarici_adresi, b->belirtec, Rol::goruntuleyici, false);
                             co_return co_await std::move(is);
                           }());
                         }).get();
  ASSERT_TRUE(goruntuleyici) << goruntuleyici.error().mesaj;
  auto host_gelecek = host_sonucu.get_future();
  ASSERT_EQ(host_gelecek.wait_for(std::chrono::seconds(30)), std::future_status::ready) << [&] {
    std::string g;
    for (const auto& o : sunucu->olaylar()) g += o.dump() + "\n";
    for (const auto& o : aktarici->olaylar()) g += o.dump() + "\n";
    return g + std::to_string(host->gelenler().size());
  }();
  auto h = host_gelecek.get();
  ASSERT_TRUE(h) << h.error().mesaj;
  EXPECT_FALSE(h->karsi);
  const auto host_adresi = Adres(make_address("10.79.1.2"), h->soket.yerel_adres()->port());
  if (dogrudan) {
    EXPECT_EQ(goruntuleyici->karsi, host_adresi);
  } else {
    EXPECT_FALSE(goruntuleyici->karsi);
  }

  // The first datagram of the session reaches the host by the chosen road.
  const destek::UdpUc v(goruntuleyici->soket.birak()), hs(h->soket.birak());
  const std::string ilk(1200, 'q');
  v.gonder(ilk, goruntuleyici->karsi.value_or(aktarici->adres()));
  std::optional<destek::UdpAlinan> gelen;
  while ((gelen = hs.al()) && gelen->veri.size() != ilk.size()) {
  }
  ASSERT_TRUE(gelen);
  EXPECT_EQ(gelen->kimden, dogrudan ? Adres(make_address("10.79.2.2"), v.adres().port()) : aktarici->adres());
  EXPECT_EQ(sunucu->say("gelen"), 1u);

  // The server goes first, which ends the registration in order.
  sunucu.reset();
  ASSERT_TRUE(host->bekle([](auto&, auto&, auto& b) { return b.has_value(); }));
  host.reset();
}

INSTANTIATE_TEST_SUITE_P(Yollar, SunucuUzerinden, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Dogrudan" : "AktariciUzerinden"; });

}  // namespace
