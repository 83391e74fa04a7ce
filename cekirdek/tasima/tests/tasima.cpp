// The QUIC + TLS transport over loopback: handshakes, streams, framing and close.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "destek/bozuk_hat.hpp"
#include "destek/co_assert.hpp"
#include "destek/surec.hpp"
#include "destek/tasima.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::tasima;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;

const Adres yerel_v4(asio::ip::make_address("127.0.0.1"), 0);

using destek::bir_kabul;

struct Cift {
  Uc sunucu_uc, istemci_uc;
  Sonuc<Baglanti> sunucu, istemci;
};

// A server endpoint on 127.0.0.1 and a client endpoint, with one connection attempt.
asio::awaitable<Cift> kur(Sonuc<SunucuAyari> s_ayar, std::string_view istemci_alpn) {
  Cift c;
  auto su = co_await sunucu_ucu(yerel_v4, std::move(*s_ayar));
  EXPECT_TRUE(su) << su.error().mesaj;
  auto iu = co_await istemci_ucu(istemci_alpn);
  EXPECT_TRUE(iu) << iu.error().mesaj;
  c.sunucu_uc = *su;
  c.istemci_uc = *iu;
  auto [s, i] = co_await (bir_kabul(c.sunucu_uc) && baglan(c.istemci_uc, c.sunucu_uc.yerel_adres()));
  c.sunucu = std::move(s);
  c.istemci = std::move(i);
  co_return c;
}

asio::awaitable<Cift> kur(std::string_view alpn = sabitler::alpn_oturum) {
  co_return co_await kur(sunucu_ayari(alpn), alpn);
}

// Handshakes with each ALPN agree on the channel binding and show the server's own
// certificate to the client.
TEST(Tasima, ElSikismaHerAlpnIle) {
  for (auto alpn : {sabitler::alpn_oturum, sabitler::alpn_sinyal}) {
    SCOPED_TRACE(alpn);
    destek::bekle([](std::string_view a) -> asio::awaitable<void> {
      auto ayar = sunucu_ayari(a);
      const Baytlar sertifika = ayar->sertifika();
      auto c = co_await kur(std::move(ayar), a);
      EXPECT_TRUE(c.sunucu) << c.sunucu.error().mesaj;
      EXPECT_TRUE(c.istemci) << c.istemci.error().mesaj;
      if (!c.sunucu || !c.istemci) co_return;
      EXPECT_EQ(baglanti_bagi(*c.sunucu), baglanti_bagi(*c.istemci));
      EXPECT_NE(baglanti_bagi(*c.sunucu), (std::array<std::uint8_t, 32>{}));
      EXPECT_EQ(c.istemci->karsi_sertifika(), sertifika);
      EXPECT_FALSE(c.istemci->kapanis_nedeni());
    }(alpn));
  }
}

TEST(Tasima, AyriBaglantilarAyriBag) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto c = co_await kur();
    CO_ASSERT_TRUE(c.istemci && c.sunucu);
    auto [s2, i2] = co_await (bir_kabul(c.sunucu_uc) && baglan(c.istemci_uc, c.sunucu_uc.yerel_adres()));
    CO_ASSERT_TRUE(s2 && i2);
    EXPECT_EQ(baglanti_bagi(*s2), baglanti_bagi(*i2));
    EXPECT_NE(baglanti_bagi(*i2), baglanti_bagi(*c.istemci));
  }());
}

TEST(Tasima, HerSunucuAyariYeniSertifika) {
  auto a = sunucu_ayari(sabitler::alpn_oturum);
  auto b = sunucu_ayari(sabitler::alpn_oturum);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->sertifika().empty());
  EXPECT_NE(a->sertifika(), b->sertifika());
  EXPECT_EQ(HerSertifika::metin().substr(0, 13), "HerSertifika(");
}

TEST(Tasima, UyusmayanAlpnReddedilir) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto c = co_await kur(sunucu_ayari(sabitler::alpn_oturum), sabitler::alpn_sinyal);
    EXPECT_FALSE(c.istemci);
    EXPECT_FALSE(c.sunucu);
  }());
}

TEST(Tasima, AnahtariUymayanSunucuReddedilir) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto c = co_await kur(SunucuAyariDeneme::yanlis_anahtarli(sabitler::alpn_oturum), sabitler::alpn_oturum);
    CO_ASSERT_FALSE(c.istemci);
    EXPECT_NE(c.istemci.error().mesaj.find("tls"), std::string::npos) << c.istemci.error().mesaj;
    EXPECT_FALSE(c.sunucu);
  }());
}

