// A bulk transfer and datagrams over a lossy, slow, reordering link. The test runs
// itself again inside a private network namespace whose loopback gets a netem
// qdisc; where namespaces or netem are not available it is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "destek/surec.hpp"

// ASSERT_TRUE leaves with a plain return, which a coroutine cannot contain; this records the
// failure and leaves with co_return instead.
#define CO_ASSERT_TRUE(x)               \
  do {                                  \
    if (!(x)) {                         \
      ADD_FAILURE() << "beklenen: " #x; \
      co_return;                        \
    }                                   \
  } while (0)

namespace {

using namespace cekirdek;
using namespace cekirdek::tasima;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;

constexpr std::size_t boyut = 50'000'000;
constexpr const char* icerde = "PV_AG_ICINDE";

// The payload is a fixed pseudo-random sequence, so the receiver checks every byte.
std::uint8_t bayt(std::size_t i) {
  // Depends on the absolute offset alone, so a lost or swapped piece shows up as wrong bytes.
  std::uint64_t x = i * 0x9E3779B97F4A7C15ULL;
  x ^= x >> 29;
  return static_cast<std::uint8_t>(x ^ (x >> 17));
}

asio::awaitable<Sonuc<Baglanti>> bir_kabul(const Uc& uc) {
  auto g = co_await uc.kabul();
  if (!g) co_return hata("uç kapandı");
  co_return co_await g->tamamla();
}

asio::awaitable<void> aktarim() {
  // Port 0 lets the system pick a free port; the client learns it from yerel_adres().
  auto su = co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), *sunucu_ayari(sabitler::alpn_oturum));
  auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
  CO_ASSERT_TRUE(su && iu);
  // Accept and connect must run together: awaiting the accept first would wait for a client that
  // has not started.
  auto [s, i] = co_await (bir_kabul(*su) && baglan(*iu, su->yerel_adres()));
  CO_ASSERT_TRUE(s && i);
  auto ex = co_await asio::this_coro::executor;
  // Datagrams from the host every 20 ms for as long as the transfer runs.
  auto datagramlar = asenkron::baslat(ex, [](Baglanti b) -> asio::awaitable<void> {
    const Baytlar d(1000, 0x44);
    for (;;) {
      co_await asenkron::uyu(20ms);
      if (!co_await b.datagram_gonder(d)) co_return;
    }
  }(*s));
  auto sayac = std::make_shared<int>(0);
  // No captures here: the closure object dies with this statement, while parameters live on in the
  // coroutine's frame.
  auto datagram_al = asenkron::baslat(ex, [](Baglanti b, std::shared_ptr<int> n) -> asio::awaitable<void> {
    while (co_await b.datagram_al()) ++*n;
  }(*i, sayac));
  // Reads while the sender writes, since flow control could stall a writer whose data nobody
  // takes.
  auto okuyucu = asenkron::baslat(ex, [](Baglanti b) -> asio::awaitable<Sonuc<std::size_t>> {
    auto a = co_await b.tek_kabul();
    if (!a) co_return hata(a.error());
    std::vector<std::uint8_t> t(65536);
    std::size_t k = 0;
    for (;;) {
      auto n = co_await a->biraz_oku(t);
      if (!n) co_return hata(n.error());
      if (*n == 0) co_return k;
      for (std::size_t j = 0; j < *n; ++j, ++k)
        if (t[j] != bayt(k)) co_return hata("{}. bayt bozuk", k);
    }
  }(*s));
  auto g = co_await i->tek_ac();
  CO_ASSERT_TRUE(g);
  Baytlar parca(1 << 20);
  for (std::size_t k = 0; k < boyut; k += parca.size()) {
    // 47 full pieces leave 50,000,000 - 49,283,072 = 716,928 bytes for the last, after which k
    // equals boyut and the loop ends.
    parca.resize(std::min<std::size_t>(1 << 20, boyut - k));
    for (std::size_t j = 0; j < parca.size(); ++j) parca[j] = bayt(k + j);
    CO_ASSERT_TRUE(co_await g->hepsini_yaz(parca));
  }
  // Ending the stream gives the reader its zero-length read; without it okuyucu would not return
  // the count.
  CO_ASSERT_TRUE(co_await g->bitir());
  auto alinan = co_await okuyucu.bekle();
  CO_ASSERT_TRUE(alinan);
  EXPECT_EQ(*alinan, Sonuc<std::size_t>(boyut));
  EXPECT_GT(*sayac, 10);
  // Both datagram loops end only when their call fails, so the connections are closed before the
  // loops are awaited.
  i->kapat(0, "bitti");
  s->kapat(0, "bitti");
  co_await datagramlar.bekle();
  co_await datagram_al.bekle();
}

TEST(TasimaAgYavas, KayipliAgdaBuyukAktarim) {
  // The variable marks the child run; without it each copy would start another.
  if (!std::getenv(icerde)) {
    if (!destek::program_var("unshare")) GTEST_SKIP() << "unshare yok";
    std::string kendisi(4096, '\0');
    kendisi.resize(static_cast<std::size_t>(readlink("/proc/self/exe", kendisi.data(), kendisi.size())));
    setenv(icerde, "1", 1);
    const auto r =
        destek::calistir({"unshare", "-rn", kendisi, "--gtest_filter=TasimaAgYavas.KayipliAgdaBuyukAktarim"});
    unsetenv(icerde);
    // A skipped gtest run also exits with 0, so the child's output is searched before its status
    // counts.
    if (r.cikti.find("[  SKIPPED ]") != std::string::npos || r.hata.find("unshare:") != std::string::npos)
      GTEST_SKIP() << r.cikti.substr(0, 2000) << r.hata.substr(0, 500);
    EXPECT_EQ(r.durum, 0) << r.cikti << r.hata;
    return;
  }
  // Inside the namespace: only this process and its loopback.
  if (destek::calistir({"ip", "link", "set", "lo", "up"}).durum != 0) GTEST_SKIP() << "lo açılamadı";
  // Loopback traffic passes here in both directions, so an undisturbed round trip takes about 80
  // ms; reordered packets skip the delay.
  const auto tc = destek::calistir(
      {"tc", "qdisc", "add", "dev", "lo", "root", "netem", "loss", "5%", "delay", "40ms", "reorder", "25%", "50%"});
  if (tc.durum != 0) GTEST_SKIP() << "netem yok: " << tc.hata;
  destek::bekle(aktarim());
}

}  // namespace
