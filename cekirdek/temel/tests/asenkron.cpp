// The asynchronous kit: channel closing rules, blocking ends, waiting and abort.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/detached.hpp>

#include "cekirdek/asenkron.hpp"
#include "destek/co_assert.hpp"
#include "destek/surec.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::asenkron;
using namespace std::chrono_literals;

TEST(Asenkron, SinirliKanalDoluVeKapanis) {
  auto [g, a] = kanal<int>(2);
  EXPECT_TRUE(g.dene(1));
  EXPECT_TRUE(g.dene(2));
  EXPECT_EQ(g.dene(3), std::unexpected(GonderHatasi::Dolu));
  EXPECT_EQ(a.dene_al(), 1);
  EXPECT_TRUE(g.dene(3));
  // The last sender goes: queued items first, then closed.
  auto kopya = g;
  g.birak();
  EXPECT_EQ(a.dene_al(), 2);
  kopya.birak();
  EXPECT_EQ(a.dene_al(), 3);
  EXPECT_EQ(a.dene_al(), std::unexpected(AlHatasi::Kapali));
}

TEST(Asenkron, AliciKapaninGondericiOgrenir) {
  auto [g, a] = kanal<std::string>(1);
  a.kapat();
  EXPECT_EQ(g.dene("x"), std::unexpected(GonderHatasi::Kapali));
  EXPECT_FALSE(destek::bekle(g.gonder("y")));
  EXPECT_FALSE(g.gonder_bekle("z"));
  // With the receiver gone, the last sender owns the channel and frees it on leaving
  // (a thread sanitizer sees a mutex unlocked after the free).
  { auto birak = std::move(a); }
  g.birak();
  EXPECT_TRUE(g.kapali());
}

// An OS thread pushes through a channel of capacity 1 while a coroutine drains it.
TEST(Asenkron, IsParcacigindanBekleyerekGonder) {
  auto [g, a] = kanal<int>(1);
  std::thread t([g = std::move(g)]() mutable {
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(g.gonder_bekle(i));
  });
  const int toplam = destek::bekle([](Alici<int> al) -> asio::awaitable<int> {
    int n = 0;
    for (int beklenen = 0;; ++beklenen) {
      auto v = co_await al.al();
      if (!v) {
        EXPECT_EQ(v.error(), AlHatasi::Kapali);
        co_return n;
      }
      EXPECT_EQ(*v, beklenen);
      ++n;
    }
  }(std::move(a)));
  t.join();
  EXPECT_EQ(toplam, 200);
}

// A thread of its own wakes a coroutine parked on a channel just as the coroutine's
// runtime goes: the wake-up must neither reach the torn-down wait nor crash.
TEST(Asenkron, GidenCalismadakiBekleyeniIsParcacigiUyandirir) {
  for (int tur = 0; tur < 300; ++tur) {
    auto [g, a] = kanal<int>(1);
    auto c = std::make_unique<Calisma>(1);
    auto durdu = std::make_shared<std::atomic<bool>>(false);
    asio::co_spawn(
        c->yurutucu(),
        [](Alici<int> al, std::shared_ptr<std::atomic<bool>> d) -> asio::awaitable<void> {
          *d = true;
          (void)co_await al.al();
        }(std::move(a), durdu),
        asio::detached);
    while (!*durdu) std::this_thread::yield();
    std::this_thread::sleep_for(100us);  // parked on the channel by now
    c->durdur();
    std::atomic<bool> git = false;
    std::thread t([g = std::move(g), &git]() mutable {
      while (!git) {
      }
      (void)g.dene(1);
    });
    git = true;
    c.reset();
    t.join();
    // The waiter's frame went with its runtime, even with a send racing the teardown.
    EXPECT_EQ(durdu.use_count(), 1) << "round " << tur;
  }
}

