// A bulk transfer and datagrams over a lossy, slow, reordering link. The test runs
// itself again inside a private network namespace whose loopback gets a netem
// qdisc. Where namespaces or netem are not available, the same transfer goes through
// a user-space link on loopback that drops, delays and reorders alike.
#include <gtest/gtest.h>

#include <gnutls/crypto.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <type_traits>

#include <boost/asio/experimental/awaitable_operators.hpp>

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
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;

constexpr std::size_t boyut = 50'000'000;
// Datagrams must arrive in every one of these slices of the received bytes.
constexpr std::size_t dilim_sayisi = 4;
constexpr const char* icerde = "PV_AG_ICINDE";

// The payload is a fixed pseudo-random sequence, so the receiver checks every byte.
std::uint8_t bayt(std::size_t i) {
  std::uint64_t x = i * 0x9E3779B97F4A7C15ULL;
  x ^= x >> 29;
  return static_cast<std::uint8_t>(x ^ (x >> 17));
}

// SHA-256 of data that comes in pieces.
class Ozet {
 public:
  Ozet() {
    gnutls_hash_hd_t h = nullptr;
    // Without it both sides' digests would be equal zeros.
    EXPECT_EQ(gnutls_hash_init(&h, GNUTLS_DIG_SHA256), 0);
    h_.reset(h);
  }
  void ekle(std::span<const std::uint8_t> v) {
    if (h_) gnutls_hash(h_.get(), v.data(), v.size());
  }
  std::array<std::uint8_t, 32> bitir() {
    std::array<std::uint8_t, 32> o{};
    if (h_) gnutls_hash_deinit(h_.release(), o.data());
    return o;
  }

 private:
  struct Sil {
    void operator()(gnutls_hash_hd_t h) const { gnutls_hash_deinit(h, nullptr); }
  };
  std::unique_ptr<std::remove_pointer_t<gnutls_hash_hd_t>, Sil> h_;
};

// Datagrams received so far, in each direction.
struct DatagramSayaci {
  std::atomic<int> sunucuya{0}, istemciye{0};
};

struct Alinan {
  std::size_t bayt = 0;
  std::array<std::uint8_t, 32> ozet{};
  // The counters each time a slice of the transfer began, and at its end.
  std::vector<std::pair<int, int>> anlar;
};

using destek::bir_kabul;

// Sends a datagram every 20 ms for as long as the connection lasts.
asio::awaitable<void> datagram_yolla(Baglanti b) {
  const Baytlar d(1000, 0x44);
  for (;;) {
    co_await asenkron::uyu(20ms);
    if (!co_await b.datagram_gonder(d)) co_return;
  }
}

asio::awaitable<void> datagram_say(Baglanti b, std::shared_ptr<DatagramSayaci> s, bool sunucu) {
  auto& n = sunucu ? s->sunucuya : s->istemciye;
  for (;;) {
    if (!co_await b.datagram_al()) co_return;
    ++n;
  }
}

asio::awaitable<Sonuc<Alinan>> oku(Baglanti b, std::shared_ptr<DatagramSayaci> s) {
  auto a = co_await b.tek_kabul();
  if (!a) co_return hata(a.error());
  std::vector<std::uint8_t> t(65536);
  Alinan r;
  Ozet ozet;
  const auto an = [&] { r.anlar.emplace_back(s->sunucuya.load(), s->istemciye.load()); };
  an();
  for (;;) {
    auto n = co_await a->biraz_oku(t);
    if (!n) co_return hata(n.error());
    if (*n == 0) break;
    ozet.ekle(std::span(t.data(), *n));
    for (std::size_t j = 0; j < *n; ++j, ++r.bayt) {
      if (t[j] != bayt(r.bayt)) co_return hata("{}. bayt bozuk", r.bayt);
      if (r.bayt > 0 && r.bayt % (boyut / dilim_sayisi) == 0) an();
    }
  }
  an();
  r.ozet = ozet.bitir();
  co_return r;
}

// Sends the payload from the client on one stream and checks what the server read.
asio::awaitable<void> aktar(Baglanti s, Baglanti i, std::shared_ptr<DatagramSayaci> sayac) {
  auto okuyucu = asenkron::baslat(co_await asio::this_coro::executor, oku(s, sayac));
  auto g = co_await i.tek_ac();
  CO_ASSERT_TRUE(g);
  Ozet giden;
  Baytlar parca(1 << 20);
  for (std::size_t k = 0; k < boyut; k += parca.size()) {
    parca.resize(std::min<std::size_t>(1 << 20, boyut - k));
    for (std::size_t j = 0; j < parca.size(); ++j) parca[j] = bayt(k + j);
    giden.ekle(parca);
    CO_ASSERT_TRUE(co_await g->hepsini_yaz(parca));
  }
  CO_ASSERT_TRUE(co_await g->bitir());
  auto alinan = co_await okuyucu.bekle();
  CO_ASSERT_TRUE(alinan && *alinan);
  const Alinan& r = **alinan;
  EXPECT_EQ(r.bayt, boyut);
  EXPECT_EQ(r.ozet, giden.bitir());
  CO_ASSERT_TRUE(r.anlar.size() == dilim_sayisi + 1);
  for (std::size_t d = 0; d < dilim_sayisi; ++d) {
    EXPECT_LT(r.anlar[d].first, r.anlar[d + 1].first) << d << ". dilimde sunucuya datagram gelmedi";
    EXPECT_LT(r.anlar[d].second, r.anlar[d + 1].second) << d << ". dilimde istemciye datagram gelmedi";
  }
}