// The peer's stream limit is raised as streams close, so one connection carries far
// more streams than the initial limit of 100.
TEST(Tasima, BinTekYonluAkis) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto c = co_await kur();
    CO_ASSERT_TRUE(c.istemci && c.sunucu);
    constexpr int adet = 1000;
    auto gonder = [](Baglanti b) -> asio::awaitable<Sonuc<void>> {
      for (std::uint32_t i = 0; i < adet; ++i) {
        auto a = co_await b.tek_ac();
        if (!a) co_return hata(a.error());
        if (auto s = co_await mesaj::yaz(*a, mesaj::Kontrol{mesaj::Kontrol::KareAlindi{i}}); !s) co_return s;
        if (auto s = co_await a->bitir(); !s) co_return s;
      }
      co_return Sonuc<void>{};
    };
    // Streams may be taken in another order than they were opened; every one arrives.
    auto al = [](Baglanti b) -> asio::awaitable<Sonuc<void>> {
      std::vector<bool> goruldu(adet);
      for (std::uint32_t i = 0; i < adet; ++i) {
        auto a = co_await b.tek_kabul();
        if (!a) co_return hata(a.error());
        auto m = co_await mesaj::oku<mesaj::Kontrol>(*a);
        if (!m) co_return hata(m.error());
        const auto* k = std::get_if<mesaj::Kontrol::KareAlindi>(&*m);
        if (!k || k->sira >= adet || goruldu[k->sira]) co_return hata("beklenmeyen akış: {}", i);
        goruldu[k->sira] = true;
        std::uint8_t bayt;
        auto son = co_await a->biraz_oku({&bayt, 1});
        if (!son || *son != 0) co_return hata("akış sonu yok");
      }
      co_return Sonuc<void>{};
    };
    auto [g, a] = co_await (gonder(*c.istemci) && al(*c.sunucu));
    EXPECT_TRUE(g) << g.error().mesaj;
    EXPECT_TRUE(a) << a.error().mesaj;
  }());
}

TEST(Tasima, CerceveIkiYonlu) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto c = co_await kur();
    CO_ASSERT_TRUE(c.istemci && c.sunucu);
    auto ia = co_await c.istemci->cift_ac();
    CO_ASSERT_TRUE(ia);
    mesaj::Kontrol::Merhaba m{.numara = 123456789, .ad = "izleyici"};
    CO_ASSERT_TRUE(co_await mesaj::merhaba_yaz(*ia, m, mesaj::protokol_surumu));
    auto sa = co_await c.sunucu->cift_kabul();
    CO_ASSERT_TRUE(sa);
    auto merhaba = co_await mesaj::merhaba_oku(*sa);
    EXPECT_TRUE(merhaba) << merhaba.error().mesaj;
    CO_ASSERT_TRUE(merhaba);
    EXPECT_EQ(merhaba->surum, 3);
    EXPECT_EQ(std::get<mesaj::Kontrol::Merhaba>(merhaba->mesaj).ad, "izleyici");
    CO_ASSERT_TRUE(co_await mesaj::yaz(*sa, mesaj::Kontrol{mesaj::Kontrol::KareAlindi{300}}));
    auto yanit = co_await mesaj::oku<mesaj::Kontrol>(*ia);
    CO_ASSERT_TRUE(yanit);
    EXPECT_EQ(std::get<mesaj::Kontrol::KareAlindi>(*yanit).sira, 300u);
  }());
}

// A body of exactly 1 MiB is read; one byte more is refused from the length alone,
// before the writer has sent any of the body.
TEST(Tasima, CerceveSiniri) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto c = co_await kur();
    CO_ASSERT_TRUE(c.istemci && c.sunucu);
    auto ia = co_await c.istemci->cift_ac();
    CO_ASSERT_TRUE(ia);
    Baytlar govde(mesaj::azami_cerceve, 0xAB);
    CO_ASSERT_TRUE(co_await mesaj::govde_yaz(*ia, govde));
    const auto on = mesaj::uzunluk_onu(mesaj::azami_cerceve + 1);
    CO_ASSERT_TRUE(co_await ia->hepsini_yaz(on));
    auto sa = co_await c.sunucu->cift_kabul();
    CO_ASSERT_TRUE(sa);
    auto ilk = co_await mesaj::cerceve_oku(*sa);
    EXPECT_TRUE(ilk) << ilk.error().mesaj;
    CO_ASSERT_TRUE(ilk);
    EXPECT_EQ(*ilk, govde);
    auto ikinci = co_await mesaj::cerceve_oku(*sa);
    CO_ASSERT_FALSE(ikinci);
    EXPECT_EQ(ikinci.error().mesaj, "çerçeve çok büyük (1048577 bayt)");
  }());
}

