// The connection window is a window, never a budget: every stream byte that arrives
// gives its connection credit back once a reader took it or anybody dropped it, however
// the stream ended. Each row pushes four windows through streams that end one way; the
// bytes held must come back to none after each, and at the end a transfer that needs
// the window the peer must have again (read last stream first) still goes through.
#include <gtest/gtest.h>

#include <functional>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "destek/co_assert.hpp"
#include "destek/surec.hpp"
#include "destek/tasima.hpp"

namespace {
namespace kredi {

using namespace cekirdek;
using namespace cekirdek::tasima;
using namespace std::chrono_literals;
namespace asio = boost::asio;

constexpr std::uint64_t pencere = 1 << 20;
constexpr std::size_t parca = 160 * 1024;
constexpr std::size_t tur = 4 * pencere / parca + 1;

enum class Gonderen {
  Bitirir,   // writes it all and ends the stream
  Sifirlar,  // writes half, and resets it once those bytes arrived
};
enum class Okuyan {
  AkarkenOkur,        // reads from the moment it takes the stream
  HepsiGelinceOkur,   // reads only once every byte (and the end) arrived
  YarisindaDurdurur,  // once all arrived, reads half and stops
  OkumadanBirakir,    // once all arrived (or the reset), drops the stream unread
  HemenDurdurur,      // stops it as soon as it is taken, while bytes are on their way
};

struct Durum {
  const char* ad;
  bool cift;
  Gonderen gonderen;
  Okuyan okuyan;
};

void PrintTo(const Durum& d, std::ostream* os) {
  *os << d.ad;
}

asio::awaitable<bool> kosulu_bekle(std::function<bool()> kosul, Sure sure = 10s) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (!kosul()) {
    if (std::chrono::steady_clock::now() > son) co_return false;
    co_await asenkron::uyu(1ms);
  }
  co_return true;
}

// Reads to the end or the first error; the bytes read.
asio::awaitable<std::size_t> sonuna_dek_oku(AlAkisi& a, std::size_t azami = SIZE_MAX) {
  Baytlar b(64 * 1024);
  std::size_t toplam = 0;
  while (toplam < azami) {
    const auto n = std::min(b.size(), azami - toplam);
    // A spent connection window shows as a read that never completes.
    auto oku = a.biraz_oku(std::span(b).first(n));
    auto r = co_await asenkron::zaman_asimi(10s, std::move(oku));
    if (!r || !*r || **r == 0) break;
    toplam += **r;
  }
  co_return toplam;
}

struct Uclar {
  Uc sunucu, istemci;
  Baglanti gonderen, alan;
};

// The receiving client holds the sending server to `pencere` on the connection, as the
// viewer holds a proven host.
asio::awaitable<Sonuc<Uclar>> kur() {
  auto ayar = sunucu_ayari(sabitler::alpn_oturum);
  if (!ayar) co_return hata(ayar.error());
  Uclar u;
  auto su = co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ayar));
  if (!su) co_return hata(su.error());
  u.sunucu = std::move(*su);
  auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
  if (!iu) co_return hata(iu.error());
  u.istemci = std::move(*iu);
  DogrulanmamisSinir kisit;
  kisit.kanitli_pencere = pencere;
  auto i = co_await baglan(u.istemci, u.sunucu.yerel_adres(), kisit);
  if (!i) co_return hata(i.error());
  u.alan = std::move(*i);
  auto s = co_await destek::bir_kabul(u.sunucu);
  if (!s) co_return hata(s.error());
  u.gonderen = std::move(*s);
  u.alan.dogrulandi();
  co_return u;
}

// The sender resets the stream; true once the receiver has taken the reset: a datagram
// sent after it is taken after it (loopback loses nothing).
asio::awaitable<bool> sifirlanmis(Uclar& u, GonderAkisi& gonder) {
  if (!co_await gonder.sifirla(7)) co_return false;
  const Baytlar isaret = {'s'};
  if (!co_await u.gonderen.datagram_gonder(isaret)) co_return false;
  auto dg = u.alan.datagram_al();
  auto r = co_await asenkron::zaman_asimi(10s, std::move(dg));
  co_return r && *r;
}

