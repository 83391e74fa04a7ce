// The terminal host on a real (virtual) X display whose server goes away during a
// session: the host ends with a clear error line, never with Xlib's silent exit.
#include <csignal>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include "destek/oturum_cifti.hpp"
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

TEST(TerminalHostX11, XSunucusuGidinceAcikHatayla) {
  destek::Xvfb x;
  ASSERT_TRUE(x.hazir());
  const fs::path ev = destek::gecici_dizin();
  auto komut = [&](std::vector<std::string> args) {
    std::vector<std::string> v{"env", "-u", "XDG_DATA_HOME", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "PELOVARD_SUNUCU",
                               "HOME=" + ev.string(), PV_PELOVARD};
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
