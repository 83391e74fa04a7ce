/*
 * Each datagram received on one of two loopback sockets is judged at once (dropped and counted, or
 * given a due time and put in one shared heap), and a single timer loop sends whatever has come
 * due out of the other socket. Two receive loops and that sender are coroutines on one io_context
 * run by one thread, so queue, sockets and peer address need no lock. Calls from other threads
 * either post work to that thread or touch atomics. A direction is a bool used as an array index:
 * 0 towards the target, 1 back to the peer.
 */
#include "destek/bozuk_hat.hpp"

#include <algorithm>
#include <future>
#include <random>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cekirdek/zaman.hpp"

namespace destek {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using cekirdek::Zaman;
using std::chrono::steady_clock;

namespace {

constexpr std::size_t azami_datagram = 65536;
constexpr int alma_tamponu = 4 << 20;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

struct Tutulan {
  Zaman zaman;
  std::uint64_t sira;  // order of arrival, over both directions
  bool geri;
  std::vector<std::uint8_t> veri;
};

// Earliest first; equal times keep the order of arrival.
bool sonra(const Tutulan& a, const Tutulan& b) {
  // The standard heap functions keep the greatest element in front, so the comparison is reversed:
  // of due times 43 and 50, the one at 43 becomes the front.
  return a.zaman != b.zaman ? a.zaman > b.zaman : a.sira > b.sira;
}

}  // namespace

std::string YonSayaci::metin() const {
  return fmt::format("gelen {}, kaybedilen {}, büyük {}, taşan {}, iletilen {}, geçilen {}", gelen.load(),
                     kaybedilen.load(), buyuk.load(), tasan.load(), iletilen.load(), gecilen.load());
}

struct BozukHat::Ic {
  // Doubling the seed keeps the directions and neighbouring seeds apart: seed 1 gives 2 and 3,
  // seed 2 gives 4 and 5.
  explicit Ic(const HatAyari& a, const udp::endpoint& h)
      : ayar(a), hedef(h), rastgele{std::mt19937_64(a.tohum * 2), std::mt19937_64(a.tohum * 2 + 1)} {}

  HatAyari ayar;
  udp::endpoint hedef;
  asio::io_context io;
  // Declared after `io`, which they are built on and must not outlive.
  udp::socket on{io}, arka{io};  // towards the peer, towards the target
  asio::steady_timer zamanlayici{io};
  std::vector<Tutulan> kuyruk;  // a heap ordered by `sonra`
  std::size_t kuyruk_bayt = 0;
  std::uint64_t sira = 0;
  std::uint64_t son_giden[2] = {0, 0};  // highest arrival order sent per direction, plus one
  std::mt19937_64 rastgele[2];
  YonSayaci sayac[2];
  udp::endpoint karsi;
  bool karsi_var = false;
  bool durdu = false;
  std::atomic<std::int64_t> kesik_bitis[2] = {0, 0};  // steady-clock ticks until which a direction drops all

