// A host and a viewer in two network namespaces meet through the relay double,
// which sits in a third namespace between them like a public server. With
// forwarding on in the middle, the two can reach each other and punch a direct
// path; with it off, only the relay reaches both and carries the traffic.
#include <cstdlib>

#include <gtest/gtest.h>

#include "cekirdek/sinyal.hpp"
#include "ciftler/aktarici_cifti.hpp"
#include "destek/ag_alani.hpp"
#include "destek/surec.hpp"
#include "destek/udp.hpp"

namespace {

using namespace cekirdek::sinyal;
using boost::asio::ip::make_address;
using destek::UdpUc;

constexpr std::uint64_t belirtec = 0x1122334455667788;
const auto host_ip = make_address("10.78.1.2");
const auto goruntuleyici_ip = make_address("10.78.2.2");

class Bulusma : public ::testing::Test {
 protected:
  void SetUp() override {
    bool kuruldu = false;
    const bool tamam = ag.iki_yan("10.78", kuruldu);
    if (!kuruldu) GTEST_SKIP() << "ağ alanı kurulamadı: " << ag.hata();
    ASSERT_TRUE(tamam) << ag.hata();
  }

  void aktarici_ac(bool pvka_yok = false) {
    ciftler::AktariciAyari ayar;
    ayar.adres = Adres(make_address("10.78.0.1"), 0);
    ayar.pvka_yok = pvka_yok;
    auto a = ag.icinde("r", [ayar] { return ciftler::Aktarici::ac(ayar); }).get();
    ASSERT_TRUE(a) << a.error().mesaj;
    aktarici = std::move(*a);
  }

  struct Sonuclar {
    cekirdek::Sonuc<DelikSonucu> host, goruntuleyici;
  };

  // Both sides run the meeting at once, each in its own namespace. `ortam` reads the
  // environment the way the application does.
  Sonuclar bulus(bool ortam = false) {
    auto calis = [this, ortam](Rol rol) {
      const Adres a = aktarici->adres();
      return [a, rol, ortam] {
        return destek::bekle(ortam ? aktarici_ve_delik(a, belirtec, rol) : aktarici_ve_delik(a, belirtec, rol, false));
      };
    };
    auto h = ag.icinde("h", calis(Rol::host));
    auto v = ag.icinde("v", calis(Rol::goruntuleyici));
    return {h.get(), v.get()};
  }

  // The first datagram that is not a leftover of the meeting (acknowledgements,
  // addresses and probes that came after a side had returned).
  static std::optional<destek::UdpAlinan> veri_al(const UdpUc& u) {
    for (;;) {
      auto a = u.al();
      if (!a) return a;
      const std::string_view v(reinterpret_cast<const char*>(a->veri.data()), a->veri.size());
      if (!v.starts_with("PVRK") && !v.starts_with("PVKA") && !v.starts_with("PVDP")) return a;
    }
  }

  // Sends a datagram each way over the sockets the meeting handed back, the viewer
  // to `hedef`, and returns the sender addresses each side saw.
  std::pair<Adres, Adres> gidip_gel(Sonuclar& s, const Adres& hedef) {
    const UdpUc host(s.host->soket.birak()), goruntuleyici(s.goruntuleyici->soket.birak());
    const std::string soru = "görüntüleyiciden merhaba", cevap = "hosttan merhaba";
    goruntuleyici.gonder(soru, hedef);
    const auto gelen = veri_al(host);
    EXPECT_TRUE(gelen);
    if (!gelen) return {};
    EXPECT_EQ(std::string(gelen->veri.begin(), gelen->veri.end()), soru);
    host.gonder(cevap, gelen->kimden);
    const auto donen = veri_al(goruntuleyici);
    EXPECT_TRUE(donen);
    if (!donen) return {};
    EXPECT_EQ(std::string(donen->veri.begin(), donen->veri.end()), cevap);
    return {gelen->kimden, donen->kimden};
  }

  std::size_t aktarilan(std::string_view pvdp_turu = {}) const {
    std::size_t n = 0;
    for (const auto& o : aktarici->olaylar()) {
      if (o.value("olay", "") != "aktarim") continue;
      if (pvdp_turu.empty() ? !o.contains("pvdp") : o.value("pvdp", "") == pvdp_turu) ++n;
    }
    return n;
  }