// A message written just before the close still reaches the peer, which then sees the
// application close with its code and reason.
TEST(Tasima, KapanistanOnceYazilanOkunur) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto c = co_await kur();
    CO_ASSERT_TRUE(c.istemci && c.sunucu);
    auto ia = co_await c.istemci->cift_ac();
    CO_ASSERT_TRUE(ia);
    CO_ASSERT_TRUE(co_await mesaj::yaz(*ia, mesaj::Kontrol{mesaj::Kontrol::Bitir{}}));
    auto sa = co_await c.sunucu->cift_kabul();
    CO_ASSERT_TRUE(sa);
    CO_ASSERT_TRUE(co_await mesaj::oku<mesaj::Kontrol>(*sa));
    // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
    const mesaj::Kontrol karar_mesaji{mesaj::Kontrol::Karar{.neden = "meşgul"}};
    CO_ASSERT_TRUE(co_await mesaj::yaz(*sa, karar_mesaji));
    c.sunucu->kapat(0, "mesgul");
    const auto neden = co_await c.istemci->kapanis();
    EXPECT_EQ(neden, (KapanisNedeni{KapanisNedeni::Tur::Uygulama, true, 0, "mesgul"}));
    auto karar = co_await mesaj::oku<mesaj::Kontrol>(*ia);
    EXPECT_TRUE(karar) << karar.error().mesaj;
    CO_ASSERT_TRUE(karar);
    EXPECT_EQ(std::get<mesaj::Kontrol::Karar>(*karar).neden, "meşgul");
    // Past the data that arrived, the reader learns why the connection ended.
    auto sonra = co_await mesaj::oku<mesaj::Kontrol>(*ia);
    CO_ASSERT_FALSE(sonra);
    EXPECT_EQ(sonra.error().mesaj, neden.metin());
    const auto yerel = co_await c.sunucu->kapanis();
    EXPECT_EQ(yerel, (KapanisNedeni{KapanisNedeni::Tur::Uygulama, false, 0, "mesgul"}));
  }());
}

// Default-made handles answer like closed ones.
TEST(Tasima, BosTutamaklar) {
  destek::bekle([]() -> asio::awaitable<void> {
    const Uc uc;
    EXPECT_FALSE(co_await uc.kabul());
    EXPECT_EQ(uc.yerel_adres(), Adres{});
    uc.kapat();
    EXPECT_FALSE(co_await baglan(uc, yerel_v4));
    Baglanti b;
    EXPECT_FALSE(co_await b.cift_ac());
    EXPECT_FALSE(co_await b.tek_kabul());
    EXPECT_FALSE(b.kapanis_nedeni());
  }());
}

// Dropping every handle of a connection closes it with code 0 and no reason.
TEST(Tasima, SonTutamakKapatir) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto c = co_await kur();
    CO_ASSERT_TRUE(c.istemci && c.sunucu);
    {
      auto a = co_await c.istemci->tek_ac();
      CO_ASSERT_TRUE(a);
      c.istemci = hata("bırakıldı");
    }
    const auto neden = co_await c.sunucu->kapanis();
    EXPECT_EQ(neden, (KapanisNedeni{KapanisNedeni::Tur::Uygulama, true, 0, ""}));
  }());
}

