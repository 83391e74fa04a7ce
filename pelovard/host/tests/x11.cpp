// The terminal host on a real (virtual) X display: a screen that never changes
// reaches every new session, and a server that goes away during a session ends the
// host with a clear error line, never with Xlib's silent exit.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include "destek/arka_surec.hpp"
#include "destek/oturum_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::uint16_t bos_port() {
  boost::asio::io_context io;
  boost::asio::ip::udp::socket s(io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return s.local_endpoint().port();
}

// The share of a P6 file's pixels that have the colour `renk` (0x00RRGGBB); 0 when
// the file is not a picture.
double renk_payi(const fs::path& yol, std::uint32_t renk) {
  std::ifstream f(yol, std::ios::binary);
  std::string tur;
  std::size_t w = 0, h = 0, m = 0;
  if (!(f >> tur >> w >> h >> m) || tur != "P6" || m != 255 || w == 0 || h == 0) return 0;
  f.get();
  std::string px(w * h * 3, '\0');
  if (!f.read(px.data(), static_cast<std::streamsize>(px.size()))) return 0;
  std::size_t ayni = 0;
  for (std::size_t i = 0; i < px.size(); i += 3) {
    const std::uint32_t r = std::uint32_t{static_cast<unsigned char>(px[i])} << 16 |
                            std::uint32_t{static_cast<unsigned char>(px[i + 1])} << 8 |
                            static_cast<unsigned char>(px[i + 2]);
    if (r == renk) ++ayni;
  }
  return static_cast<double>(ayni) / static_cast<double>(w * h);
}

// The root window keeps one colour the whole time: no damage ever tells the capture
// that something changed, yet each of three sessions in a row gets that colour (all
// but the pointer drawn into the picture).
TEST(TerminalHostX11, DuraganEkranHerOturumaGelir) {
  if (!destek::program_var("xsetroot")) GTEST_SKIP() << "xsetroot yok";
  destek::Xvfb x("640x480x24");
  ASSERT_TRUE(x.hazir());
  ASSERT_EQ(destek::calistir({"xsetroot", "-solid", "#3366cc"}).durum, 0);
  destek::PelovardEvi host_evi, izleyici_evi;
  // The permanent password stays valid whatever the host does with its temporary one.
  ASSERT_EQ(destek::calistir(host_evi.komut({"host", "--kalici-sifre-belirle", "kalici-sifre-9"})).durum, 0);
  destek::ArkaSurec host(host_evi.komut({"host", "--sunucu-yok", "--sinama", "--pano-kapali", "--port", "0"},
                                        {"DISPLAY=" + x.ad(), "PELOVARD_YEREL_YOK=1"}));
  const auto afis = destek::afis_oku(host);
  ASSERT_TRUE(afis) << "host banner ended early";
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const fs::path cikti = izleyici_evi.dizin / ("oturum" + std::to_string(i) + ".ppm");
    const auto r = destek::calistir(izleyici_evi.komut({"sina", "127.0.0.1:" + std::to_string(afis->port), "--sifre",
                                                        "kalici-sifre-9", "--sunucu-yok", "--cikti", cikti.string()},
                                                       {"PELOVARD_YEREL_YOK=1"}));
    ASSERT_EQ(r.durum, 0) << r.hata;
    EXPECT_GT(renk_payi(cikti, 0x3366CC), 0.99);
  }
}

TEST(TerminalHostX11, XSunucusuGidinceAcikHatayla) {
  destek::Xvfb x;
  ASSERT_TRUE(x.hazir());
  const fs::path ev = destek::gecici_dizin();
  auto komut = [&](std::vector<std::string> args) {
    std::vector<std::string> v{"env",
                               "-u",
                               "XDG_DATA_HOME",
                               "-u",
                               "DBUS_SESSION_BUS_ADDRESS",
                               "-u",
                               "PELOVARD_SUNUCU",
                               "HOME=" + ev.string(),
                               PV_PELOVARD};
    v.insert(v.end(), args.begin(), args.end());
    return v;
  };
  ASSERT_EQ(destek::calistir(komut({"host", "--kalici-sifre-belirle", "kalici-sifre-9"})).durum, 0);
  const auto port = bos_port();
  auto host = std::async(std::launch::async, [&] {
    return destek::calistir(
        komut({"host", "--sunucu-yok", "--sinama", "--pano-kapali", "--port", std::to_string(port)}));
  });
  // However the test ends, the host ends with it: losing its X server ends it, and
  // failing that it is killed by its port, so a failed check never hangs the test.
  struct Bekci {
    std::future<destek::SurecSonucu>& host;
    pid_t x;
    std::uint16_t port;
    ~Bekci() {
      if (!host.valid() || host.wait_for(0s) == std::future_status::ready) return;
      ::kill(x, SIGKILL);
      if (host.wait_for(30s) == std::future_status::ready) return;
      const std::string komut = "pkill -KILL -f -- '--port " + std::to_string(port) + "$'";
      (void)std::system(komut.c_str());
    }
  } bekci{host, x.pid(), port};
  bool resim = false;
  for (int deneme = 0; deneme < 20 && !resim; ++deneme) {
    destek::Izleyici v(boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port),
                       "kalici-sifre-9");
    resim = v.bekle([](const auto&) { return true; }, 5s);
    if (resim) {
      ::kill(x.pid(), SIGKILL);
      ASSERT_EQ(host.wait_for(30s), std::future_status::ready) << "the host did not end";
    } else {
      std::this_thread::sleep_for(250ms);  // the host may still be starting
    }
  }
  ASSERT_TRUE(resim);
  const auto r = host.get();
  EXPECT_EQ(r.durum, 1);
  EXPECT_NE(r.hata.find("Hata: X sunucusuyla bağlantı koptu ("), std::string::npos) << r.hata;
  EXPECT_NE(r.cikti.find("Bağlandı: "), std::string::npos) << r.cikti;
  std::error_code e;
  fs::remove_all(ev, e);
}

}  // namespace
