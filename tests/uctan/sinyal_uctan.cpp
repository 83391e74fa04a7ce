// Registration, lookup and presence against the rendezvous server double on
// loopback, over the real QUIC transport.
#include <gtest/gtest.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "cekirdek/kimlik.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/sinyal.hpp"
#include "cekirdek/tasima.hpp"
#include "ciftler/sinyal_cifti.hpp"
#include "destek/kayitli_host.hpp"
#include "destek/surec.hpp"

namespace {

namespace asio = boost::asio;
using namespace cekirdek::sinyal;
using cekirdek::kimlik::Kimlik;
using destek::KayitliHost;

// A relay port of 0 becomes 7100, which the tests compare against. A failed start throws because
// ASSERT_* cannot be used in a function that returns a value; gtest reports the exception as a
// test failure.
std::unique_ptr<ciftler::SinyalSunucusu> sunucu_ac(ciftler::SinyalAyari ayar = {}) {
  if (ayar.aktarici_portu == 0) ayar.aktarici_portu = 7100;
  auto s = ciftler::SinyalSunucusu::ac(ayar);
  if (!s) throw std::runtime_error(s.error().mesaj);
  return std::move(*s);
}

// True from the first registration on. The record stays after the registration has ended, so this
// does not tell whether the host is still registered.
bool kayitli_mi(const std::optional<HostKaydi>& k, const std::vector<GelenIstek>&, const std::optional<std::string>&) {
  return k.has_value();
}
bool bitti_mi(const std::optional<HostKaydi>&, const std::vector<GelenIstek>&, const std::optional<std::string>& b) {
  return b.has_value();
}

TEST(SinyalSunucusu, KayitBulmaVeDurum) {
  auto sunucu = sunucu_ac();
  KayitliHost host(sunucu->adres(), "Çalışma odası");
  ASSERT_TRUE(host.bekle(kayitli_mi)) << host.bitis().value_or("");
  const auto kayit = *host.kayit();
  // With no number set in the server's settings, the number follows from the host's public key, so
  // both sides can derive it.
  EXPECT_EQ(kayit.numara, cekirdek::kimlik::yerel_numara(host.kimlik().acik()));
  EXPECT_EQ(kayit.aktarici, Adres(sunucu->adres().address(), 7100));

  const auto bulundu = destek::bekle(bul(sunucu->adres(), kayit.numara));
  ASSERT_TRUE(bulundu) << bulundu.error().mesaj;
  EXPECT_EQ(bulundu->acik, host.kimlik().acik());
  EXPECT_EQ(bulundu->ad, "Çalışma odası");
  EXPECT_EQ(bulundu->aktarici, 7100);
  // The host heard of the same meeting, before the viewer was told.
  ASSERT_TRUE(host.bekle([](auto&, auto& g, auto&) { return !g.empty(); }));
  // The shared token ties the two sides to one meeting; the host gets the relay's full address,
  // while the viewer's reply carries just the port.
  EXPECT_EQ(host.gelenler().front().belirtec, bulundu->belirtec);
  EXPECT_EQ(host.gelenler().front().aktarici, kayit.aktarici);
  const auto olaylar = sunucu->olaylar();
  // Gives an event's position in the log, or the log's size if it is absent, so a missing "gelen"
  // cannot pass the comparison below.
  const auto sira = [&](std::string_view olay) {
    return std::ranges::find_if(olaylar, [&](const auto& o) { return o.value("olay", "") == olay; }) - olaylar.begin();
  };
  EXPECT_LT(sira("gelen"), sira("bulundu"));

  // A number that is surely not the host's, even if its key happened to yield 123456789.
  const std::uint32_t baska = kayit.numara == 123456789 ? 987654321 : 123456789;
  // The answer has one entry for each number asked, in the order asked; the repeated number is
  // answered again, not merged.
  const auto durum = destek::bekle(durumlar(sunucu->adres(), {kayit.numara, baska, kayit.numara}));
  ASSERT_TRUE(durum) << durum.error().mesaj;
  EXPECT_EQ(*durum, (std::vector<bool>{true, false, true}));

  const auto yok = destek::bekle(bul(sunucu->adres(), baska));
  ASSERT_FALSE(yok);
  EXPECT_EQ(yok.error().mesaj, cekirdek::kimlik::numara_metni(baska) + " çevrimdışı");

  // A server that goes away ends the registration with the transport's text.
  sunucu.reset();
  ASSERT_TRUE(host.bekle(bitti_mi));
  EXPECT_FALSE(host.bitis()->empty());
}

TEST(SinyalSunucusu, SunucununAtadigiNumaraVeIkiGorusme) {
  ciftler::SinyalAyari ayar;
  ayar.numara = 555444333;
  auto sunucu = sunucu_ac(ayar);
  KayitliHost host(sunucu->adres(), "ev");
  ASSERT_TRUE(host.bekle(kayitli_mi)) << host.bitis().value_or("");
  EXPECT_EQ(host.kayit()->numara, 555444333u);
  // The first lookup has finished before the second starts, which is why the host's announcements
  // can be compared by position below.
  const auto a = destek::bekle(bul(sunucu->adres(), 555444333));
  const auto b = destek::bekle(bul(sunucu->adres(), 555444333));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->belirtec, b->belirtec);
  ASSERT_TRUE(host.bekle([](auto&, auto& g, auto&) { return g.size() == 2; }));
  EXPECT_EQ(host.gelenler()[0].belirtec, a->belirtec);
  EXPECT_EQ(host.gelenler()[1].belirtec, b->belirtec);
  sunucu.reset();
  ASSERT_TRUE(host.bekle(bitti_mi));
}