TEST(Tasima, SifirlamaVeDurdurma) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto c = co_await kur();
    CO_ASSERT_TRUE(c.istemci && c.sunucu);
    // Reset: the reader sees the code after the bytes that came before it.
    auto g = co_await c.istemci->tek_ac();
    CO_ASSERT_TRUE(g);
    const std::array<std::uint8_t, 3> uc_bayt{1, 2, 3};
    CO_ASSERT_TRUE(co_await g->hepsini_yaz(uc_bayt));
    auto a = co_await c.sunucu->tek_kabul();
    CO_ASSERT_TRUE(a);
    std::array<std::uint8_t, 3> okunan{};
    CO_ASSERT_TRUE(co_await a->tam_oku(okunan));
    CO_ASSERT_TRUE(co_await g->sifirla(7));
    std::array<std::uint8_t, 1> bir{};
    auto s = co_await a->tam_oku(bir);
    CO_ASSERT_FALSE(s);
    EXPECT_EQ(s.error().mesaj, "akış karşı taraftan sıfırlandı (kod 7)");
    // Stop: a later write fails; the reader's code is in the text once the stream has
    // closed, which may come after the writer learned of the stop.
    auto g2 = co_await c.istemci->tek_ac();
    CO_ASSERT_TRUE(g2);
    CO_ASSERT_TRUE(co_await g2->hepsini_yaz(uc_bayt));
    auto a2 = co_await c.sunucu->tek_kabul();
    CO_ASSERT_TRUE(a2);
    CO_ASSERT_TRUE(co_await a2->durdur(9));
    Sonuc<void> yaz_sonucu;
    for (int i = 0; i < 10'000 && yaz_sonucu; ++i) yaz_sonucu = co_await g2->hepsini_yaz(uc_bayt);
    CO_ASSERT_FALSE(yaz_sonucu);
    const auto& durdu = yaz_sonucu.error().mesaj;
    EXPECT_TRUE(durdu == "akış karşı taraftan durduruldu (kod 9)" || durdu == "akış karşı taraftan durduruldu")
        << durdu;
    // Finished early: read-exact fails, read-some gives what there is and then 0.
    auto g3 = co_await c.istemci->tek_ac();
    CO_ASSERT_TRUE(co_await g3->hepsini_yaz(uc_bayt));
    CO_ASSERT_TRUE(co_await g3->bitir());
    auto a3 = co_await c.sunucu->tek_kabul();
    std::array<std::uint8_t, 8> sekiz{};
    auto n = co_await a3->biraz_oku(sekiz);
    CO_ASSERT_TRUE(n);
    EXPECT_EQ(*n, 3u);
    EXPECT_EQ(co_await a3->biraz_oku(sekiz), Sonuc<std::size_t>(0));
    auto g4 = co_await c.istemci->tek_ac();
    CO_ASSERT_TRUE(co_await g4->hepsini_yaz(uc_bayt));
    CO_ASSERT_TRUE(co_await g4->bitir());
    auto a4 = co_await c.sunucu->tek_kabul();
    auto erken = co_await a4->tam_oku(sekiz);
    CO_ASSERT_FALSE(erken);
    EXPECT_EQ(erken.error().mesaj, "akış beklenmedik biçimde bitti");
  }());
}

// The client endpoint binds the IPv6 wildcard and still reaches an IPv4-only server.
TEST(Tasima, Ipv6IstemciIpv4Sunucu) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(iu);
    asio::ip::udp::socket dene(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    dene.open(asio::ip::udp::v6(), ec);
    if (!ec) {
      EXPECT_TRUE(iu->yerel_adres().address().is_v6()) << iu->yerel_adres().address().to_string();
    }
    auto su = co_await sunucu_ucu(yerel_v4, *sunucu_ayari(sabitler::alpn_oturum));
    CO_ASSERT_TRUE(su);
    auto [s, i] = co_await (bir_kabul(*su) && baglan(*iu, su->yerel_adres()));
    EXPECT_TRUE(i) << i.error().mesaj;
    CO_ASSERT_TRUE(i);
    EXPECT_TRUE(s) << s.error().mesaj;
    CO_ASSERT_TRUE(s);
    EXPECT_EQ(baglanti_bagi(*s), baglanti_bagi(*i));
  }());
}

// A runtime stopped while tasks still hold a live connection and its endpoints
// releases everything (the sanitizer's leak check runs at exit).
TEST(Tasima, CalismaAcikBaglantiylaDurur) {
  asenkron::Calisma calisma(2);
  const bool kuruldu = calisma.calistir([]() -> asio::awaitable<bool> {
    auto c = co_await kur();
    if (!c.istemci || !c.sunucu) co_return false;
    auto ex = co_await asio::this_coro::executor;
    auto bekle = [](Cift cift) -> asio::awaitable<void> { co_await cift.istemci->kapanis(); };
    asenkron::baslat(ex, bekle(std::move(c)));
    co_return true;
  }());
  EXPECT_TRUE(kuruldu);
  calisma.durdur();
}

TEST(Tasima, DatagramGidisDonus) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto c = co_await kur();
    CO_ASSERT_TRUE(c.istemci && c.sunucu);
    const auto sinir = c.istemci->azami_datagram();
    CO_ASSERT_TRUE(sinir);
    EXPECT_GE(*sinir, 1100u);
    EXPECT_LT(*sinir, 1452u);
    Baytlar d(*sinir, 0x5A);
    CO_ASSERT_TRUE(co_await c.istemci->datagram_gonder(d));
    auto gelen = co_await c.sunucu->datagram_al();
    CO_ASSERT_TRUE(gelen);
    EXPECT_EQ(*gelen, d);
    const Baytlar yanit{1, 2, 3};
    CO_ASSERT_TRUE(co_await c.sunucu->datagram_gonder(yanit));
    EXPECT_EQ(co_await c.istemci->datagram_al(), Sonuc<Baytlar>(yanit));
    // Larger than any path allows: refused before anything is queued.
    d.assign(65'536, 0);
    auto buyuk = co_await c.istemci->datagram_gonder(d);
    CO_ASSERT_TRUE(!buyuk);
    EXPECT_NE(buyuk.error().mesaj.find("datagram çok büyük"), std::string::npos) << buyuk.error().mesaj;
  }());
}

