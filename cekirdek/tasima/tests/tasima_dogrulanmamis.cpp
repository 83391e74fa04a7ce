// Peers of a server endpoint held as strangers until the application vouches for
// them: what they may open and leave unread, how many of them the endpoint holds at
// once, and why a peer must own its address before it takes any room.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "destek/bozuk_hat.hpp"
#include "destek/co_assert.hpp"
#include "destek/surec.hpp"
#include "destek/tasima.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::tasima;
using namespace std::chrono_literals;
namespace asio = boost::asio;

asio::awaitable<Sonuc<Uc>> kisitli_sunucu(DogrulanmamisSinir sinir) {
  auto ayar = sunucu_ayari(sabitler::alpn_oturum);
  if (!ayar) co_return hata(ayar.error());
  ayar->dogrulanmamis = sinir;
  co_return co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ayar));
}

// A client endpoint whose connections come from `kaynak`.
asio::awaitable<Sonuc<Uc>> istemci_adresten(const char* kaynak) {
  asio::ip::udp::socket s(co_await asio::this_coro::executor, Adres(asio::ip::make_address(kaynak), 0));
  auto ayar = istemci_ayari(sabitler::alpn_oturum);
  if (!ayar) co_return hata(ayar.error());
  co_return co_await uc_ac(std::move(s), std::nullopt, std::move(*ayar));
}

// The connection, or the reason it failed; "süre doldu" when nothing came back.
asio::awaitable<Sonuc<Baglanti>> dene(const Uc& uc, Adres hedef, std::chrono::milliseconds sure = 5s) {
  auto is = baglan(uc, hedef);
  auto r = co_await asenkron::zaman_asimi(sure, std::move(is));
  if (!r) co_return hata("süre doldu");
  co_return std::move(*r);
}

template <class T>
asio::awaitable<bool> bekliyor_mu(asio::awaitable<Sonuc<T>> is) {
  co_return !co_await asenkron::zaman_asimi(300ms, std::move(is));
}

// Before the proof: one bidirectional stream, no unidirectional one, 64 KiB of unread
// data, no datagrams kept. After it: the configuration's own limits.
TEST(TasimaDogrulanmamis, KanitaKadarElSikismaninGerektigi) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto su = co_await kisitli_sunucu({});
    CO_ASSERT_TRUE(su);
    auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(iu);
    auto i = co_await baglan(*iu, su->yerel_adres());
    CO_ASSERT_TRUE(i);
    auto s = co_await destek::bir_kabul(*su);
    CO_ASSERT_TRUE(s);

    auto kontrol = co_await i->cift_ac();
    CO_ASSERT_TRUE(kontrol);
    const Baytlar yuk(1 << 20, 0x42);
    CO_ASSERT_TRUE(co_await kontrol->hepsini_yaz(yuk));
    auto cift_ac = i->cift_ac();
    EXPECT_TRUE(co_await bekliyor_mu(std::move(cift_ac))) << "a second bidirectional stream was allowed";
    auto tek_ac = i->tek_ac();
    EXPECT_TRUE(co_await bekliyor_mu(std::move(tek_ac))) << "a unidirectional stream was allowed";
    const Baytlar once = {'o', 'n', 'c', 'e'};
    CO_ASSERT_TRUE(co_await i->datagram_gonder(once));

    auto sk = co_await s->cift_kabul();
    CO_ASSERT_TRUE(sk);
    co_await asenkron::uyu(300ms);
    Baytlar alinan(yuk.size());
    auto n = co_await sk->al.biraz_oku(alinan);
    CO_ASSERT_TRUE(n);
    EXPECT_LE(*n, 64u * 1024) << "more than the window arrived before the proof";

    s->dogrulandi();
    auto ikinci_ac = i->cift_ac();
    auto ikinci = co_await asenkron::zaman_asimi(5s, std::move(ikinci_ac));
    EXPECT_TRUE(ikinci && *ikinci) << "no second stream after the proof";
    auto tek_sonra = i->tek_ac();
    auto tek = co_await asenkron::zaman_asimi(5s, std::move(tek_sonra));
    EXPECT_TRUE(tek && *tek) << "no one-way stream after the proof";
    const Baytlar sonra = {'s', 'o', 'n', 'r', 'a'};
    CO_ASSERT_TRUE(co_await i->datagram_gonder(sonra));
    auto datagram_al = s->datagram_al();
    auto d = co_await asenkron::zaman_asimi(5s, std::move(datagram_al));
    CO_ASSERT_TRUE(d && *d);
    EXPECT_EQ(**d, sonra) << "a datagram from before the proof was kept";
    auto kalan = co_await sk->al.tam_oku(std::span(alinan).subspan(*n));
    EXPECT_TRUE(kalan) << kalan.error().mesaj;
    EXPECT_EQ(alinan, yuk);
  }());
}

