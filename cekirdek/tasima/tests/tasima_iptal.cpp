// Cancelled waits on the transport and in the async kit leave nothing behind: a
// task aborted while it waits, or a wait that loses a select against a timer, must
// let the endpoint, its connections and their streams go once the caller drops them.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <tuple>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "destek/tasima.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define SIZINTI_DENETIMI 1
#endif

namespace {

using namespace cekirdek;
using namespace cekirdek::tasima;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;

const Adres yerel_v4(asio::ip::make_address("127.0.0.1"), 0);

// A connected pair and the streams the waits use.
struct Cift {
  Uc sunucu_uc, istemci_uc;
  Baglanti sunucu, istemci;
  std::optional<CiftAkis> istemci_akis, sunucu_akis;
};

using destek::bir_kabul;

// Small windows so that a writer blocks quickly: the client takes at most 64 KiB of
// unread stream data and the server holds at most 16 KiB unacknowledged.
asio::awaitable<bool> kur(Cift& c) {
  auto ayar = sunucu_ayari(sabitler::alpn_oturum);
  if (!ayar) co_return false;
  ayar->tasima.gonderim_penceresi = 16 * 1024;
  ayar->tasima.cift_akis_siniri = 1;
  auto su = co_await sunucu_ucu(yerel_v4, std::move(*ayar));
  if (!su) co_return false;
  auto istemci_ayar = istemci_ayari(sabitler::alpn_oturum);
  if (!istemci_ayar) co_return false;
  istemci_ayar->tasima.akis_penceresi = 64 * 1024;
  asio::ip::udp::socket soket(co_await asio::this_coro::executor, yerel_v4);
  auto iu = co_await uc_ac(std::move(soket), std::nullopt, std::move(*istemci_ayar));
  if (!iu) co_return false;
  c.sunucu_uc = *su;
  c.istemci_uc = *iu;
  const Adres hedef = c.sunucu_uc.yerel_adres();
  auto [s, i] = co_await (bir_kabul(c.sunucu_uc) && baglan(c.istemci_uc, hedef));
  if (!s || !i) co_return false;
  c.sunucu = std::move(*s);
  c.istemci = std::move(*i);
  // One stream both sides know of: the client opens it, the server takes its first byte.
  auto a = co_await c.istemci.cift_ac();
  if (!a) co_return false;
  const std::array<std::uint8_t, 1> bir{7};
  if (!co_await a->hepsini_yaz(bir)) co_return false;
  c.istemci_akis = std::move(*a);
  auto k = co_await c.sunucu.cift_kabul();
  if (!k) co_return false;
  std::array<std::uint8_t, 1> al{};
  if (!co_await k->tam_oku(al)) co_return false;
  c.sunucu_akis = std::move(*k);
  co_return true;
}

// Each wait below never finishes on its own.
asio::awaitable<void> oku(std::shared_ptr<Cift> c) {
  std::array<std::uint8_t, 16> b{};
  (void)co_await c->sunucu_akis->tam_oku(b);
}
asio::awaitable<void> biraz_oku(std::shared_ptr<Cift> c) {
  std::array<std::uint8_t, 16> b{};
  (void)co_await c->istemci_akis->al.biraz_oku(b);
}
asio::awaitable<void> akis_kabul(std::shared_ptr<Cift> c) {
  (void)co_await c->istemci.cift_kabul();
}
asio::awaitable<void> tek_kabul(std::shared_ptr<Cift> c) {
  (void)co_await c->sunucu.tek_kabul();
}
// The server lets the client open one bidirectional stream, which it already has.
asio::awaitable<void> akis_ac(std::shared_ptr<Cift> c) {
  (void)co_await c->istemci.cift_ac();
}
asio::awaitable<void> datagram_al(std::shared_ptr<Cift> c) {
  (void)co_await c->istemci.datagram_al();
}
// The client reads nothing, so the server's send window fills.
asio::awaitable<void> yaz(std::shared_ptr<Cift> c) {
  const Baytlar veri(1024 * 1024, 1);
  (void)co_await c->sunucu_akis->hepsini_yaz(veri);
}
asio::awaitable<void> kapanis(std::shared_ptr<Cift> c) {
  (void)co_await c->istemci.kapanis();
}
asio::awaitable<void> uc_kabul(std::shared_ptr<Cift> c) {
  (void)co_await c->sunucu_uc.kabul();
}
// A handshake with a socket that never answers.
asio::awaitable<void> baglan_sessize(std::shared_ptr<Cift> c) {
  asio::ip::udp::socket sessiz(co_await asio::this_coro::executor, yerel_v4);
  const Adres hedef = sessiz.local_endpoint();
  (void)co_await baglan(c->istemci_uc, hedef);
}

template <class S>
struct Bekleyis {
  const char* ad;
  asio::awaitable<void> (*bekle)(std::shared_ptr<S>);
};
const Bekleyis<Cift> bekleyisler[] = {
    {"tam_oku", oku},       {"biraz_oku", biraz_oku},     {"cift_kabul", akis_kabul}, {"tek_kabul", tek_kabul},
    {"cift_ac", akis_ac},   {"datagram_al", datagram_al}, {"hepsini_yaz", yaz},       {"kapanis", kapanis},
    {"uc_kabul", uc_kabul}, {"baglan", baglan_sessize},
};

// Gorev: the task is aborted and its result awaited. Bekci: a guard aborts it as the
// caller leaves, nobody waits for it to end. Secim: a timer wins a select.
// Durdurma: nothing cancels the wait; the runtime is stopped under it.
enum class Iptal { Gorev, Bekci, Secim, Durdurma };

// Long enough for the wait to park on a loaded machine; if it has not, the abort
// still has to leave nothing behind.
constexpr auto park_suresi = 100ms;

// The waiting coroutine holds the only handles, as a task that owns its connection does.
template <class S>
asio::awaitable<void> senaryo(asio::awaitable<void> (*bekle)(std::shared_ptr<S>), Iptal iptal) {
  auto c = std::make_shared<S>();
  const bool kuruldu = co_await kur(*c);
  EXPECT_TRUE(kuruldu);
  if (!kuruldu) co_return;
  const auto ex = co_await asio::this_coro::executor;
  if (iptal == Iptal::Gorev) {
    auto g = asenkron::baslat(ex, bekle(std::move(c)));
    co_await asenkron::uyu(park_suresi);
    g.iptal();
    auto r = co_await g.bekle();
    EXPECT_FALSE(r);
    if (!r) {
      EXPECT_EQ(r.error().mesaj, "görev iptal edildi");
    }
  } else if (iptal == Iptal::Durdurma) {
    asenkron::baslat(ex, bekle(std::move(c)));
    co_await asenkron::uyu(park_suresi);
  } else if (iptal == Iptal::Bekci) {
    asenkron::IptalBekcisi bekci(asenkron::baslat(ex, bekle(std::move(c))));
    co_await asenkron::uyu(park_suresi);
  } else {
    asio::steady_timer t(ex, park_suresi);
    auto bekleyis = bekle(std::move(c));
    auto zaman = t.async_wait(asio::use_awaitable);
    auto r = co_await (std::move(bekleyis) || std::move(zaman));
    EXPECT_EQ(r.index(), 1U);
  }
}

void sizinti_yok() {
#ifdef SIZINTI_DENETIMI
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks (see above)";
#endif
}

// Every wait of the table, cancelled every way, on a multi-thread runtime that is
// then stopped and on one thread run until no work is left.
template <class S>
void hepsini_dene(std::span<const Bekleyis<S>> tablo) {
  for (const auto& b : tablo) {
    for (auto [iptal, ad] :
         {std::pair{Iptal::Gorev, " görev iptali"}, std::pair{Iptal::Bekci, " iptal bekçisi"},
          std::pair{Iptal::Secim, " zamanlayıcı seçimi"}, std::pair{Iptal::Durdurma, " çalışma durduruldu"}}) {
      SCOPED_TRACE(std::string(b.ad) + ad);
      {
        asenkron::Calisma calisma(2);
        calisma.calistir(senaryo(b.bekle, iptal));
        calisma.durdur();
      }
      sizinti_yok();
      if (iptal == Iptal::Durdurma) continue;  // nothing would end the wait
      {
        asio::io_context io;
        asio::co_spawn(io, senaryo(b.bekle, iptal), asio::detached);
        io.run_for(30s);
        EXPECT_TRUE(io.stopped());
      }
      sizinti_yok();
    }
  }
}

TEST(TasimaIptal, BekleyenIptalEdilinceSizintiYok) {
  hepsini_dene<Cift>(bekleyisler);
}

// The async kit's own waits.
struct Kit {
  asenkron::Gonderici<int> gonderici, dolu_gonderici;
  asenkron::Alici<int> alici, dolu_alici;
  asenkron::TekGonderici<int> tek_gonderici;
  asenkron::TekAlici<int> tek_alici;
  asenkron::Bildirim bildirim;
  asenkron::Semafor semafor{0};
  asenkron::Kilit<int> kilit;
  std::optional<asenkron::Kilit<int>::Erisim> kilitli;
};

asio::awaitable<bool> kur(Kit& k) {
  std::tie(k.gonderici, k.alici) = asenkron::kanal<int>(4);
  std::tie(k.dolu_gonderici, k.dolu_alici) = asenkron::kanal<int>(1);
  std::tie(k.tek_gonderici, k.tek_alici) = asenkron::tek<int>();
  if (!k.dolu_gonderici.dene(1)) co_return false;
  k.kilitli.emplace(co_await k.kilit.kilitle());
  co_return true;
}

asio::awaitable<void> kanal_al(std::shared_ptr<Kit> k) {
  (void)co_await k->alici.al();
}
asio::awaitable<void> kanal_gonder(std::shared_ptr<Kit> k) {
  (void)co_await k->dolu_gonderici.gonder(2);
}
asio::awaitable<void> tek_al(std::shared_ptr<Kit> k) {
  (void)co_await k->tek_alici.al();
}
asio::awaitable<void> bildirim_bekle(std::shared_ptr<Kit> k) {
  co_await k->bildirim.bekle();
}
asio::awaitable<void> semafor_al(std::shared_ptr<Kit> k) {
  (void)co_await k->semafor.al();
}
asio::awaitable<void> kilitle(std::shared_ptr<Kit> k) {
  (void)co_await k->kilit.kilitle();
}

const Bekleyis<Kit> kit_bekleyisleri[] = {
    {"kanal al", kanal_al},       {"kanal gönder", kanal_gonder}, {"tek al", tek_al},
    {"bildirim", bildirim_bekle}, {"semafor", semafor_al},        {"kilit", kilitle},
};

TEST(AsenkronIptal, BekleyenIptalEdilinceSizintiYok) {
  hepsini_dene<Kit>(kit_bekleyisleri);
}

}  // namespace