// A small stream of higher priority overtakes a bulk transfer that started first.
TEST(Tasima, OncelikliAkisOnceGelir) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto c = co_await kur();
    CO_ASSERT_TRUE(c.istemci && c.sunucu);
    auto ex = co_await asio::this_coro::executor;
    constexpr std::size_t buyuk = 6'000'000;
    auto dusuk = co_await c.istemci->tek_ac();
    CO_ASSERT_TRUE(dusuk);
    dusuk->oncelik(-5);
    // A stream holds no more than the reader's credit ahead: the low one queues its
    // first megabyte now and writes the rest while the reader takes it.
    constexpr std::size_t once = 1'000'000;
    const Baytlar ilk(once, 0x11);
    CO_ASSERT_TRUE(co_await dusuk->hepsini_yaz(ilk));
    auto dusuk_yazici = asenkron::baslat(ex, [](GonderAkisi g) -> asio::awaitable<bool> {
      Baytlar yuk(buyuk - once, 0x11);
      if (!co_await g.hepsini_yaz(yuk)) co_return false;
      const bool bitti = static_cast<bool>(co_await g.bitir());
      co_return bitti;
    }(std::move(*dusuk)));
    auto yuksek = co_await c.istemci->tek_ac();
    CO_ASSERT_TRUE(yuksek);
    const Baytlar kare(1000, 0x22);
    CO_ASSERT_TRUE(co_await yuksek->hepsini_yaz(kare));
    CO_ASSERT_TRUE(co_await yuksek->bitir());
    // Read both to their ends and note which one completed first.
    auto sirasi = std::make_shared<std::vector<std::size_t>>();
    auto oku = [](AlAkisi a, std::shared_ptr<std::vector<std::size_t>> s) -> asio::awaitable<void> {
      std::vector<std::uint8_t> b(65536);
      std::size_t toplam = 0;
      for (;;) {
        auto n = co_await a.biraz_oku(b);
        if (!n || *n == 0) break;
        toplam += *n;
      }
      s->push_back(toplam);
    };
    std::vector<asenkron::Gorev<void>> gorevler;
    for (int i = 0; i < 2; ++i) {
      auto a = co_await c.sunucu->tek_kabul();
      CO_ASSERT_TRUE(a);
      gorevler.push_back(asenkron::baslat(ex, oku(std::move(*a), sirasi)));
    }
    for (auto& g : gorevler) co_await g.bekle();
    EXPECT_EQ(*sirasi, (std::vector<std::size_t>{kare.size(), buyuk}));
    EXPECT_EQ(co_await dusuk_yazici.bekle(), Sonuc<bool>(true));
  }());
}

// A writer holds at most its reader's credit and a chunk (and never more than the send
// window) of unacknowledged bytes: with a reader that does not read, a write larger than
// the window cannot finish; it does once reading starts.
TEST(Tasima, GonderimPenceresiYaziciyiBekletir) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto c = co_await kur();
    CO_ASSERT_TRUE(c.istemci && c.sunucu);
    const std::size_t boyut = tasima_ayari().gonderim_penceresi + 2'000'000;
    auto g = co_await c.istemci->tek_ac();
    CO_ASSERT_TRUE(g);
    auto yaz = [](GonderAkisi& a, std::size_t n) -> asio::awaitable<Sonuc<void>> {
      Baytlar v(n, 0x33);
      co_return co_await a.hepsini_yaz(v);
    };
    // Bounded by the reader's flow control, the transfer stalls below the window.
    EXPECT_EQ(co_await asenkron::zaman_asimi(std::chrono::milliseconds(500), yaz(*g, boyut)), std::nullopt);
    auto a = co_await c.sunucu->tek_kabul();
    CO_ASSERT_TRUE(a);
    auto ex = co_await asio::this_coro::executor;
    auto okuyucu = asenkron::baslat(ex, [](AlAkisi al) -> asio::awaitable<std::size_t> {
      std::vector<std::uint8_t> b(65536);
      std::size_t toplam = 0;
      for (;;) {
        auto n = co_await al.biraz_oku(b);
        if (!n || *n == 0) co_return toplam;
        toplam += *n;
      }
    }(std::move(*a)));
    EXPECT_TRUE(co_await yaz(*g, boyut));
    CO_ASSERT_TRUE(co_await g->bitir());
    auto toplam = co_await okuyucu.bekle();
    CO_ASSERT_TRUE(toplam);
    // The cut-off first write may have queued part of its bytes before it was cancelled.
    EXPECT_GE(*toplam, boyut);
    EXPECT_LE(*toplam, 2 * boyut);
  }());
}

