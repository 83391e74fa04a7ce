// The main window's local-network scan on a small network of its own: the window (with
// its in-process host) in one namespace, two terminal hosts in two others, all three on
// one bridge. The window lists the two others sorted by name and leaves itself out,
// although its own host answers the same broadcast.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "cekirdek/kesif.hpp"
#include "cekirdek/sabitler.hpp"
#include "destek/ag_alani.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/surec.hpp"
#include "destek/terminal_host.hpp"

using namespace pelovard::arayuz;
using namespace std::chrono_literals;

namespace {

struct Sonuc {
  std::optional<std::uint32_t> numara;
  std::vector<cekirdek::kesif::Bulunan> pencere;  // what the window listed
  std::vector<cekirdek::kesif::Bulunan> ham;      // a plain scan beside it
};

}  // namespace

TEST(YerelAgTaramasi, SiraliVeKendisiz) {
  destek::AgAlanlari ag;
  if (!ag.ekle("w") || !ag.ekle("a") || !ag.ekle("b")) GTEST_SKIP() << "ağ alanı kurulamadı: " << ag.hata();
  ASSERT_TRUE(ag.icinde_ip("w", {"link", "add", "br0", "type", "bridge"})) << ag.hata();
  ASSERT_TRUE(ag.icinde_ip("w", {"addr", "add", "10.78.0.1/24", "dev", "br0"})) << ag.hata();
  ASSERT_TRUE(ag.icinde_ip("w", {"link", "set", "br0", "up"})) << ag.hata();
  ASSERT_TRUE(ag.icinde_ip("w", {"route", "add", "default", "dev", "br0"})) << ag.hata();
  for (const auto& [kisa, son] : {std::pair{std::string("a"), 2}, std::pair{std::string("b"), 3}}) {
    const std::string uc = "w" + kisa, karsi = kisa + "w";
    ASSERT_TRUE(ag.icinde_ip("w", {"link", "add", uc, "type", "veth", "peer", "name", karsi, "netns", ag.ad(kisa)}))
        << ag.hata();
    ASSERT_TRUE(ag.icinde_ip("w", {"link", "set", uc, "master", "br0"})) << ag.hata();
    ASSERT_TRUE(ag.icinde_ip("w", {"link", "set", uc, "up"})) << ag.hata();
    ASSERT_TRUE(ag.icinde_ip(kisa, {"addr", "add", "10.78.0." + std::to_string(son) + "/24", "dev", karsi}))
        << ag.hata();
    ASSERT_TRUE(ag.icinde_ip(kisa, {"link", "set", karsi, "up"})) << ag.hata();
    ASSERT_TRUE(ag.icinde_ip(kisa, {"route", "add", "default", "dev", karsi})) << ag.hata();
  }
  // Started in the order opposite to their names.
  destek::TerminalHost zeytin, ayva;
  zeytin.ad = "zeytin";
  ayva.ad = "ayva";
  ASSERT_NO_FATAL_FAILURE(zeytin.baslat({"--sunucu-yok"}, {"ip", "netns", "exec", ag.ad("a")}));
  ASSERT_NO_FATAL_FAILURE(ayva.baslat({"--sunucu-yok"}, {"ip", "netns", "exec", ag.ad("b")}));

  destek::GeciciVeri ev;
  destek::Ortam o;
  // This test is about the local network; the account service is a closed port.
  o.koy("PELOVARD_YEREL_YOK", std::nullopt).koy("PELOVARD_API", "http://127.0.0.1:9");
  o.koy("COMPUTERNAME", "pencere");
  const auto s =
      ag.icinde("w", [] {
          Sonuc c;
          Basliksiz h;
          Baslangic b;
          b.secenek.port = 0;
          b.secenek.sentetik = true;
          b.secenek.sinama = true;
          b.secenek.pano = false;
          b.secenek.arayuz = true;
          auto a = Arayuz::yeni(h.kit(), b);
          if (!a) throw std::runtime_error(a.error().mesaj);
          c.numara = (*a)->numara;
          // The start-up scan; the hosts may have come up after it began: scan again then.
          for (int tur = 0; tur < 4; ++tur) {
            const auto son = std::chrono::steady_clock::now() + 20s;
            while ((*a)->taraniyor && std::chrono::steady_clock::now() < son) {
              (*a)->mesajlari_al(h.kit());
              std::this_thread::sleep_for(20ms);
            }
            if ((*a)->yerel_ag.size() >= 2) break;
            (*a)->eylemler.push_back(Eylem::YenidenTara{});
            (*a)->eylemleri_isle(h.kit());
          }
          c.pencere = (*a)->yerel_ag;
          // The window's own host answers the broadcast too.
          const cekirdek::kesif::Adres yayin(boost::asio::ip::address_v4::broadcast(), cekirdek::sabitler::kesif_portu);
          if (auto r = destek::bekle(cekirdek::kesif::tara_hedefe(yayin, 1500ms))) c.ham = std::move(*r);
          return c;
        }).get();

  ASSERT_TRUE(s.numara);
  std::vector<std::string> adlar;
  for (const auto& b : s.pencere) {
    EXPECT_NE(b.numara, *s.numara);
    adlar.push_back(b.ad + "@" + b.adres.address().to_string());
  }
  EXPECT_EQ(adlar, (std::vector<std::string>{"ayva@10.78.0.3", "zeytin@10.78.0.2"}));
  ASSERT_EQ(s.pencere.size(), 2u);
  EXPECT_EQ(s.pencere[0].adres.port(), ayva.port);
  EXPECT_EQ(s.pencere[1].adres.port(), zeytin.port);
  EXPECT_TRUE(std::ranges::any_of(s.ham, [&](const auto& b) { return b.numara == *s.numara && b.ad == "pencere"; }))
      << "the window's own host did not answer: the test shows nothing";
}