// One stream from the server to the client, ended as the row says.
asio::awaitable<void> bir_akis(Uclar& u, const Durum& d, std::size_t sira) {
  const Baytlar veri(parca, static_cast<std::uint8_t>(sira));
  const std::size_t yazilacak = d.gonderen == Gonderen::Sifirlar ? parca / 2 : parca;
  GonderAkisi gonder;
  std::optional<CiftAkis> cift_gonder;
  if (d.cift) {
    auto c = co_await u.gonderen.cift_ac();
    CO_ASSERT_TRUE(c);
    cift_gonder = std::move(*c);
    gonder = std::move(cift_gonder->gonder);
  } else {
    auto g = co_await u.gonderen.tek_ac();
    CO_ASSERT_TRUE(g);
    gonder = std::move(*g);
  }
  CO_ASSERT_TRUE(co_await gonder.hepsini_yaz(std::span(veri).first(yazilacak)));
  if (d.gonderen == Gonderen::Bitirir) CO_ASSERT_TRUE(co_await gonder.bitir());

  AlAkisi al;
  std::optional<GonderAkisi> cevap;
  if (d.cift) {
    auto kabul = u.alan.cift_kabul();
    auto c = co_await asenkron::zaman_asimi(10s, std::move(kabul));
    if (!c || !*c) {
      ADD_FAILURE() << "stream " << sira << " never came";
      co_return;
    }
    al = std::move((*c)->al);
    cevap = std::move((*c)->gonder);
    // Our own half ends at once, so the stack can close the stream when the peer's does.
    CO_ASSERT_TRUE(co_await cevap->bitir());
  } else {
    auto kabul = u.alan.tek_kabul();
    auto a = co_await asenkron::zaman_asimi(10s, std::move(kabul));
    if (!a || !*a) {
      ADD_FAILURE() << "stream " << sira << " never came";
      co_return;
    }
    al = std::move(**a);
  }

  auto alan = u.alan;
  const auto geldi = [&alan, yazilacak] { return alan.okunmamis_bayt() == yazilacak; };
  switch (d.okuyan) {
    case Okuyan::AkarkenOkur:
      EXPECT_EQ(co_await sonuna_dek_oku(al), yazilacak);
      break;
    case Okuyan::HepsiGelinceOkur:
      CO_ASSERT_TRUE(co_await kosulu_bekle(geldi));
      if (d.gonderen == Gonderen::Sifirlar) CO_ASSERT_TRUE(co_await sifirlanmis(u, gonder));
      EXPECT_EQ(co_await sonuna_dek_oku(al), yazilacak);
      break;
    case Okuyan::YarisindaDurdurur:
      CO_ASSERT_TRUE(co_await kosulu_bekle(geldi));
      EXPECT_EQ(co_await sonuna_dek_oku(al, yazilacak / 2), yazilacak / 2);
      CO_ASSERT_TRUE(co_await al.durdur(3));
      break;
    case Okuyan::OkumadanBirakir:
      CO_ASSERT_TRUE(co_await kosulu_bekle(geldi));
      if (d.gonderen == Gonderen::Sifirlar) CO_ASSERT_TRUE(co_await sifirlanmis(u, gonder));
      al = AlAkisi{};
      break;
    case Okuyan::HemenDurdurur:
      CO_ASSERT_TRUE(co_await al.durdur(3));
      break;
  }
  al = AlAkisi{};
  if (!co_await kosulu_bekle([&alan] { return alan.okunmamis_bayt() == 0; })) {
    ADD_FAILURE() << "stream " << sira << " left " << alan.okunmamis_bayt() << " bytes holding connection credit";
  }
}

class TasimaKredi : public ::testing::TestWithParam<Durum> {};

TEST_P(TasimaKredi, BaglantiPenceresiHerAkistanSonraDolarDoner) {
  const Durum d = GetParam();
  destek::bekle([d]() -> asio::awaitable<void> {
    auto u = co_await kur();
    if (!u) {
      ADD_FAILURE() << u.error().mesaj;
      co_return;
    }
    for (std::size_t i = 0; i < tur; ++i) {
      co_await bir_akis(*u, d, i);
      if (::testing::Test::HasFailure()) co_return;
    }

    // Half the window (what the peer is sure to have been told) on three streams,
    // the last read first: it gets through only if nothing of the window is spent.
    constexpr std::size_t yoklama = (pencere / 2 - 4096) / 3;
    const Baytlar veri(yoklama, 0x5A);
    std::vector<GonderAkisi> gonderenler;
    for (int k = 0; k < 3; ++k) {
      auto g = co_await u->gonderen.tek_ac();
      CO_ASSERT_TRUE(g);
      CO_ASSERT_TRUE(co_await g->hepsini_yaz(veri));
      CO_ASSERT_TRUE(co_await g->bitir());
      gonderenler.push_back(std::move(*g));
    }
    std::vector<AlAkisi> alanlar;
    for (int k = 0; k < 3; ++k) {
      auto kabul = u->alan.tek_kabul();
      auto a = co_await asenkron::zaman_asimi(10s, std::move(kabul));
      CO_ASSERT_TRUE(a && *a);
      alanlar.push_back(std::move(**a));
    }
    auto son = sonuna_dek_oku(alanlar.back());
    auto n = co_await asenkron::zaman_asimi(10s, std::move(son));
    if (!n) {
      ADD_FAILURE() << "the last stream stalled: the connection window did not come back";
      co_return;
    }
    EXPECT_EQ(*n, yoklama);
    EXPECT_EQ(co_await sonuna_dek_oku(alanlar[0]), yoklama);
    EXPECT_EQ(co_await sonuna_dek_oku(alanlar[1]), yoklama);
  }());
}

INSTANTIATE_TEST_SUITE_P(
    , TasimaKredi,
    ::testing::Values(Durum{"TekAkarkenOkunur", false, Gonderen::Bitirir, Okuyan::AkarkenOkur},
                      Durum{"TekBittiktenSonraOkunur", false, Gonderen::Bitirir, Okuyan::HepsiGelinceOkur},
                      Durum{"TekYarisindaDurdurulur", false, Gonderen::Bitirir, Okuyan::YarisindaDurdurur},
                      Durum{"TekBittiktenSonraOkunmadanBirakilir", false, Gonderen::Bitirir, Okuyan::OkumadanBirakir},
                      Durum{"TekHemenDurdurulur", false, Gonderen::Bitirir, Okuyan::HemenDurdurur},
                      Durum{"TekSifirlanipTutulaniOkunur", false, Gonderen::Sifirlar, Okuyan::HepsiGelinceOkur},
                      Durum{"TekSifirlanipOkunmadanBirakilir", false, Gonderen::Sifirlar, Okuyan::OkumadanBirakir},
                      Durum{"CiftBittiktenSonraOkunur", true, Gonderen::Bitirir, Okuyan::HepsiGelinceOkur},
                      Durum{"CiftSifirlanipOkunmadanBirakilir", true, Gonderen::Sifirlar, Okuyan::OkumadanBirakir},
                      Durum{"CiftHemenDurdurulur", true, Gonderen::Bitirir, Okuyan::HemenDurdurur}),
    [](const ::testing::TestParamInfo<Durum>& i) { return std::string(i.param.ad); });

}  // namespace kredi
}  // namespace