// A wait whose runtime went away stays linked in its notification or semaphore
// (nothing unlinks a dropped frame). What is handed out later must reach a
// waiter that can still resume, and the waits left behind are destroyed safely when
// their owner goes after the runtime.
TEST(Asenkron, GidenCalismaninBekleyeniVerileniYutmaz) {
  struct Durum {
    std::string ad;
    // Parks one wait on the shared object, which `ver` must satisfy.
    std::function<asio::awaitable<void>()> bekle;
    std::function<void()> ver;
  };
  auto bildirim = std::make_shared<Bildirim>();
  auto semafor = std::make_shared<Semafor>(0);
  const std::vector<Durum> durumlar{
      {"Bildirim", [bildirim]() -> asio::awaitable<void> { co_await bildirim->bekle(); },
       [bildirim] { bildirim->bildir_biri(); }},
      {"Semafor", [semafor]() -> asio::awaitable<void> { (void)co_await semafor->al(); },
       [semafor] { semafor->ekle(); }},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto park = [&d](Calisma& c) {
      auto basladi = std::make_shared<std::atomic<bool>>(false);
      auto bitti = std::make_shared<std::atomic<bool>>(false);
      asio::co_spawn(
          c.yurutucu(),
          [](const Durum& durum, std::shared_ptr<std::atomic<bool>> b, std::shared_ptr<std::atomic<bool>> s)
              -> asio::awaitable<void> {
            *b = true;
            co_await durum.bekle();
            *s = true;
          }(d, basladi, bitti),
          asio::detached);
      while (!*basladi) std::this_thread::yield();
      std::this_thread::sleep_for(20ms);  // parked by now
      return bitti;
    };
    {
      Calisma eski(1);
      auto eski_bitti = park(eski);
      eski.durdur();
      EXPECT_FALSE(*eski_bitti);
    }
    Calisma yeni(1);
    auto yeni_bitti = park(yeni);
    d.ver();  // from this thread, which no runtime owns
    const auto son = std::chrono::steady_clock::now() + 5s;
    while (!*yeni_bitti && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(*yeni_bitti) << "the hand-out went to the wait of the stopped runtime";
  }
  // The objects holding the dropped waits go last, after every runtime.
  bildirim.reset();
  semafor.reset();
}

TEST(Asenkron, SureliAlVeBekleyenGonderici) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto [g, a] = kanal<int>(1);
    EXPECT_EQ(co_await a.al(10ms), std::unexpected(AlHatasi::ZamanAsimi));
    CO_ASSERT_TRUE(g.dene(7));
    // A sender that waits for room resumes once an item is taken.
    auto ex = co_await asio::this_coro::executor;
    auto gorev = baslat(ex, [](Gonderici<int> gg) -> asio::awaitable<bool> { co_return co_await gg.gonder(8); }(g));
    EXPECT_EQ(co_await a.al(5s), 7);
    EXPECT_EQ(co_await gorev.bekle(), Sonuc<bool>(true));
    EXPECT_EQ(co_await a.al(5s), 8);
  }());
}

TEST(Asenkron, TekSeferlik) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto [g, a] = tek<std::string>();
    EXPECT_TRUE(g.gonder("tamam"));
    // The slot is used up: a second value goes nowhere.
    EXPECT_FALSE(g.gonder("yine"));
    EXPECT_EQ(co_await a.al(), std::optional<std::string>("tamam"));
    auto [g2, a2] = tek<int>();
    { auto birak = std::move(g2); }
    EXPECT_EQ(co_await a2.al(), std::nullopt);
  }());
}

TEST(Asenkron, BildirimBirVeHepsi) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    Bildirim b;
    // One permit is kept for a later waiter; a second notification adds nothing.
    b.bildir_biri();
    b.bildir_biri();
    EXPECT_TRUE(co_await zaman_asimi(5s, b.bekle()));
    EXPECT_FALSE(co_await zaman_asimi(10ms, b.bekle()));
    std::atomic<int> uyanan = 0;
    auto bekle = [](Bildirim& bb, std::atomic<int>& u) -> asio::awaitable<void> {
      co_await bb.bekle();
      ++u;
    };
    auto g1 = baslat(ex, bekle(b, uyanan));
    auto g2 = baslat(ex, bekle(b, uyanan));
    auto g3 = baslat(ex, bekle(b, uyanan));
    co_await uyu(20ms);
    b.bildir_hepsi();
    EXPECT_TRUE(co_await g1.bekle());
    EXPECT_TRUE(co_await g2.bekle());
    EXPECT_TRUE(co_await g3.bekle());
    EXPECT_EQ(uyanan, 3);
    // Nothing is stored by wake-all.
    EXPECT_FALSE(co_await zaman_asimi(10ms, b.bekle()));
  }());
}