  destek::AgAlanlari ag;
  std::unique_ptr<ciftler::Aktarici> aktarici;
};

TEST_F(Bulusma, DelikAcilincaDogrudan) {
  ASSERT_TRUE(ag.yonlendir("r", true));
  aktarici_ac();
  auto s = bulus();
  ASSERT_TRUE(s.host) << s.host.error().mesaj;
  ASSERT_TRUE(s.goruntuleyici) << s.goruntuleyici.error().mesaj;
  EXPECT_FALSE(s.host->karsi);
  ASSERT_TRUE(s.goruntuleyici->karsi);
  const auto host_portu = s.host->soket.yerel_adres()->port();
  const auto goruntuleyici_portu = s.goruntuleyici->soket.yerel_adres()->port();
  EXPECT_EQ(*s.goruntuleyici->karsi, Adres(host_ip, host_portu));

  const auto [hostun_gordugu, goruntuleyicinin_gordugu] = gidip_gel(s, *s.goruntuleyici->karsi);
  EXPECT_EQ(hostun_gordugu, Adres(goruntuleyici_ip, goruntuleyici_portu));
  EXPECT_EQ(goruntuleyicinin_gordugu, Adres(host_ip, host_portu));
  EXPECT_EQ(aktarilan(), 0u) << "data went through the relay";
  EXPECT_EQ(aktarici->say("pvka"), 2u);
}

TEST_F(Bulusma, YoklamalarUlasmazsaAktariciUzerinden) {
  ASSERT_TRUE(ag.yonlendir("r", false));
  aktarici_ac();
  auto s = bulus();
  ASSERT_TRUE(s.host) << s.host.error().mesaj;
  ASSERT_TRUE(s.goruntuleyici) << s.goruntuleyici.error().mesaj;
  EXPECT_FALSE(s.host->karsi);
  EXPECT_FALSE(s.goruntuleyici->karsi);
  // The viewer's verdict reached the relay (and through it the host).
  EXPECT_EQ(aktarilan("~"), 3u);

  const auto [hostun_gordugu, goruntuleyicinin_gordugu] = gidip_gel(s, aktarici->adres());
  EXPECT_EQ(hostun_gordugu, aktarici->adres());
  EXPECT_EQ(goruntuleyicinin_gordugu, aktarici->adres());
  EXPECT_EQ(aktarilan(), 2u);
}

TEST_F(Bulusma, DelikYokOrtamDegiskeniAktariciyaYollar) {
  ASSERT_TRUE(ag.yonlendir("r", true));  // a direct path would open
  aktarici_ac();
  ASSERT_EQ(::setenv("PELOVARD_DELIK_YOK", "", 1), 0);
  auto s = bulus(true);
  ::unsetenv("PELOVARD_DELIK_YOK");
  ASSERT_TRUE(s.host) << s.host.error().mesaj;
  ASSERT_TRUE(s.goruntuleyici) << s.goruntuleyici.error().mesaj;
  EXPECT_FALSE(s.host->karsi);
  EXPECT_FALSE(s.goruntuleyici->karsi);
  EXPECT_EQ(aktarilan("~"), 0u) << "no punching, so no verdict";

  const auto [hostun_gordugu, goruntuleyicinin_gordugu] = gidip_gel(s, aktarici->adres());
  EXPECT_EQ(hostun_gordugu, aktarici->adres());
  EXPECT_EQ(goruntuleyicinin_gordugu, aktarici->adres());
}

TEST_F(Bulusma, KarsiAdresVerilmezseAktariciUzerinden) {
  ASSERT_TRUE(ag.yonlendir("r", true));
  aktarici_ac(true);
  auto s = bulus();
  ASSERT_TRUE(s.host) << s.host.error().mesaj;
  ASSERT_TRUE(s.goruntuleyici) << s.goruntuleyici.error().mesaj;
  EXPECT_FALSE(s.host->karsi);
  EXPECT_FALSE(s.goruntuleyici->karsi);
  EXPECT_EQ(aktarici->say("pvka"), 0u);
  EXPECT_EQ(aktarilan("~"), 0u) << "without the other side's address the viewer sends no verdict";

  const auto [hostun_gordugu, goruntuleyicinin_gordugu] = gidip_gel(s, aktarici->adres());
  EXPECT_EQ(hostun_gordugu, aktarici->adres());
  EXPECT_EQ(goruntuleyicinin_gordugu, aktarici->adres());
}

}  // namespace
