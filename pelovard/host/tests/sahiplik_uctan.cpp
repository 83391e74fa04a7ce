// Nothing of a host outlives it: a host started in this process on loopback and a
// viewer session against it, both ended, leave no thread and no descriptor behind,
// however many times it is done.
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/asio/this_coro.hpp>

#include "cekirdek/asenkron.hpp"
#include "destek/hesap_cifti.hpp"
#include "hesap/izleyici_kurulumu.hpp"
#include "host/host.hpp"

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace asenkron = cekirdek::asenkron;
namespace fs = std::filesystem;

std::size_t say(const char* klasor) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& g : fs::directory_iterator(klasor)) ++n;
  return n;
}

struct Sayim {
  std::size_t ip = say("/proc/self/task");
  std::size_t fd = say("/proc/self/fd");
};

// One round: a runtime, a host on a free port, a viewer that sees the host accept it
// and one picture, then the viewer's end, the host's end and the runtime's.
void bir_tur() {
  asenkron::Calisma ortam(2);
  pelovard::host::HostSecenek secenek;
  secenek.port = 0;
  secenek.sentetik = true;
  secenek.sinama = true;
  secenek.pano = false;
  auto [olay_g, olay_a] = asenkron::sinirsiz_kanal<cekirdek::oturum::HostOlayi>();
  auto bilgi =
      pelovard::host::baslat(ortam, secenek, std::nullopt, std::move(olay_g), std::make_shared<asenkron::Bildirim>());
  ASSERT_TRUE(bilgi) << bilgi.error().mesaj;
  ASSERT_NE(bilgi->port, 0);

  const auto adres = cekirdek::tasima::Adres(asio::ip::make_address("127.0.0.1"), bilgi->port);
  auto kurulum = pelovard::hesap::izleyici_kur(bilgi->gecici_sifre->oku(), adres, {}, 4, 4);
  ASSERT_TRUE(kurulum) << kurulum.error().mesaj;
  const auto goruldu = ortam.calistir([](pelovard::hesap::IzleyiciKurulumu k) -> asio::awaitable<std::string> {
    const auto ex = co_await asio::this_coro::executor;
    auto gorev = asenkron::baslat(ex, cekirdek::oturum::baglan_calistir(std::move(k.girdiler)));
    std::string sonuc = "kabul yok";
    auto karsi_is = k.uclar.karsi.al();
    auto karsi = co_await asenkron::zaman_asimi(20s, std::move(karsi_is));
    if (karsi && *karsi) {
      auto resim_is = k.uclar.goruntu.al();
      auto resim = co_await asenkron::zaman_asimi(20s, std::move(resim_is));
      sonuc = resim && *resim ? "tamam" : "resim yok";
    }
    gorev.iptal();
    (void)co_await gorev.bekle();
    co_return sonuc;
  }(std::move(*kurulum)));
  EXPECT_EQ(goruldu, "tamam");
  EXPECT_TRUE(ortam.calistir(pelovard::host::durdur(*bilgi)));
}

TEST(HostSahipligi, BaslatDurdurIpVeTaniticiBirakmaz) {
  destek::GeciciVeri ev;
  destek::Ortam ortam;
  ortam.koy("PELOVARD_YEREL_YOK", "1");
  constexpr int tur = 10;
  std::optional<Sayim> ikinci;
  Sayim son;
  for (int i = 1; i <= tur; ++i) {
    SCOPED_TRACE(fmt::format("tur {}", i));
    ASSERT_NO_FATAL_FAILURE(bir_tur());
    // The first round warms up what lives as long as the process (the blocking pool's
    // threads, the library's one-time state).
    if (i == 2) ikinci = Sayim{};
    if (i == tur) son = Sayim{};
  }
  ASSERT_TRUE(ikinci);
  EXPECT_EQ(son.ip, ikinci->ip);
  EXPECT_EQ(son.fd, ikinci->fd);
}

}  // namespace