// Whether the server closed `b` as a refusal (transport code 0x2) within 5 s.
asio::awaitable<bool> reddedildi(const Baglanti& b) {
  auto k = b.kapanis();
  auto n = co_await asenkron::zaman_asimi(5s, std::move(k));
  co_return n && n->tur == KapanisNedeni::Tur::Tasima && n->karsidan && n->kod == 0x2;
}

asio::awaitable<bool> acik_kaldi(const Baglanti& b) {
  auto k = b.kapanis();
  co_return !co_await asenkron::zaman_asimi(300ms, std::move(k));
}

// Room for unproven peers: two per address, three in all (Retry from the first on).
// A newcomer always gets in: beyond its address's share its own address's oldest
// goes, in a full room the oldest of the address holding most; a proof or a close
// makes room without anyone going.
TEST(TasimaDogrulanmamis, YerDoluncaEnEskiGider) {
  destek::bekle([]() -> asio::awaitable<void> {
    DogrulanmamisSinir sinir;
    sinir.toplam = 3;
    sinir.adres_basina = 2;
    sinir.retrysiz = 1;
    auto su = co_await kisitli_sunucu(sinir);
    CO_ASSERT_TRUE(su);
    const Adres hedef = su->yerel_adres();
    auto a = co_await istemci_adresten("127.0.0.1");
    auto b = co_await istemci_adresten("127.0.0.2");
    auto c = co_await istemci_adresten("127.0.0.3");
    CO_ASSERT_TRUE(a && b && c);

    auto a1 = co_await dene(*a, hedef);
    auto a2 = co_await dene(*a, hedef);  // through a Retry
    CO_ASSERT_TRUE(a1 && a2);
    auto a3 = co_await dene(*a, hedef);
    if (!a3) {
      ADD_FAILURE() << "a third from one address was refused: " << a3.error().mesaj;
      co_return;
    }
    EXPECT_TRUE(co_await reddedildi(*a1)) << "the oldest of the address did not make room";
    EXPECT_TRUE(co_await acik_kaldi(*a2));

    // The room is full (a2, a3, b1): the third address's newcomer takes the place of
    // the oldest of the address holding two.
    auto b1 = co_await dene(*b, hedef);
    CO_ASSERT_TRUE(b1);
    auto c1 = co_await dene(*c, hedef);
    if (!c1) {
      ADD_FAILURE() << "a newcomer in a full room was refused: " << c1.error().mesaj;
      co_return;
    }
    EXPECT_TRUE(co_await reddedildi(*a2)) << "not the oldest of the fullest address";
    EXPECT_TRUE(co_await acik_kaldi(*b1));
    // One each now: the oldest of all goes.
    auto b2 = co_await dene(*b, hedef);
    CO_ASSERT_TRUE(b2);
    EXPECT_TRUE(co_await reddedildi(*a3));
    EXPECT_TRUE(co_await acik_kaldi(*c1));

    // Proven peers take no room: once the server vouches for two, two newcomers come
    // and nobody goes.
    // The accept order is the arrival order (a1, a2, a3 closed): b1 and c1 are the 4th
    // and 5th.
    std::vector<Sonuc<Baglanti>> kabuller;
    for (int i = 0; i < 5; ++i) kabuller.push_back(co_await destek::bir_kabul(*su));
    CO_ASSERT_TRUE(kabuller[3] && kabuller[4]);
    kabuller[3]->dogrulandi();
    kabuller[4]->dogrulandi();
    co_await asenkron::uyu(50ms);
    auto c2 = co_await dene(*c, hedef);
    auto a4 = co_await dene(*a, hedef);
    CO_ASSERT_TRUE(c2 && a4);
    EXPECT_TRUE(co_await acik_kaldi(*b1));
    EXPECT_TRUE(co_await acik_kaldi(*c1));
    EXPECT_TRUE(co_await acik_kaldi(*b2));
  }());
}