// Endpoints made from sockets that were bound elsewhere, in both roles.
TEST(Tasima, SoketdenUc) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    asio::ip::udp::socket s(ex, yerel_v4), i(ex, yerel_v4);
    const auto adres = s.local_endpoint();
    auto su = co_await soketten_uc(std::move(s), true);
    auto iu = co_await soketten_uc(std::move(i), false);
    CO_ASSERT_TRUE(su && iu);
    auto [sb, ib] = co_await (bir_kabul(*su) && baglan(*iu, adres));
    CO_ASSERT_TRUE(sb && ib);
    EXPECT_EQ(baglanti_bagi(*sb), baglanti_bagi(*ib));
    // A server-only endpoint opens no connections of its own.
    EXPECT_FALSE(co_await baglan(*su, iu->yerel_adres()));
  }());
}

// Several peers send to one server endpoint at once, each a stream of its own size and
// a datagram: the receive loop takes datagrams of different peers and sizes in one
// batch, and long runs of one peer as coalesced trains whose last packet is shorter.
// Every byte reaches the right connection in order.
TEST(Tasima, BirUcaAyniAndaBirdenCokKarsi) {
  destek::bekle([]() -> asio::awaitable<void> {
    const std::vector<std::size_t> boylar = {1, 1'000, 1'201, 64'000, 700'001, 3'000'000};
    auto su = co_await sunucu_ucu(yerel_v4, *sunucu_ayari(sabitler::alpn_oturum));
    CO_ASSERT_TRUE(su);
    // Peer i's bytes: its index, then a pattern that shifts with i.
    auto icerik = [](std::size_t i, std::size_t boy) {
      Baytlar b(boy);
      for (std::size_t k = 0; k < boy; ++k) b[k] = static_cast<std::uint8_t>(k == 0 ? i : (k * 7 + i * 31) % 251);
      return b;
    };
    auto gonderen = [](Adres hedef, Baytlar veri) -> asio::awaitable<Sonuc<void>> {
      auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
      if (!iu) co_return hata(iu.error());
      auto b = co_await baglan(*iu, hedef);
      if (!b) co_return hata(b.error());
      const Baytlar d(40 + veri.size() % 900, veri[0]);
      if (auto s = co_await b->datagram_gonder(d); !s) co_return s;
      auto a = co_await b->cift_ac();
      if (!a) co_return hata(a.error());
      if (auto s = co_await a->gonder.hepsini_yaz(veri); !s) co_return s;
      if (auto s = co_await a->gonder.bitir(); !s) co_return s;
      // The receiver's one-byte answer says it has checked everything.
      std::uint8_t tamam = 0;
      if (auto s = co_await a->al.tam_oku({&tamam, 1}); !s) co_return s;
      if (tamam != 1) co_return hata("alıcı reddetti");
      co_return Sonuc<void>{};
    };
    auto alan = [](Baglanti b, std::vector<std::size_t> boy_tablosu,
                   decltype(icerik) beklenen) -> asio::awaitable<Sonuc<std::size_t>> {
      auto a = co_await b.cift_kabul();
      if (!a) co_return hata(a.error());
      Baytlar gelen;
      std::vector<std::uint8_t> tampon(100'000);
      for (;;) {
        auto n = co_await a->al.biraz_oku(tampon);
        if (!n) co_return hata(n.error());
        if (*n == 0) break;
        gelen.insert(gelen.end(), tampon.begin(), tampon.begin() + static_cast<std::ptrdiff_t>(*n));
      }
      if (gelen.empty() || gelen[0] >= boy_tablosu.size()) co_return hata("boş ya da tanınmayan akış");
      const std::size_t i = gelen[0];
      if (gelen != beklenen(i, boy_tablosu[i]))
        co_return hata("karşı {}: {} bayt geldi, içerik ya da boy yanlış", i, gelen.size());
      auto d = co_await b.datagram_al();
      if (!d || d->size() != 40 + boy_tablosu[i] % 900 || (*d)[0] != i) co_return hata("karşı {}: datagram yanlış", i);
      const std::uint8_t tamam = 1;
      if (auto s = co_await a->gonder.hepsini_yaz({&tamam, 1}); !s) co_return hata(s.error());
      (void)co_await a->gonder.bitir();
      co_await b.kapanis();
      co_return i;
    };
    auto hepsi = [&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      std::vector<asenkron::Gorev<Sonuc<void>>> gonderenler;
      for (std::size_t i = 0; i < boylar.size(); ++i)
        gonderenler.push_back(asenkron::baslat(ex, gonderen(su->yerel_adres(), icerik(i, boylar[i]))));
      std::vector<asenkron::Gorev<Sonuc<std::size_t>>> alanlar;
      for (std::size_t i = 0; i < boylar.size(); ++i) {
        auto b = co_await bir_kabul(*su);
        CO_ASSERT_TRUE(b);
        alanlar.push_back(asenkron::baslat(ex, alan(*b, boylar, icerik)));
      }
      for (auto& g : gonderenler) {
        auto s = co_await g.bekle();
        CO_ASSERT_TRUE(s);
        EXPECT_TRUE(*s) << s->error().mesaj;
      }
      std::vector<bool> goruldu(boylar.size());
      for (auto& a : alanlar) {
        auto s = co_await a.bekle();
        CO_ASSERT_TRUE(s);
        EXPECT_TRUE(*s) << s->error().mesaj;
        if (*s) goruldu[**s] = true;
      }
      EXPECT_EQ(std::count(goruldu.begin(), goruldu.end(), true), static_cast<long>(boylar.size()));
    };
    // Lost packets would stall the transfers for good: a bound turns that into a failure.
    auto r = co_await (hepsi() || asenkron::uyu(std::chrono::seconds(60)));
    EXPECT_EQ(r.index(), 0u) << "aktarımlar bitmedi";
  }());
}

// After a quiet spell the connection's timer waits for a far deadline (keep-alive and
// idle time-out are long here). A write whose packets are all lost moves the deadline
// much earlier, to the loss timer: the packets are sent again on time, long before
// the far deadline would have woken the connection.
TEST(Tasima, ZamanlayiciOneAlinanSureyleCalar) {
  destek::bekle([]() -> asio::awaitable<void> {
    using namespace std::chrono_literals;
    auto s_ayar = sunucu_ayari(sabitler::alpn_oturum);
    auto i_ayar = istemci_ayari(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(s_ayar && i_ayar);
    for (auto* t : {&s_ayar->tasima, &i_ayar->tasima}) {
      t->bosta_kalma = 120s;
      t->canli_tutma = 60s;
      t->ilk_gidis_donus = 50ms;
    }
    auto su = co_await sunucu_ucu(yerel_v4, std::move(*s_ayar));
    CO_ASSERT_TRUE(su);
    auto hat = destek::BozukHat::ac(su->yerel_adres(), destek::HatAyari{.kayip = 0, .gecikme = 1ms, .oynama = 0us});
    CO_ASSERT_TRUE(hat);
    asio::ip::udp::socket soket(co_await asio::this_coro::executor, Adres(asio::ip::make_address("127.0.0.1"), 0));
    auto iu = co_await uc_ac(std::move(soket), std::nullopt, std::move(*i_ayar));
    CO_ASSERT_TRUE(iu);
    auto [s, i] = co_await (bir_kabul(*su) && baglan(*iu, (*hat)->adres()));
    CO_ASSERT_TRUE(s && i);
    auto ia = co_await i->cift_ac();
    CO_ASSERT_TRUE(ia);
    const std::uint8_t ilk = 1;
    CO_ASSERT_TRUE(co_await ia->gonder.hepsini_yaz({&ilk, 1}));
    auto sa = co_await s->cift_kabul();
    CO_ASSERT_TRUE(sa);
    std::uint8_t b = 0;
    CO_ASSERT_TRUE(co_await sa->al.tam_oku({&b, 1}));
    // Quiet until every acknowledgement has settled; then lose the next write.
    co_await asenkron::uyu(500ms);
    (*hat)->kes(false, 300ms);
    const auto bas = std::chrono::steady_clock::now();
    const std::uint8_t ikinci = 2;
    CO_ASSERT_TRUE(co_await ia->gonder.hepsini_yaz({&ikinci, 1}));
    auto okundu = co_await (sa->al.tam_oku({&b, 1}) || asenkron::uyu(20s));
    const auto sure = std::chrono::steady_clock::now() - bas;
    CO_ASSERT_TRUE(okundu.index() == 0 && std::get<0>(okundu));
    EXPECT_EQ(b, 2);
    EXPECT_GT((*hat)->ileri().kaybedilen, 0u);
    EXPECT_LT(sure, 10s) << "yeniden gönderim uzak süreyi bekledi";
  }());
}

}  // namespace

namespace {

// A burst of datagrams larger than a few trips of the reader through the strand, into
// a small receive budget: a reader that takes everything queued at each wake-up
// loses none of them.
TEST(Tasima, DatagramPatlamasiTopluAlinir) {
  destek::bekle([]() -> asio::awaitable<void> {
    using namespace std::chrono_literals;
    auto s_ayar = sunucu_ayari(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(s_ayar);
    s_ayar->tasima.alinan_datagram_tamponu = 100'000;
    auto c = co_await kur(std::move(s_ayar), sabitler::alpn_oturum);
    CO_ASSERT_TRUE(c.istemci && c.sunucu);
    constexpr std::size_t adet = 600, boy = 1000;
    std::vector<std::size_t> gelen;
    bool hata = false;
    auto okuyucu = [&]() -> asio::awaitable<void> {
      while (gelen.size() < adet) {
        auto hepsi = co_await (c.sunucu->datagramlari_al() || asenkron::uyu(2s));
        if (hepsi.index() != 0 || !std::get<0>(hepsi)) co_return;
        for (const auto& d : *std::get<0>(hepsi)) {
          if (d.size() != boy) hata = true;
          gelen.push_back(std::size_t{d[0]} | std::size_t{d[1]} << 8);
        }
      }
    };
    auto gonderici = [&]() -> asio::awaitable<void> {
      for (std::size_t i = 0; i < adet; ++i) {
        Baytlar d(boy, static_cast<std::uint8_t>(i));
        d[1] = static_cast<std::uint8_t>(i >> 8);
        if (!co_await c.istemci->datagram_gonder(d)) hata = true;
      }
    };
    co_await (okuyucu() && gonderici());
    EXPECT_FALSE(hata);
    EXPECT_EQ(gelen.size(), adet);
    EXPECT_TRUE(std::is_sorted(gelen.begin(), gelen.end()));
  }());
}

// A peer whose address changes (a NAT's new mapping) is followed: the address the
// connection reports and its close go to where the peer is now, and the peer hears
// the close at once instead of waiting out its idle time.
TEST(Tasima, KarsiAdresiDegisinceYeniYolKullanilir) {
  destek::bekle([]() -> asio::awaitable<void> {
    using namespace std::chrono_literals;
    auto su = co_await sunucu_ucu(yerel_v4, std::move(*sunucu_ayari(sabitler::alpn_oturum)));
    CO_ASSERT_TRUE(su);
    auto hat = destek::BozukHat::ac(su->yerel_adres(), destek::HatAyari{.kayip = 0, .gecikme = 1ms, .oynama = 0us});
    CO_ASSERT_TRUE(hat);
    auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(iu);
    auto [s, i] = co_await (bir_kabul(*su) && baglan(*iu, (*hat)->adres()));
    CO_ASSERT_TRUE(s && i);
    const Adres ilk = s->uzak_adres();
    EXPECT_EQ(ilk.address(), asio::ip::make_address("127.0.0.1"));
    auto ia = co_await i->cift_ac();
    CO_ASSERT_TRUE(ia);
    const std::uint8_t bir = 1;
    CO_ASSERT_TRUE(co_await ia->gonder.hepsini_yaz({&bir, 1}));
    auto sa = co_await s->cift_kabul();
    CO_ASSERT_TRUE(sa);
    std::uint8_t b = 0;
    CO_ASSERT_TRUE(co_await sa->al.tam_oku({&b, 1}));

    const Adres yeni = (*hat)->yeni_esleme();
    CO_ASSERT_TRUE(yeni != ilk);
    const std::uint8_t iki = 2;
    CO_ASSERT_TRUE(co_await ia->gonder.hepsini_yaz({&iki, 1}));
    CO_ASSERT_TRUE(co_await sa->al.tam_oku({&b, 1}));
    EXPECT_EQ(b, 2);
    // The answer travels the new path once it is validated.
    CO_ASSERT_TRUE(co_await sa->gonder.hepsini_yaz({&iki, 1}));
    CO_ASSERT_TRUE(co_await ia->al.tam_oku({&b, 1}));
    EXPECT_EQ(s->uzak_adres(), yeni);

    const auto bas = std::chrono::steady_clock::now();
    s->kapat(7, "bitti");
    auto k = co_await (i->kapanis() || asenkron::uyu(10s));
    CO_ASSERT_TRUE(k.index() == 0);
    EXPECT_TRUE(std::get<0>(k).karsidan);
    EXPECT_EQ(std::get<0>(k).kod, 7u);
    EXPECT_LT(std::chrono::steady_clock::now() - bas, 3s);
  }());
}

}  // namespace
