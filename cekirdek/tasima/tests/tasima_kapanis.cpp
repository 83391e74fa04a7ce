// How endpoints treat the system: socket buffers sized past the kernel's small
// default, a closing side that keeps answering its peer so that a lost close packet
// does not leave the peer waiting for its idle time-out, the network's word that
// nothing listens any more (ICMP port unreachable) ending a connection early, and the
// sentences a user reads when a peer turns a connection away.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <string>
#include <system_error>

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

// The receive buffer the kernel reports for the UDP socket bound to `port`.
std::optional<std::uint64_t> alim_tamponu(std::uint16_t port) {
  const auto r = destek::calistir({"ss", "-uamnH", fmt::format("sport = :{}", port)});
  std::smatch m;
  static const std::regex rb(R"(rb(\d+))");
  if (!std::regex_search(r.cikti, m, rb)) return std::nullopt;
  return std::stoull(m[1].str());
}

std::uint64_t sistem_siniri() {
  std::ifstream f("/proc/sys/net/core/rmem_max");
  std::uint64_t n = 0;
  f >> n;
  return n;
}

TEST(TasimaKapanis, SoketTamponlariBuyur) {
  if (!destek::program_var("ss")) GTEST_SKIP() << "ss yok";
  asenkron::Calisma c(2);
  c.calistir([]() -> asio::awaitable<void> {
    auto ayar = sunucu_ayari(sabitler::alpn_oturum);
    auto su = co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ayar));
    CO_ASSERT_TRUE(su);
    auto ist = co_await istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE(ist);
    // Past the limit as root, up to it otherwise; the kernel reports twice the size.
    const std::uint64_t istenen = 4u << 20;
    const std::uint64_t beklenen = 2 * (geteuid() == 0 ? istenen : std::min(istenen, sistem_siniri()));
    for (const auto* u : {&*su, &*ist}) {
      const auto rb = alim_tamponu(u->yerel_adres().port());
      CO_ASSERT_TRUE(rb.has_value());
      EXPECT_GE(*rb, beklenen);
    }
    su->kapat();
    ist->kapat();
  }());
}

// The first close packet is lost on the link while the peer keeps sending; the
// closing side answers the peer's next packets with the close, which arrives well
// before any idle time-out.
TEST(TasimaKapanis, KayipKapanisKarsiyaUlasir) {
  for (const bool sunucu_kapatir : {true, false}) {
    SCOPED_TRACE(sunucu_kapatir ? "sunucu kapatır" : "istemci kapatır");
    asenkron::Calisma c(2);
    const auto sonuc = c.calistir([](bool skapat) -> asio::awaitable<std::optional<KapanisNedeni>> {
      auto ayar = sunucu_ayari(sabitler::alpn_oturum);
      auto su = co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ayar));
      CO_ASSERT_TRUE_DONDUR(su, std::nullopt);
      destek::HatAyari h;
      h.kayip = 0;
      h.gecikme = 2ms;
      h.oynama = 0us;
      auto hat = destek::BozukHat::ac(su->yerel_adres(), h);
      CO_ASSERT_TRUE_DONDUR(hat, std::nullopt);
      auto ist = co_await istemci_ucu(sabitler::alpn_oturum);
      CO_ASSERT_TRUE_DONDUR(ist, std::nullopt);
      auto ib = co_await baglan(*ist, (*hat)->adres());
      CO_ASSERT_TRUE_DONDUR(ib, std::nullopt);
      auto sb = co_await destek::bir_kabul(*su);
      CO_ASSERT_TRUE_DONDUR(sb, std::nullopt);
      Baglanti kapatan = skapat ? *sb : *ib;
      Baglanti karsi = skapat ? *ib : *sb;
      // The peer keeps sending.
      auto yazan = asenkron::baslat(co_await asio::this_coro::executor, [](Baglanti b) -> asio::awaitable<void> {
        auto a = co_await b.tek_ac();
        if (!a) co_return;
        const Baytlar parca(1000, 0x5A);
        for (;;) {
          if (!co_await a->hepsini_yaz(parca)) co_return;
          co_await asenkron::uyu(2ms);
        }
      }(karsi));
      asenkron::IptalBekcisi bekci(std::move(yazan));
      co_await asenkron::uyu(100ms);
      (*hat)->kes(skapat, 20ms);  // the direction from the closing side to the peer
      kapatan.kapat(7, "kapandi");
      auto n = co_await asenkron::zaman_asimi(1s, karsi.kapanis());
      su->kapat();
      ist->kapat();
      co_return n;
    }(sunucu_kapatir));
    ASSERT_TRUE(sonuc) << "the close did not arrive within a second";
    EXPECT_EQ(sonuc->tur, KapanisNedeni::Tur::Uygulama);
    EXPECT_TRUE(sonuc->karsidan);
    EXPECT_EQ(sonuc->kod, 7u);
    EXPECT_EQ(sonuc->neden, "kapandi");
  }
}

KapanisNedeni reddedildi() {
  return {KapanisNedeni::Tur::Ulasilamaz, false, ECONNREFUSED,
          std::error_code(ECONNREFUSED, std::generic_category()).message()};
}

