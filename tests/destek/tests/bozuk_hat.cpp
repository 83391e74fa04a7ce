// The user-space lossy link the transport tests use where netem is missing: it must
// drop, delay and reorder as configured, and drop the same datagrams for the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "cekirdek/zaman.hpp"
#include "destek/bozuk_hat.hpp"

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using cekirdek::Sure;
using cekirdek::Zaman;
using std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t adet = 1000;
constexpr std::uint32_t yigin = 50;

struct Gecis {
  std::vector<std::uint32_t> sira;  // sequence numbers in the order they arrived
  Sure en_kisa = Sure::max();
  std::uint64_t kaybedilen = 0, tasan = 0;
};

// Sends `adet` numbered datagrams through a link and collects what comes out. Each
// batch has left the link before the next is sent, so no socket buffer overflows.
Gecis gecir(std::uint64_t tohum) {
  asio::io_context io;
  const udp::endpoint yerel(asio::ip::make_address_v4("127.0.0.1"), 0);
  udp::socket hedef(io, yerel), gonderen(io, yerel);
  hedef.non_blocking(true);
  auto hat = destek::BozukHat::ac(hedef.local_endpoint(),
                                  destek::HatAyari{.kayip = 0.2, .gecikme = 40ms, .oynama = 10ms, .tohum = tohum});
  EXPECT_TRUE(hat);
  if (!hat) return {};
  Gecis g;
  const auto bosalt = [&] {
    for (;;) {
      std::array<std::uint8_t, 16> b{};
      udp::endpoint kimden;
      boost::system::error_code ec;
      const auto n = hedef.receive_from(asio::buffer(b), kimden, 0, ec);
      if (ec || n != 12) return;
      std::uint32_t s;
      Sure::rep t;
      std::memcpy(&s, b.data(), 4);
      std::memcpy(&t, b.data() + 4, 8);
      g.sira.push_back(s);
      g.en_kisa = std::min(g.en_kisa, steady_clock::now() - Zaman(Sure(t)));
    }
  };
  // Hang guard only.
  const auto bekle = [&](auto kosul) {
    for (const auto son = steady_clock::now() + 30s; !kosul() && steady_clock::now() < son;) {
      bosalt();
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(kosul());
  };
  const auto& y = (*hat)->ileri();
  for (std::uint32_t i = 0; i < adet; ++i) {
    std::array<std::uint8_t, 12> b{};
    const auto t = steady_clock::now().time_since_epoch().count();
    std::memcpy(b.data(), &i, 4);
    std::memcpy(b.data() + 4, &t, 8);
    gonderen.send_to(asio::buffer(b), (*hat)->adres());
    if ((i + 1) % yigin == 0) bekle([&] { return y.kaybedilen + y.tasan + y.iletilen == i + 1; });
  }
  bekle([&] { return y.kaybedilen + y.tasan + y.iletilen == adet; });
  bosalt();
  g.kaybedilen = y.kaybedilen;
  g.tasan = y.tasan;
  (*hat)->durdur();
  return g;
}

TEST(BozukHat, KaybederGeciktirirVeSirayiBozar) {
  const auto a = gecir(7);
  const auto b = gecir(7);
  const auto c = gecir(8);
  EXPECT_EQ(a.tasan, 0u);
  EXPECT_EQ(a.sira.size() + a.kaybedilen, adet);
  // One in five lost: 200 expected, a standard deviation of about 13.
  EXPECT_GT(a.kaybedilen, 120u);
  EXPECT_LT(a.kaybedilen, 280u);
  EXPECT_GE(a.en_kisa, 40ms);
  EXPECT_FALSE(std::is_sorted(a.sira.begin(), a.sira.end()));
  // The same seed loses the same datagrams, another seed others.
  auto sirali = [](std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sirali(a.sira), sirali(b.sira));
  EXPECT_NE(sirali(a.sira), sirali(c.sira));
}

}  // namespace