TEST(SinyalSunucusu, HataYanitlariKullaniciyaAynenUlasir) {
  ciftler::SinyalAyari ayar;
  ayar.hata = "Bu sunucu bakımda.";
  auto sunucu = sunucu_ac(ayar);
  KayitliHost host(sunucu->adres(), "ev");
  ASSERT_TRUE(host.bekle(bitti_mi));
  // The server's text arrives without a prefix, unlike a reply of an unexpected kind, which gets
  // "beklenmeyen yanıt: " in front.
  EXPECT_EQ(host.bitis(), "Bu sunucu bakımda.");
  EXPECT_FALSE(host.kayit());
  const auto b = destek::bekle(bul(sunucu->adres(), 123456789));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().mesaj, "Bu sunucu bakımda.");
  const auto d = destek::bekle(durumlar(sunucu->adres(), {123456789}));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().mesaj, "Bu sunucu bakımda.");
}

TEST(SinyalSunucusu, DusurulenHostunKaydiBiter) {
  ciftler::SinyalAyari ayar;
  ayar.host_dusur = true;
  auto sunucu = sunucu_ac(ayar);
  KayitliHost host(sunucu->adres(), "ev");
  ASSERT_TRUE(host.bekle(bitti_mi));
  // The ended registration keeps its record, and the presence query below needs the number from
  // it.
  EXPECT_TRUE(host.kayit()) << "registered first";
  EXPECT_FALSE(host.bitis()->empty());
  const auto d = destek::bekle(durumlar(sunucu->adres(), {host.kayit()->numara}));
  ASSERT_TRUE(d) << d.error().mesaj;
  EXPECT_EQ(*d, std::vector<bool>{false});
}

TEST(SinyalSunucusu, KaydaBeklenmeyenYanitMetniyleBiter) {
  ciftler::SinyalAyari ayar;
  // The server answers the registration with a well-formed record that belongs to lookups. The
  // host must end with that record printed in its text and must not count as registered.
  ayar.kayda_yok = true;
  auto sunucu = sunucu_ac(ayar);
  KayitliHost host(sunucu->adres(), "ev");
  ASSERT_TRUE(host.bekle(bitti_mi));
  EXPECT_EQ(host.bitis(), "beklenmeyen yanıt: " + cekirdek::ikili::metin(Sinyal{Sinyal::Yok{"kayıt yok"}}));
  EXPECT_FALSE(host.kayit());
}

// A registration signed over another connection's binding (a replayed signature) is
// refused: the server checks the label and this connection's exporter value.
TEST(SinyalSunucusu, BaskaBaglantininImzasiReddedilir) {
  auto sunucu = sunucu_ac();
  const auto kimlik = Kimlik::yeni();
  // This speaks the protocol by hand, since the binding to sign has to be chosen here. The lambda
  // captures by reference and its closure is a temporary, so it must live until the coroutine is
  // done; it does, because the wait ends within the same full expression.
  const auto sonuc = destek::bekle([&]() -> asio::awaitable<cekirdek::Sonuc<Sinyal>> {
    auto uc = co_await cekirdek::tasima::istemci_ucu(cekirdek::sabitler::alpn_sinyal);
    if (!uc) co_return cekirdek::hata(uc.error());
    auto b = co_await cekirdek::tasima::baglan(*uc, sunucu->adres());
    if (!b) co_return cekirdek::hata(b.error());
    auto akis = co_await b->cift_ac();
    if (!akis) co_return cekirdek::hata(akis.error());
    std::array<std::uint8_t, 32> baska_bag{};
    baska_bag.fill(0x5A);
    // The signature is genuine for this key and has the right label; just the 32 bytes of binding
    // differ from this connection's, so the refusal can come from nothing else.
    const auto imza = kimlik.imzala(kayit_mesaji(baska_bag));
    const Sinyal kayit{Sinyal::Kayit{kimlik.acik(), cekirdek::Baytlar(imza.begin(), imza.end()), "ev", "0.1.0"}};
    if (auto y = co_await cekirdek::mesaj::yaz(*akis, kayit); !y) co_return cekirdek::hata(y.error());
    auto yanit = co_await cekirdek::mesaj::oku<Sinyal>(*akis);
    // Closing comes after the reply is read: a QUIC close abandons open streams, and an earlier
    // one could lose the answer.
    b->kapat(0, "tamam");
    co_return yanit;
  }());
  // The exchange itself succeeds; the refusal is an ordinary record inside the result, not a
  // transport error.
  ASSERT_TRUE(sonuc) << sonuc.error().mesaj;
  EXPECT_EQ(*sonuc, Sinyal{Sinyal::Hata{"kayıt imzası geçersiz"}});
  EXPECT_EQ(sunucu->say("imza_gecersiz"), 1u);
  EXPECT_EQ(sunucu->say("kayitli"), 0u);
}

TEST(SinyalSunucusu, KayitMesajiEtiketVeBagdir) {
  std::array<std::uint8_t, 32> bag{};
  for (std::size_t i = 0; i < bag.size(); ++i) bag[i] = static_cast<std::uint8_t>(i);
  const auto m = kayit_mesaji(bag);
  // 15 bytes of label and 32 of binding make 47, with no separator or length between them. The
  // binding's bytes all differ, so a shifted or reordered copy would show.
  ASSERT_EQ(m.size(), 47u);
  EXPECT_EQ(std::string(m.begin(), m.begin() + 15), cekirdek::sabitler::kayit_etiketi);
  EXPECT_TRUE(std::equal(bag.begin(), bag.end(), m.begin() + 15));
}

}  // namespace