// Waiters get the mutex in the order they asked for it.
TEST(Asenkron, KilitSiraylaVerilir) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    Kilit<std::vector<int>> k;
    auto ilk = co_await k.kilitle();
    std::vector<Gorev<void>> gorevler;
    for (int i = 0; i < 5; ++i) {
      gorevler.push_back(baslat(ex, [](Kilit<std::vector<int>>& kk, int n) -> asio::awaitable<void> {
        auto e = co_await kk.kilitle();
        e->push_back(n);
      }(k, i)));
      co_await uyu(2ms);
    }
    ilk->push_back(-1);
    { auto birak = std::move(ilk); }
    for (auto& g : gorevler) EXPECT_TRUE(co_await g.bekle());
    auto son = co_await k.kilitle();
    EXPECT_EQ(*son, (std::vector<int>{-1, 0, 1, 2, 3, 4}));
  }());
}

TEST(Asenkron, SemaforIzinleri) {
  destek::bekle([]() -> asio::awaitable<void> {
    Semafor s(2);
    auto a = co_await s.al();
    auto b = s.dene_al();
    EXPECT_TRUE(b);
    EXPECT_FALSE(s.dene_al());
    // A waiter that times out leaves the permit for the next one.
    EXPECT_EQ(co_await zaman_asimi(10ms, s.al()), std::nullopt);
    b.reset();
    EXPECT_EQ(s.bos(), 1u);
    auto c = co_await zaman_asimi(5s, s.al());
    EXPECT_TRUE(c);
    EXPECT_EQ(s.bos(), 0u);
  }());
}

// Aborting a task wakes it from any wait of the kit; a task left alone returns its value.
TEST(Asenkron, GorevIptali) {
  // Outlives every task: the runtime below returns only when all have ended.
  Bildirim b;
  destek::bekle([](Bildirim& bildirim) -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto [g, a] = kanal<int>(1);
    auto bekleyen = baslat(ex, [](Alici<int>& al) -> asio::awaitable<int> {
      auto v = co_await al.al();
      co_return v.value_or(-1);
    }(a));
    co_await uyu(10ms);
    bekleyen.iptal();
    auto s = co_await bekleyen.bekle();
    CO_ASSERT_TRUE(!s);
    EXPECT_EQ(s.error().mesaj, "görev iptal edildi");
    // The aborted receiver took nothing.
    CO_ASSERT_TRUE(g.dene(5));
    EXPECT_EQ(a.dene_al(), 5);
    { IptalBekcisi bekci(baslat(ex, bildirim.bekle())); }
    auto deger = baslat(ex, []() -> asio::awaitable<int> { co_return 42; }());
    EXPECT_EQ(co_await deger.bekle(), Sonuc<int>(42));
  }(b));
}

// A group's wait returns only when every task has ended, also one spawned by a
// member while the owner was already waiting.
TEST(Asenkron, GorevGrubuHepsiniBekler) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    GorevGrubu grup(ex);
    auto biten = std::make_shared<std::atomic<int>>(0);
    auto is = [](std::shared_ptr<std::atomic<int>> b, Sure s) -> asio::awaitable<void> {
      co_await uyu(s);
      ++*b;
    };
    for (int i = 0; i < 3; ++i) grup.baslat(is(biten, std::chrono::milliseconds(5 * (i + 1))));
    grup.baslat([](GorevGrubu& g, std::shared_ptr<std::atomic<int>> b, decltype(is) alt) -> asio::awaitable<int> {
      co_await uyu(20ms);
      g.baslat(alt(b, 30ms));  // lands while the owner waits
      ++*b;
      co_return 1;
    }(grup, biten, is));
    EXPECT_EQ(grup.calisan(), 4u);
    co_await grup.hepsini_bekle();
    EXPECT_EQ(biten->load(), 5);
    EXPECT_EQ(grup.calisan(), 0u);
    co_await grup.hepsini_bekle();  // an empty group returns at once
  }());
}