// A peer that said its hello outlasts a crowd from other addresses that says nothing,
// however long it has been there: the crowd's own oldest make room for the crowd.
// (Nobody counts as stalled here, whatever the machine's load: progress alone decides.)
TEST(TasimaDogrulanmamis, IlerleyenSessizKalabalikKarsisindaKalir) {
  destek::bekle([]() -> asio::awaitable<void> {
    DogrulanmamisSinir sinir;
    sinir.toplam = 3;
    sinir.adres_basina = 3;
    sinir.takilma = std::chrono::hours(1);
    auto su = co_await kisitli_sunucu(sinir);
    CO_ASSERT_TRUE(su);
    const Adres hedef = su->yerel_adres();
    auto a = co_await istemci_adresten("127.0.0.1");
    CO_ASSERT_TRUE(a);
    auto sahip = co_await dene(*a, hedef);
    CO_ASSERT_TRUE(sahip);
    auto s = co_await destek::bir_kabul(*su);
    CO_ASSERT_TRUE(s);
    s->ilerledi(Ilerleme::Merhaba);
    std::vector<Baglanti> kalabalik;
    for (int i = 0; i < 6; ++i) {
      auto u = co_await istemci_adresten(fmt::format("127.0.1.{}", 1 + i).c_str());
      CO_ASSERT_TRUE(u);
      auto k = co_await dene(*u, hedef);
      CO_ASSERT_TRUE(k);
      kalabalik.push_back(std::move(*k));
    }
    EXPECT_TRUE(co_await acik_kaldi(*sahip)) << "the peer that said its hello made room";
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(co_await reddedildi(kalabalik[i])) << i;
    EXPECT_TRUE(co_await acik_kaldi(kalabalik[5]));
  }());
}

// An application slow to take its connections: a crowd from many addresses connects and
// closes again before it takes them. The closed ones waiting in its queue keep nobody out.
TEST(TasimaDogrulanmamis, KapananlarKabulKuyrugunuDoldurmaz) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto su = co_await kisitli_sunucu({});
    CO_ASSERT_TRUE(su);
    const Adres hedef = su->yerel_adres();
    for (int i = 0; i < 80; ++i) {
      auto u = co_await istemci_adresten(fmt::format("127.0.2.{}", 1 + i).c_str());
      CO_ASSERT_TRUE(u);
      auto k = co_await dene(*u, hedef);
      if (k) k->kapat(0, {});
    }
    auto a = co_await istemci_adresten("127.0.0.1");
    CO_ASSERT_TRUE(a);
    auto sahip = co_await dene(*a, hedef);
    EXPECT_TRUE(sahip) << sahip.error().mesaj;
  }());
}

// A peer still unproven when its time is up is refused whatever it is doing; a
// proven one stays.
TEST(TasimaDogrulanmamis, KanitSuresiDolanKapanir) {
  destek::bekle([]() -> asio::awaitable<void> {
    DogrulanmamisSinir sinir;
    sinir.sure = 500ms;
    auto su = co_await kisitli_sunucu(sinir);
    CO_ASSERT_TRUE(su);
    auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(iu);
    auto kanitlanan = co_await baglan(*iu, su->yerel_adres());
    auto susan = co_await baglan(*iu, su->yerel_adres());
    CO_ASSERT_TRUE(kanitlanan && susan);
    auto s = co_await destek::bir_kabul(*su);
    CO_ASSERT_TRUE(s);
    s->dogrulandi();
    EXPECT_TRUE(co_await reddedildi(*susan));
    const auto n = susan->kapanis_nedeni();
    CO_ASSERT_TRUE(n);
    EXPECT_NE(n->neden.find("süre doldu"), std::string::npos) << n->metin();
    // Longer than the bound, and a keep-alive or two.
    auto k = kanitlanan->kapanis();
    EXPECT_FALSE(co_await asenkron::zaman_asimi(3s, std::move(k))) << "a proven connection was closed";
  }());
}

