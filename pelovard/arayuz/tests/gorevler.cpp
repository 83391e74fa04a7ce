// The presence watch against the rendezvous double: batches of at most 1,000 numbers,
// one connection each, one message per answered batch; a short answer fills only the
// leading numbers; a silent or refusing server sends nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "arayuz/durum/gorevler.hpp"
#include "ciftler/sinyal_cifti.hpp"
#include "destek/surec.hpp"

using namespace pelovard::arayuz;

namespace {

std::vector<std::map<std::uint32_t, bool>> tur(ciftler::SinyalAyari ayar, std::size_t adet) {
  auto s = ciftler::SinyalSunucusu::ac(std::move(ayar));
  EXPECT_TRUE(s) << s.error().mesaj;
  if (!s) return {};
  auto [g, a] = cekirdek::asenkron::sinirsiz_kanal<Mesaj>();
  std::vector<std::uint32_t> numaralar;
  for (std::size_t i = 0; i < adet; ++i) numaralar.push_back(static_cast<std::uint32_t>(100000000 + i));
  destek::bekle(durum_turu(Postaci(g, nullptr), numaralar, (*s)->adres()));
  std::vector<std::map<std::uint32_t, bool>> v;
  while (auto m = a.dene_al()) v.push_back(std::get<Mesaj::Durumlar>(*m).durumlar);
  EXPECT_EQ((*s)->say("durum"), v.size());
  return v;
}

}  // namespace

TEST(DurumIzle, UcPartiVeKisaYanit) {
  auto v = tur({}, 2500);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].size(), 1000u);
  EXPECT_EQ(v[1].size(), 1000u);
  EXPECT_EQ(v[2].size(), 500u);
  EXPECT_EQ(v[0].begin()->first, 100000000u);
  EXPECT_EQ(v[2].rbegin()->first, 100002499u);
  for (const auto& m : v)
    for (const auto& [n, acik] : m) EXPECT_FALSE(acik) << n;

  ciftler::SinyalAyari kisa;
  kisa.kisa_durum = 10;
  v = tur(kisa, 2500);
  ASSERT_EQ(v.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(v[i].size(), 10u);
    EXPECT_EQ(v[i].begin()->first, 100000000u + i * 1000);
    EXPECT_EQ(v[i].rbegin()->first, 100000009u + i * 1000);
  }
}

TEST(DurumIzle, HataDonenSunucuMesajGondermez) {
  ciftler::SinyalAyari ayar;
  ayar.hata = "yasak";
  auto s = ciftler::SinyalSunucusu::ac(ayar);
  ASSERT_TRUE(s);
  auto [g, a] = cekirdek::asenkron::sinirsiz_kanal<Mesaj>();
  destek::bekle(durum_turu(Postaci(g, nullptr), {1, 2, 3}, (*s)->adres()));
  EXPECT_FALSE(a.dene_al());
  EXPECT_EQ((*s)->say("hata"), 1u);
  // Nothing watched: nothing asked.
  destek::bekle(durum_turu(Postaci(g, nullptr), {}, (*s)->adres()));
  EXPECT_EQ((*s)->say("hata"), 1u);
}

// A number that joins the watched list while the watch sleeps (a book entry just added)
// is asked of at once, not at the end of the 30 s pause.
TEST(DurumIzle, YeniNumaraHemenSorulur) {
  namespace asio = boost::asio;
  auto s = ciftler::SinyalSunucusu::ac({});
  ASSERT_TRUE(s) << s.error().mesaj;
  cekirdek::asenkron::Calisma ortam(1);
  auto [g, a] = cekirdek::asenkron::sinirsiz_kanal<Mesaj>();
  auto kilit = std::make_shared<std::mutex>();
  auto numaralar = std::make_shared<std::vector<std::uint32_t>>(std::vector<std::uint32_t>{111111111});
  auto yeni = std::make_shared<cekirdek::asenkron::Bildirim>();
  const auto adres = fmt::format("127.0.0.1:{}", (*s)->adres().port());
  const bool sorldu = ortam.calistir([&]() -> asio::awaitable<bool> {
    using namespace asio::experimental::awaitable_operators;
    auto gozle = [&]() -> asio::awaitable<bool> {
      // The first cycle answers for the number watched from the start; then the watch sleeps.
      auto ilk = co_await a.al();
      if (!ilk) co_return false;
      {
        std::lock_guard k(*kilit);
        numaralar->push_back(123456789);
      }
      yeni->bildir_biri();
      auto ikinci = co_await a.al();
      co_return ikinci && std::get<Mesaj::Durumlar>(*ikinci).durumlar.contains(123456789);
    };
    asio::steady_timer sinir(co_await asio::this_coro::executor, std::chrono::seconds(15));
    auto r = co_await (durum_izle(Postaci(g, nullptr), kilit, numaralar, adres, yeni) || gozle() ||
                       sinir.async_wait(asio::use_awaitable));
    co_return r.index() == 1 && std::get<1>(r);
  }());
  EXPECT_TRUE(sorldu) << "the new number waited for the next cycle";
  ortam.durdur();
}