// Cancelling aborts every wait of every member, and a task spawned afterwards is
// aborted too; nothing of the group runs once the wait has returned.
TEST(Asenkron, GorevGrubuIptalHepsiniDurdurur) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto [g, a] = kanal<int>(1);
    auto sonra = std::make_shared<std::atomic<int>>(0);
    Bildirim hic;
    {
      GorevGrubu grup(ex);
      grup.baslat([](std::shared_ptr<std::atomic<int>> s) -> asio::awaitable<void> {
        co_await uyu(1h);
        ++*s;
      }(sonra));
      grup.baslat([](Alici<int>& al, std::shared_ptr<std::atomic<int>> s) -> asio::awaitable<void> {
        (void)co_await al.al();
        ++*s;
      }(a, sonra));
      grup.baslat([](Bildirim& b, std::shared_ptr<std::atomic<int>> s) -> asio::awaitable<void> {
        co_await b.bekle();
        ++*s;
      }(hic, sonra));
      co_await uyu(5ms);
      grup.hepsini_iptal();
      grup.baslat([](std::shared_ptr<std::atomic<int>> s) -> asio::awaitable<void> {
        co_await uyu(1h);
        ++*s;
      }(sonra));
      const bool bitti = co_await zaman_asimi(5s, grup.hepsini_bekle());
      EXPECT_TRUE(bitti);
      EXPECT_EQ(grup.calisan(), 0u);
    }
    EXPECT_EQ(sonra->load(), 0);
    // The aborted receiver took nothing.
    CO_ASSERT_TRUE(g.dene(7));
    EXPECT_EQ(a.dene_al(), 7);
  }());
}

TEST(Asenkron, EngelleyenIs) {
  destek::bekle([]() -> asio::awaitable<void> {
    const auto ana = std::this_thread::get_id();
    auto r = co_await engelleyen([] { return std::this_thread::get_id(); });
    CO_ASSERT_TRUE(r);
    EXPECT_NE(*r, ana);
    EXPECT_EQ(std::this_thread::get_id(), ana);
    auto h = co_await engelleyen([]() -> int { throw std::runtime_error("patladı"); });
    CO_ASSERT_TRUE(!h);
    EXPECT_EQ(h.error().mesaj, "patladı");
    auto v = co_await engelleyen([] {});
    EXPECT_TRUE(v);
  }());
}

// A task aborted while its blocking step runs: the step finishes, the task ends with
// the abort, and the process goes on (the pool's side once threw outside every task).
TEST(Asenkron, EngelleyenSirasindaIptal) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto basladi = std::make_shared<std::promise<void>>();
    auto birak = std::make_shared<std::promise<void>>();
    auto bitti = std::make_shared<std::atomic<bool>>(false);
    auto gorev = baslat(ex, [](std::shared_ptr<std::promise<void>> b, std::shared_future<void> bi,
                               std::shared_ptr<std::atomic<bool>> son) -> asio::awaitable<int> {
      (void)co_await engelleyen([&] {
        b->set_value();
        bi.wait();
        son->store(true);
      });
      co_await uyu(1h);  // the abort ends the task here
      co_return 1;
    }(basladi, birak->get_future().share(), bitti));
    auto b = basladi->get_future();
    co_await engelleyen([&] { b.wait(); });
    gorev.iptal();
    co_await uyu(20ms);  // the abort lands while the step still runs (if later, it ends the wait)
    birak->set_value();
    auto s = co_await gorev.bekle();
    EXPECT_TRUE(bitti->load());
    CO_ASSERT_TRUE(!s);
    EXPECT_EQ(s.error().mesaj, "görev iptal edildi");
  }());
}

TEST(Asenkron, SecVeZamanAsimi) {
  destek::bekle([]() -> asio::awaitable<void> {
    auto r = co_await sec(uyu(5s), []() -> asio::awaitable<int> { co_return 3; }());
    EXPECT_EQ(r.index(), 1u);
    EXPECT_EQ(co_await zaman_asimi(5s, []() -> asio::awaitable<int> { co_return 9; }()), std::optional<int>(9));
    EXPECT_FALSE(co_await zaman_asimi(1ms, uyu(5s)));
  }());
}

// The runtime runs tasks on several threads and joins them when it stops.
TEST(Asenkron, CalismaCokIsParcacikli) {
  Calisma c(4);
  const int toplam = c.calistir([]() -> asio::awaitable<int> {
    auto ex = co_await asio::this_coro::executor;
    auto [g, a] = sinirsiz_kanal<int>();
    std::vector<Gorev<void>> gorevler;
    for (int i = 0; i < 8; ++i) {
      gorevler.push_back(baslat(ex, [](Gonderici<int> gg) -> asio::awaitable<void> {
        for (int j = 0; j < 100; ++j) co_await gg.gonder(1);
      }(g)));
    }
    g.birak();
    int n = 0;
    while (auto v = co_await a.al()) n += *v;
    for (auto& gr : gorevler) EXPECT_TRUE(co_await gr.bekle());
    co_return n;
  }());
  EXPECT_EQ(toplam, 800);
}

}  // namespace