// Nobody listens on the port: the connect ends at once with what the network said,
// not with the idle time-out (15 s; the bound below only guards against a hang).
TEST(TasimaKapanis, DinleyenYoksaBaglanmaHemenBiter) {
  for (const char* adres : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(adres);
    asenkron::Calisma c(2);
    const auto sonuc = c.calistir([](std::string a) -> asio::awaitable<std::optional<std::string>> {
      const auto ip = asio::ip::make_address(a);
      std::uint16_t port = 0;
      {
        // A port that was free a moment ago.
        asio::ip::udp::socket s(co_await asio::this_coro::executor);
        boost::system::error_code ec;
        s.open(ip.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), ec);
        if (!ec) s.bind(Adres(ip, 0), ec);
        if (ec) co_return "yok";
        port = s.local_endpoint().port();
      }
      auto ist = co_await istemci_ucu(sabitler::alpn_oturum);
      CO_ASSERT_TRUE_DONDUR(ist, std::nullopt);
      const Adres hedef(ip, port);  // outlives the connect, which holds a reference to it
      auto bag = baglan(*ist, hedef);
      auto r = co_await asenkron::zaman_asimi(10s, std::move(bag));
      ist->kapat();
      if (!r) co_return std::nullopt;
      if (*r) co_return "bağlandı";
      co_return r->error().mesaj;
    }(adres));
    if (sonuc == "yok") continue;  // no such loopback here
    EXPECT_EQ(sonuc, reddedildi().metin());
  }
}

// The peer's endpoint goes away without a word (its link is gone): the packets that
// keep the connection alive now meet "port unreachable", and once the peer has also
// been silent for a while the connection ends with that instead of its idle time-out.
TEST(TasimaKapanis, SusanVeUlasilamayanKarsiTarafErkenKapanir) {
  asenkron::Calisma c(2);
  const auto sonuc = c.calistir([]() -> asio::awaitable<std::optional<KapanisNedeni>> {
    auto ayar = sunucu_ayari(sabitler::alpn_oturum);
    auto su = co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ayar));
    CO_ASSERT_TRUE_DONDUR(su, std::nullopt);
    destek::HatAyari h;
    h.kayip = 0;
    h.gecikme = 1ms;
    h.oynama = 0us;
    auto hat = destek::BozukHat::ac(su->yerel_adres(), h);
    CO_ASSERT_TRUE_DONDUR(hat, std::nullopt);
    auto ist = co_await istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE_DONDUR(ist, std::nullopt);
    auto ib = co_await baglan(*ist, (*hat)->adres());
    CO_ASSERT_TRUE_DONDUR(ib, std::nullopt);
    auto sb = co_await destek::bir_kabul(*su);
    CO_ASSERT_TRUE_DONDUR(sb, std::nullopt);
    hat->reset();
    auto n = co_await asenkron::zaman_asimi(14s, ib->kapanis());
    su->kapat();
    ist->kapat();
    co_return n;
  }());
  ASSERT_TRUE(sonuc) << "still open";
  EXPECT_EQ(*sonuc, reddedildi());
}

// A peer that turns the connection away is named in a sentence, as the network's own
// refusals are; codes without one keep the technical form.
TEST(TasimaKapanis, RetlerCumleyleSoylenir) {
  struct Ret {
    const char* ad;
    std::optional<DogrulanmamisSinir> sinir;  // the server's room for unproven peers
    std::string_view istemci_alpn;
    std::string beklenen;
  };
  DogrulanmamisSinir dolu;
  dolu.toplam = 0;  // no room at all: every new peer is refused
  const Ret retler[] = {
      {"kalabalık", dolu, sabitler::alpn_oturum, "karşı taraf bağlantıyı kabul etmedi (kalabalık)"},
      {"başka protokol", std::nullopt, sabitler::alpn_sinyal, "karşı taraf bağlantıyı kabul etmedi (protokol uyuşmuyor)"},
  };
  for (const auto& r : retler) {
    SCOPED_TRACE(r.ad);
    const auto sonuc = destek::bekle([](const Ret& ret) -> asio::awaitable<std::string> {
      auto ayar = sunucu_ayari(sabitler::alpn_oturum);
      CO_ASSERT_TRUE_DONDUR(ayar, "");
      ayar->dogrulanmamis = ret.sinir;
      auto su = co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ayar));
      CO_ASSERT_TRUE_DONDUR(su, "");
      auto ist = co_await istemci_ucu(ret.istemci_alpn);
      CO_ASSERT_TRUE_DONDUR(ist, "");
      const Adres hedef = su->yerel_adres();
      auto bag = baglan(*ist, hedef);
      auto b = co_await asenkron::zaman_asimi(10s, std::move(bag));
      su->kapat();
      ist->kapat();
      if (!b) co_return "yanıt yok";
      if (*b) co_return "bağlandı";
      co_return b->error().mesaj;
    }(r));
    EXPECT_EQ(sonuc, r.beklenen);
  }
  using T = KapanisNedeni::Tur;
  const std::pair<KapanisNedeni, std::string> metinler[] = {
      {{T::Tasima, true, 0xb, ""}, "karşı taraf bağlantıyı kabul etmedi (adres doğrulanamadı)"},
      {{T::Tasima, true, 0x7, ""}, "taşıma hatası karşı tarafta (kod 0x7)"},
      {{T::Tasima, false, 0x2, ""}, "taşıma hatası (kod 0x2)"},
  };
  for (const auto& [n, m] : metinler) EXPECT_EQ(n.metin(), m);
}

}  // namespace