// `yol` gives the address the client dials to reach the server. Returns the
// client's smoothed round-trip time at the end.
asio::awaitable<std::chrono::nanoseconds> aktarim(std::function<Sonuc<Adres>(const Adres&)> yol) {
  auto su = co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), *sunucu_ayari(sabitler::alpn_oturum));
  auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
  CO_ASSERT_TRUE_DONDUR(su && iu, std::chrono::nanoseconds{});
  const auto hedef = yol(su->yerel_adres());
  CO_ASSERT_TRUE_DONDUR(hedef, std::chrono::nanoseconds{});
  auto [s, i] = co_await (bir_kabul(*su) && baglan(*iu, *hedef));
  CO_ASSERT_TRUE_DONDUR(s && i, std::chrono::nanoseconds{});
  auto ex = co_await asio::this_coro::executor;
  // Datagrams both ways for as long as the transfer runs: towards the server they
  // share the path with the bulk data.
  auto sayac = std::make_shared<DatagramSayaci>();
  std::vector<asenkron::Gorev<void>> gorevler;
  gorevler.push_back(asenkron::baslat(ex, datagram_yolla(*s)));
  gorevler.push_back(asenkron::baslat(ex, datagram_yolla(*i)));
  gorevler.push_back(asenkron::baslat(ex, datagram_say(*s, sayac, true)));
  gorevler.push_back(asenkron::baslat(ex, datagram_say(*i, sayac, false)));
  // Only a guard against a stalled transfer; it normally takes well under a minute.
  if (!co_await asenkron::zaman_asimi(5min, aktar(*s, *i, sayac))) ADD_FAILURE() << "aktarım 5 dakikada bitmedi";
  std::cout << "datagramlar: sunucuya " << sayac->sunucuya << ", istemciye " << sayac->istemciye << std::endl;
  // Closing ends every task, whatever state the transfer was left in.
  i->kapat(0, "bitti");
  s->kapat(0, "bitti");
  const auto rtt = i->gidis_donus();
  for (auto& t : gorevler) co_await t.bekle();
  co_return rtt;
}

// 5% loss each way, 40 ms delay and up to 10 ms of jitter, which reorders datagrams
// sent within 10 ms of each other.
void bozuk_hatta_aktarim() {
  std::unique_ptr<destek::BozukHat> hat;
  const auto rtt = destek::bekle(aktarim([&hat](const Adres& sunucu) -> Sonuc<Adres> {
    auto h = destek::BozukHat::ac(sunucu, destek::HatAyari{.kayip = 0.05, .gecikme = 40ms, .oynama = 10ms});
    if (!h) return hata(h.error());
    hat = std::move(*h);
    return hat->adres();
  }));
  ASSERT_TRUE(hat);
  hat->durdur();
  std::cout << "gidiş-dönüş " << std::chrono::duration_cast<std::chrono::milliseconds>(rtt).count()
            << " ms\nbozuk hat, sunucuya: " << hat->ileri().metin() << "\nbozuk hat, istemciye: " << hat->geri().metin()
            << std::endl;
  // The link really was what the test claims: every packet held both ways, one in
  // twenty lost in each direction (within six standard deviations), and reordering.
  EXPECT_GE(rtt, 80ms);
  for (const auto* y : {&hat->ileri(), &hat->geri()}) {
    const double n = static_cast<double>(y->gelen), k = static_cast<double>(y->kaybedilen);
    EXPECT_GT(y->gelen, 1000u) << y->metin();
    EXPECT_LE(std::abs(k - 0.05 * n), 6 * std::sqrt(n * 0.05 * 0.95) + 1) << y->metin();
    EXPECT_GT(y->gecilen, 0u) << y->metin();
  }
}

std::string atlama_nedeni(const std::string& cikti) {
  for (const char* aranan : {"netem yok", "lo açılamadı", "unshare:"}) {
    const auto b = cikti.find(aranan);
    if (b != std::string::npos) return cikti.substr(b, std::min<std::size_t>(cikti.find('\n', b) - b, 300));
  }
  return "ad alanında atlandı";
}

TEST(TasimaAgYavas, KayipliAgdaBuyukAktarim) {
  if (!std::getenv(icerde)) {
    std::string neden = "unshare yok";
    if (destek::program_var("unshare")) {
      std::string kendisi(4096, '\0');
      kendisi.resize(static_cast<std::size_t>(readlink("/proc/self/exe", kendisi.data(), kendisi.size())));
      setenv(icerde, "1", 1);
      const auto r =
          destek::calistir({"unshare", "-rn", kendisi, "--gtest_filter=TasimaAgYavas.KayipliAgdaBuyukAktarim"});
      unsetenv(icerde);
      const bool atlandi =
          r.cikti.find("[  SKIPPED ]") != std::string::npos || r.hata.find("unshare:") != std::string::npos;
      if (!atlandi) {
        EXPECT_EQ(r.durum, 0) << r.cikti << r.hata;
        return;
      }
      // Only the reason's own line: the child's "[  SKIPPED ]" would make CTest count
      // this run as skipped.
      neden = atlama_nedeni(r.cikti + r.hata);
    }
    std::cout << "netem kullanılamadı, kullanıcı alanındaki bozuk hat kullanılıyor: " << neden << std::endl;
    bozuk_hatta_aktarim();
    return;
  }
  // Inside the namespace: only this process and its loopback.
  if (destek::calistir({"ip", "link", "set", "lo", "up"}).durum != 0) GTEST_SKIP() << "lo açılamadı";
  const auto tc = destek::calistir(
      {"tc", "qdisc", "add", "dev", "lo", "root", "netem", "loss", "5%", "delay", "40ms", "reorder", "25%", "50%"});
  if (tc.durum != 0) GTEST_SKIP() << "netem yok: " << tc.hata;
  destek::bekle(aktarim([](const Adres& a) -> Sonuc<Adres> { return a; }));
}

}  // namespace