  asio::awaitable<void> al(bool geri);
  asio::awaitable<void> gonder();
  void tut(bool geri, std::span<const std::uint8_t> veri);
};

void BozukHat::Ic::tut(bool geri, std::span<const std::uint8_t> veri) {
  auto& s = sayac[geri];
  ++s.gelen;
  auto& r = rastgele[geri];
  // Both draws happen for every datagram so one decision never shifts the next.
  const double zar = std::uniform_real_distribution<double>(0.0, 1.0)(r);
  const auto oynama = std::uniform_int_distribution<std::int64_t>(0, ayar.oynama.count())(r);
  if (zar < ayar.kayip || steady_clock::now().time_since_epoch().count() < kesik_bitis[geri].load()) {
    ++s.kaybedilen;
    return;
  }
  // A datagram of exactly the limit passes; one byte more is lost.
  if (ayar.yol_siniri != 0 && veri.size() > ayar.yol_siniri) {
    ++s.buyuk;
    return;
  }
  // The limit is shared: bytes held for one direction leave less room for the other.
  if (kuyruk_bayt + veri.size() > ayar.kuyruk_siniri) {
    ++s.tasan;
    return;
  }
  // With a 40 ms delay and 10 ms jitter, a datagram arriving at 0 that draws 10 is due at 50,
  // while one arriving at 3 that draws 0 is due at 43 and overtakes it.
  const auto zaman = steady_clock::now() + ayar.gecikme + std::chrono::microseconds(oynama);
  // Must be worked out before the push, while the front is still the entry the timer is set for.
  const bool en_erken = kuyruk.empty() || zaman < kuyruk.front().zaman;
  kuyruk.push_back(Tutulan{zaman, ++sira, geri, {veri.begin(), veri.end()}});
  std::push_heap(kuyruk.begin(), kuyruk.end(), sonra);
  kuyruk_bayt += veri.size();
  // Wakes the sender, which sets the timer again for the new front; otherwise this datagram would
  // wait for a later due time.
  if (en_erken) zamanlayici.cancel();
}

asio::awaitable<void> BozukHat::Ic::al(bool geri) {
  auto& soket = geri ? arka : on;
  std::vector<std::uint8_t> tampon(azami_datagram);
  for (;;) {
    udp::endpoint kimden;
    auto [ec, n] = co_await soket.async_receive_from(asio::buffer(tampon), kimden, tuple_awaitable);
    if (durdu || ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    if (geri) {
      // Strangers writing to the target-side socket are ignored before any counter or random draw.
      if (kimden != hedef) continue;
    } else {
      // The peer is whoever wrote last; answers go back there.
      karsi = kimden;
      karsi_var = true;
    }
    tut(geri, std::span(tampon.data(), n));
  }
}

asio::awaitable<void> BozukHat::Ic::gonder() {
  while (!durdu) {
    // With nothing held, the wait lasts until a cancel.
    zamanlayici.expires_at(kuyruk.empty() ? Zaman::max() : kuyruk.front().zaman);
    // The result is ignored because expiry and cancel lead to the same step: send what is due,
    // possibly nothing, and wait again.
    co_await zamanlayici.async_wait(tuple_awaitable);
    if (durdu) co_return;
    const auto simdi = steady_clock::now();
    while (!kuyruk.empty() && kuyruk.front().zaman <= simdi) {
      std::pop_heap(kuyruk.begin(), kuyruk.end(), sonra);
      Tutulan t = std::move(kuyruk.back());
      kuyruk.pop_back();
      kuyruk_bayt -= t.veri.size();
      auto& s = sayac[t.geri];
      // Arrival numbers start at 1. If 5 leaves first, the mark becomes 6, so 4 counts as
      // overtaken when it follows, and 6 does not.
      if (t.sira < son_giden[t.geri]) ++s.gecilen;
      son_giden[t.geri] = std::max(son_giden[t.geri], t.sira + 1);
      if (t.geri && !karsi_var) continue;
      boost::system::error_code ec;
      if (t.geri)
        on.send_to(asio::buffer(t.veri), karsi, 0, ec);
      else
        arka.send_to(asio::buffer(t.veri), hedef, 0, ec);
      // A full socket buffer loses the datagram, as a full router queue would.
      if (ec) {
        ++s.tasan;
      } else {
        ++s.iletilen;
        s.iletilen_bayt += t.veri.size();
      }
    }
  }
}

BozukHat::BozukHat(Anahtar) {}

cekirdek::Sonuc<std::unique_ptr<BozukHat>> BozukHat::ac(const udp::endpoint& hedef, const HatAyari& ayar) {
  auto h = std::make_unique<BozukHat>(Anahtar{});
  h->ic_ = std::make_unique<Ic>(ayar, hedef);
  auto& ic = *h->ic_;
  boost::system::error_code ec;
  const udp::endpoint yerel(asio::ip::make_address_v4("127.0.0.1"), 0);
  for (auto* s : {&ic.on, &ic.arka}) {
    s->open(udp::v4(), ec);
    if (!ec) s->bind(yerel, ec);
    // A send that cannot proceed then fails at once instead of stalling the thread that serves
    // both directions.
    if (!ec) s->non_blocking(true, ec);
    if (ec) return cekirdek::hata("bozuk hat soketi açılamadı: {}", ec.message());
    // The kernel caps this at its maximum; a larger buffer only lowers accidental loss.
    s->set_option(udp::socket::receive_buffer_size(alma_tamponu), ec);
  }
  h->adres_ = ic.on.local_endpoint(ec);
  if (ec) return cekirdek::hata("bozuk hat adresi alınamadı: {}", ec.message());
  // The loops are spawned before the thread starts, because `run` returns immediately when the
  // context has no work.
  asio::co_spawn(ic.io, ic.al(false), asio::detached);
  asio::co_spawn(ic.io, ic.al(true), asio::detached);
  asio::co_spawn(ic.io, ic.gonder(), asio::detached);
  h->ip_ = std::thread([&ic] { ic.io.run(); });
  return h;
}

BozukHat::~BozukHat() {
  durdur();
}

void BozukHat::kes(bool geri, std::chrono::microseconds sure) {
  // A new call replaces the previous end time, even with an earlier one. Datagrams already held
  // are still sent.
  ic_->kesik_bitis[geri] = (steady_clock::now() + sure).time_since_epoch().count();
}

udp::endpoint BozukHat::yeni_esleme() {
  std::promise<udp::endpoint> yeni;
  // The socket is swapped on the link's thread, so the link must be running and the caller must be
  // another thread. Blocking on the future keeps `yeni` alive for the lambda. Datagrams already
  // held for the target leave through the new socket.
  asio::post(ic_->io, [ic = ic_.get(), &yeni] {
    // The old socket's receive loop ends on its cancelled read; a new one reads the new socket.
    boost::system::error_code ec;
    ic->arka.close(ec);
    ic->arka = udp::socket(ic->io);
    ic->arka.open(udp::v4(), ec);
    if (!ec) ic->arka.bind(udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0), ec);
    if (!ec) ic->arka.non_blocking(true, ec);
    if (!ec) ic->arka.set_option(udp::socket::receive_buffer_size(alma_tamponu), ec);
    const udp::endpoint a = ic->arka.local_endpoint(ec);
    asio::co_spawn(ic->io, ic->al(true), asio::detached);
    yeni.set_value(a);
  });
  return yeni.get_future().get();
}

void BozukHat::durdur() {
  // Covers a second call and a link whose opening failed before the thread started.
  if (!ip_.joinable()) return;
  // The three loops see `durdu` and end, so the context runs out of work.
  asio::post(ic_->io, [ic = ic_.get()] {
    ic->durdu = true;
    boost::system::error_code ec;
    ic->on.close(ec);
    ic->arka.close(ec);
    ic->zamanlayici.cancel();
  });
  ip_.join();
}

udp::endpoint BozukHat::adres() const {
  return adres_;
}
const YonSayaci& BozukHat::ileri() const {
  return ic_->sayac[0];
}
const YonSayaci& BozukHat::geri() const {
  return ic_->sayac[1];
}

}  // namespace destek