// A client holds the server to the same limits until it vouches for it.
TEST(TasimaDogrulanmamis, IstemciDeSunucuyuKisitlar) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto ayar = sunucu_ayari(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(ayar);
    auto su = co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ayar));
    CO_ASSERT_TRUE(su);
    auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(iu);
    DogrulanmamisSinir kisit;
    kisit.kanitli_pencere = 2 << 20;
    auto i = co_await baglan(*iu, su->yerel_adres(), kisit);
    CO_ASSERT_TRUE(i);
    auto s = co_await destek::bir_kabul(*su);
    CO_ASSERT_TRUE(s);

    auto tek_ac = s->tek_ac();
    EXPECT_TRUE(co_await bekliyor_mu(std::move(tek_ac))) << "the server opened a one-way stream before the proof";
    const Baytlar once = {'o', 'n', 'c', 'e'};
    CO_ASSERT_TRUE(co_await s->datagram_gonder(once));
    auto kontrol = co_await i->cift_ac();
    CO_ASSERT_TRUE(kontrol);
    const Baytlar merhaba = {'m'};
    CO_ASSERT_TRUE(co_await kontrol->hepsini_yaz(merhaba));
    auto sk = co_await s->cift_kabul();
    CO_ASSERT_TRUE(sk);
    const Baytlar yuk(1 << 20, 0x42);
    CO_ASSERT_TRUE(co_await sk->hepsini_yaz(yuk));
    co_await asenkron::uyu(300ms);
    Baytlar alinan(yuk.size());
    auto n = co_await kontrol->al.biraz_oku(alinan);
    CO_ASSERT_TRUE(n);
    EXPECT_LE(*n, 64u * 1024) << "more than the window arrived before the proof";

    i->dogrulandi();
    auto tek_sonra = s->tek_ac();
    auto tek = co_await asenkron::zaman_asimi(5s, std::move(tek_sonra));
    EXPECT_TRUE(tek && *tek) << "no one-way stream after the proof";
    const Baytlar sonra = {'s', 'o', 'n', 'r', 'a'};
    CO_ASSERT_TRUE(co_await s->datagram_gonder(sonra));
    auto datagram_al = i->datagram_al();
    auto d = co_await asenkron::zaman_asimi(5s, std::move(datagram_al));
    CO_ASSERT_TRUE(d && *d);
    EXPECT_EQ(**d, sonra) << "a datagram from before the proof was kept";
    auto kalan = co_await kontrol->al.tam_oku(std::span(alinan).subspan(*n));
    EXPECT_TRUE(kalan) << kalan.error().mesaj;
    EXPECT_EQ(alinan, yuk);
  }());
}

// Peers that never see our answers (as with a forged source address) are sent a Retry
// once the endpoint holds any unproven peer, and so take no room: a real peer still
// gets the last place.
TEST(TasimaDogrulanmamis, AdresiniKanitlamayanYerTutmaz) {
  destek::bekle([]() -> asio::awaitable<void> {
    DogrulanmamisSinir sinir;
    sinir.toplam = 2;
    sinir.retrysiz = 1;
    auto su = co_await kisitli_sunucu(sinir);
    CO_ASSERT_TRUE(su);
    const Adres hedef = su->yerel_adres();
    auto a = co_await istemci_adresten("127.0.0.1");
    auto b = co_await istemci_adresten("127.0.0.2");
    CO_ASSERT_TRUE(a && b);
    auto a1 = co_await dene(*a, hedef);
    CO_ASSERT_TRUE(a1);

    destek::HatAyari sessiz;
    sessiz.kayip = 0;
    sessiz.gecikme = {};
    sessiz.oynama = {};
    auto hat = destek::BozukHat::ac(hedef, sessiz);
    CO_ASSERT_TRUE(hat);
    (*hat)->kes(true, std::chrono::seconds(60));
    auto sahte = co_await istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(sahte);
    for (int i = 0; i < 3; ++i) {
      auto s = co_await dene(*sahte, (*hat)->adres(), 500ms);
      EXPECT_FALSE(s);
    }
    EXPECT_GT((*hat)->ileri().iletilen.load(), 0u);

    auto b1 = co_await dene(*b, hedef);
    EXPECT_TRUE(b1) << (b1 ? "" : b1.error().mesaj);
  }());
}

}  // namespace
