// The whole road through the rendezvous server: a host in one namespace registers
// with the server double, a viewer in another looks its number up, and both meet at
// the relay double, which sits with the server in a third namespace between them;
// then the session's QUIC connection runs over the sockets the meeting handed back.
#include <future>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "cekirdek/sinyal.hpp"
#include "cekirdek/tasima.hpp"
#include "ciftler/sunucu_ciftleri.hpp"
#include "destek/ag_alani.hpp"
#include "destek/kayitli_host.hpp"
#include "destek/surec.hpp"

namespace {

namespace asio = boost::asio;
using namespace cekirdek::sinyal;
using boost::asio::ip::make_address;

class SunucuUzerinden : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    bool kuruldu = false;
    const bool tamam = ag.iki_yan("10.79", kuruldu);
    if (!kuruldu) GTEST_SKIP() << "ağ alanı kurulamadı: " << ag.hata();
    ASSERT_TRUE(tamam) << ag.hata();
  }

  destek::AgAlanlari ag;
};

// With forwarding in the middle the two sides punch a direct path; without it the
// relay carries them.
TEST_P(SunucuUzerinden, NumarayaBulunanHostaBaglanilir) {
  const bool dogrudan = GetParam();
  ASSERT_TRUE(ag.yonlendir("r", dogrudan));
  const Adres genel(make_address("10.79.0.1"), 0);
  auto ciftler_ = ag.icinde("r", [genel] { return ciftler::sunucu_ciftleri_ac(std::nullopt, genel); }).get();
  ASSERT_TRUE(ciftler_) << ciftler_.error().mesaj;
  auto aktarici = std::move(ciftler_->aktarici);
  auto sunucu = std::move(ciftler_->sinyal);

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
  const auto goruntuleyici_portu = goruntuleyici->soket.yerel_adres()->port();
  if (dogrudan) {
    EXPECT_EQ(goruntuleyici->karsi, host_adresi);
  } else {
    EXPECT_FALSE(goruntuleyici->karsi);
  }

  // The session's QUIC connection runs on the two sockets the meeting handed back:
  // the host accepts, the viewer connects to the address it got (or the relay), and a
  // message goes each way on one stream.
  struct Oturum {
    Adres hostun_gordugu, goruntuleyicinin_gordugu;
    std::string yanit;
  };
  const auto hedef = goruntuleyici->karsi.value_or(aktarici->adres());
  const int host_fd = h->soket.birak(), goruntuleyici_fd = goruntuleyici->soket.birak();
  const auto oturum = destek::bekle([&]() -> asio::awaitable<cekirdek::Sonuc<Oturum>> {
    const auto ex = co_await asio::this_coro::executor;
    asio::ip::udp::socket hs(ex, asio::ip::udp::v4(), host_fd), vs(ex, asio::ip::udp::v4(), goruntuleyici_fd);
    auto host_ucu = co_await cekirdek::tasima::soketten_uc(std::move(hs), true);
    if (!host_ucu) co_return cekirdek::hata(host_ucu.error());
    auto goruntuleyici_ucu = co_await cekirdek::tasima::soketten_uc(std::move(vs), false);
    if (!goruntuleyici_ucu) co_return cekirdek::hata(goruntuleyici_ucu.error());

    auto sonuc = std::make_shared<Oturum>();
    asio::co_spawn(
        ex,
        [](cekirdek::tasima::Uc uc, std::shared_ptr<Oturum> o) -> asio::awaitable<void> {
          auto gelen = co_await uc.kabul();
          if (!gelen) co_return;
          auto b = co_await gelen->tamamla();
          if (!b) co_return;
          o->hostun_gordugu = b->uzak_adres();
          auto akis = co_await b->cift_kabul();
          if (!akis) co_return;
          std::array<std::uint8_t, 7> soru{};
          if (!co_await akis->tam_oku(soru)) co_return;
          const std::string cevap = "selam";
          co_await akis->hepsini_yaz(std::span(reinterpret_cast<const std::uint8_t*>(cevap.data()), cevap.size()));
          co_await b->kapanis();
        }(*host_ucu, sonuc),
        asio::detached);

    auto baglanmak = cekirdek::tasima::baglan(*goruntuleyici_ucu, hedef);
    auto b = co_await std::move(baglanmak);
    if (!b) co_return cekirdek::hata(b.error());
    sonuc->goruntuleyicinin_gordugu = b->uzak_adres();
    auto akis = co_await b->cift_ac();
    if (!akis) co_return cekirdek::hata(akis.error());
    const std::string soru = "merhaba";
    if (auto y = co_await akis->hepsini_yaz(std::span(reinterpret_cast<const std::uint8_t*>(soru.data()), soru.size()));
        !y) {
      co_return cekirdek::hata(y.error());
    }
    std::array<std::uint8_t, 5> cevap{};
    if (auto o = co_await akis->tam_oku(cevap); !o) co_return cekirdek::hata(o.error());
    sonuc->yanit.assign(cevap.begin(), cevap.end());
    b->kapat(0, "tamam");
    host_ucu->kapat();
    goruntuleyici_ucu->kapat();
    Oturum kopya = *sonuc;
    co_return kopya;
  }());
  ASSERT_TRUE(oturum) << oturum.error().mesaj;
  EXPECT_EQ(oturum->yanit, "selam");
  EXPECT_EQ(oturum->goruntuleyicinin_gordugu, hedef);
  EXPECT_EQ(oturum->hostun_gordugu,
            dogrudan ? Adres(make_address("10.79.2.2"), goruntuleyici_portu) : aktarici->adres());
  EXPECT_EQ(sunucu->say("gelen"), 1u);

  // The server goes first, which ends the registration in order.
  sunucu.reset();
  ASSERT_TRUE(host->bekle([](auto&, auto&, auto& b) { return b.has_value(); }));
  host.reset();
}

INSTANTIATE_TEST_SUITE_P(Yollar, SunucuUzerinden, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Dogrudan" : "AktariciUzerinden"; });

}  // namespace
