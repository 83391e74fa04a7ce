// `pelovard host` as a process of its own (its own HOME and port): the banner line by
// line, a viewer by address with its events and the test-mode input lines, a second
// viewer refused as busy, the permanent-password options, a host without a display,
// registration with the rendezvous double and a viewer through its relay, the status
// line following the registration, a port already in use, and Ctrl-C or TERM ending
// the session before the host; and the encoder bench.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/asio/this_coro.hpp>

#include "cekirdek/kimlik.hpp"
#include "cekirdek/sinyal.hpp"
#include "ciftler/sunucu_ciftleri.hpp"
#include "destek/ag_alani.hpp"
#include "destek/arka_surec.hpp"
#include "destek/oturum_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/udp.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace asio = boost::asio;
using cekirdek::kimlik::numara_metni;

using Ev = destek::PelovardEvi;
using destek::afis_oku;

cekirdek::tasima::Adres yerel(std::uint16_t port) {
  return cekirdek::tasima::Adres(asio::ip::make_address("127.0.0.1"), port);
}

TEST(TerminalHost, AfisOlaylarSinamaVeMesgul) {
  Ev ev;
  destek::ArkaSurec host(ev.komut({"host", "--sunucu-yok", "--sentetik", "--sinama", "--port", "0"}));
  const auto afis = afis_oku(host);
  ASSERT_TRUE(afis);
  const auto& s = afis->satirlar;
  ASSERT_EQ(s.size(), 7u) << ::testing::PrintToString(s);
  EXPECT_EQ(s[0], "Pelo Vard 0.1.0");
  EXPECT_TRUE(std::regex_match(s[1], std::regex("  Numara : [1-9][0-9]{2} [0-9]{3} [0-9]{3}"))) << s[1];
  EXPECT_TRUE(std::regex_match(s[2], std::regex("  Şifre  : [a-z2-9]{6}"))) << s[2];
  EXPECT_TRUE(std::regex_match(s[3], std::regex("  Adres  : ([0-9.]+:[0-9]+|ağ bağlantısı yok \\(port [0-9]+\\))")))
      << s[3];
  EXPECT_NE(afis->port, 0);
  EXPECT_TRUE(std::regex_match(s[4], std::regex("  Güvenlik kodu: [0-9A-F]{4}·[0-9A-F]{4}·[0-9A-F]{4}"))) << s[4];
  EXPECT_EQ(s[5], "  Sınama kipi: fare ve klavye uygulanmaz");
  EXPECT_EQ(s[6], "Bağlantı bekleniyor…");

  auto cihaz = std::make_shared<const cekirdek::kimlik::Kimlik>(cekirdek::kimlik::Kimlik::yeni());
  const auto numara = cekirdek::kimlik::yerel_numara(cihaz->acik());
  {
    destek::Izleyici v(yerel(afis->port), afis->sifre, {}, cihaz);
    ASSERT_TRUE(v.bekle([](const auto&) { return true; }, 20s)) << "no picture";
    EXPECT_EQ(host.satir(), fmt::format("Bağlandı: izleyen ({})", numara_metni(numara)));
    // Pointer moves print nothing; every other event one line, in order.
    ASSERT_TRUE(v.girdi.dene(cekirdek::mesaj::Girdi{cekirdek::mesaj::Girdi::FareKonum{10, 20}}));
    ASSERT_TRUE(v.girdi.dene(cekirdek::mesaj::Girdi{cekirdek::mesaj::Girdi::Tus{30, false, true}}));
    ASSERT_TRUE(v.girdi.dene(cekirdek::mesaj::Girdi{cekirdek::mesaj::Girdi::Karakter{U'a'}}));
    EXPECT_EQ(host.satir(), "[sınama] girdi: Tus { scancode: 30, genis: false, basili: true }");
    EXPECT_EQ(host.satir(), "[sınama] girdi: Karakter('a')");

    // While one viewer is connected, the next is refused as busy.
    destek::Izleyici ikinci(yerel(afis->port), afis->sifre);
    const auto r = ikinci.sonuc();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mesaj, cekirdek::oturum::el_metni::mesgul);

    v.goruntu.reset();
    (void)v.sonuc();
  }
  // Lines after the busy refusal may include a new password when the settings renew it.
  std::optional<std::string> satir;
  while ((satir = host.satir(10s)) && satir->starts_with("Yeni şifre: ")) {
  }
  EXPECT_EQ(satir, "Bağlantı bitti");
}

TEST(TerminalHost, KaliciSifreSecenekleri) {
  Ev ev;
  auto kisa = destek::calistir(ev.komut({"host", "--kalici-sifre-belirle", "kisa"}));
  EXPECT_EQ(kisa.durum, 1);
  EXPECT_EQ(kisa.hata, "Hata: Kalıcı şifre en az 8 karakter olmalı\n");
  auto iyi = destek::calistir(ev.komut({"host", "--kalici-sifre-belirle", "uzun-sifre-1", "--kalici-sifre-sil"}));
  EXPECT_EQ(iyi.durum, 0);
  EXPECT_EQ(iyi.cikti, "Kalıcı şifre kaydedildi\n");
  {
    destek::ArkaSurec host(ev.komut({"host", "--sunucu-yok", "--sentetik", "--sinama", "--port", "0"}));
    const auto afis = afis_oku(host);
    ASSERT_TRUE(afis);
    EXPECT_EQ(afis->satirlar.at(3), "  Kalıcı şifre tanımlı (gözetimsiz erişim açık)");
  }
  auto sil = destek::calistir(ev.komut({"host", "--kalici-sifre-sil"}));
  EXPECT_EQ(sil.durum, 0);
  EXPECT_EQ(sil.cikti, "Kalıcı şifre silindi\n");
}

// Without a display the host says so, not that a permission is missing.
TEST(TerminalHost, EkranYoksaBunuSoyler) {
  Ev ev;
  auto r = destek::calistir(ev.komut({"host", "--sunucu-yok", "--port", "0"}, {"DISPLAY="}));
  EXPECT_EQ(r.durum, 1);
  EXPECT_TRUE(r.hata.starts_with("Hata: X ekranı açılamadı: DISPLAY tanımlı değil")) << r.hata;
  EXPECT_EQ(r.hata.find("izni"), std::string::npos);
  EXPECT_EQ(r.cikti, "");
  auto r2 = destek::calistir(ev.komut({"host", "--sunucu-yok", "--port", "0"}, {"DISPLAY=:987"}));
  EXPECT_EQ(r2.durum, 1);
  EXPECT_TRUE(r2.hata.starts_with("Hata: X ekranı açılamadı: :987")) << r2.hata;
}

TEST(KodlayiciSina, IkiSaniyeOzetVeBasari) {
  Ev ev;
  auto r = destek::calistir(ev.komut({"kodlayici-sina", "--sure", "2"}));
  EXPECT_EQ(r.durum, 0) << r.hata;
  EXPECT_TRUE(std::regex_search(r.cikti, std::regex("^Kodlayıcı: OpenH264 · 1920x1080\n"))) << r.cikti;
  EXPECT_TRUE(std::regex_search(
      r.cikti, std::regex("\n[1-9][0-9]* kare \\([0-9.]+/sn\\) · kodlama ort\\. [0-9.]+ ms · ort\\. [0-9.]+ KB/kare · "
                          "[0-9]+ kbit/sn · anahtar [1-9][0-9]* · çözülen [1-9][0-9]*\n$")))
      << r.cikti;
  auto sifir = destek::calistir(ev.komut({"kodlayici-sina", "--sure", "0"}));
  EXPECT_EQ(sifir.durum, 1);
  EXPECT_EQ(sifir.hata, "Hata: OpenH264 kareleri çözemedi (0/0)\n");
  EXPECT_TRUE(sifir.cikti.starts_with("Kodlayıcı: OpenH264 · \n0 kare")) << sifir.cikti;
  auto ekran = destek::calistir(ev.komut({"kodlayici-sina", "--sure", "0", "--ekran", "2"}));
  EXPECT_EQ(ekran.hata, "Hata: böyle bir ekran yok\n");
}

// A rendezvous server that nobody runs: the status line says so (and keeps saying the
// same between the retries) instead of standing at "connecting".
TEST(TerminalHost, UlasilamayanSunucuDurumSatirinda) {
  const auto port = destek::UdpUc({asio::ip::make_address("127.0.0.1"), 0}).adres().port();
  Ev ev;
  destek::ArkaSurec host(
      ev.komut({"host", "--sunucu", fmt::format("127.0.0.1:{}", port), "--sentetik", "--sinama", "--port", "0"}));
  const auto afis = afis_oku(host);
  ASSERT_TRUE(afis);
  EXPECT_EQ(afis->satirlar.at(6), "  İnternet: Sunucuya bağlanılıyor…");
  EXPECT_EQ(host.satir(20s),
            "İnternet: İnternet bağlantısı yok (karşı tarafta bu portu dinleyen yok)");
}

// A port another program holds: the host names it and says what to do.
TEST(TerminalHost, KullanilanPortuAdlandirir) {
  destek::UdpUc tutan({asio::ip::address_v4::any(), 0});
  const auto port = tutan.adres().port();
  Ev ev;
  const auto r =
      destek::calistir(ev.komut({"host", "--sunucu-yok", "--sentetik", "--sinama", "--port", std::to_string(port)}));
  EXPECT_EQ(r.durum, 1);
  EXPECT_EQ(r.hata, fmt::format("Hata: UDP {} portu kullanımda: bu bilgisayarda başka bir Pelo Vard host'u "
                                "çalışıyor olabilir; onu kapatın ya da --port ile başka bir port seçin\n",
                                port));
}

// Ctrl-C or a TERM: the running session ends first with its close (the viewer hears
// it from the host, not from the network or its idle time-out), then the host says it
// stopped and exits 0. Without a viewer only the last line comes.
TEST(TerminalHost, SinyalleOturumuKapatipDurur) {
  struct Durum {
    int sinyal;
    bool izleyici;
    const char* son;
  };
  for (const auto& d :
       {Durum{SIGINT, true, "Host durduruldu (Ctrl-C)"}, Durum{SIGTERM, true, "Host durduruldu (SIGTERM)"},
        Durum{SIGINT, false, "Host durduruldu (Ctrl-C)"}}) {
    SCOPED_TRACE(d.son);
    Ev ev;
    destek::ArkaSurec host(ev.komut({"host", "--sunucu-yok", "--sentetik", "--sinama", "--port", "0"}));
    const auto afis = afis_oku(host);
    ASSERT_TRUE(afis);
    std::optional<destek::Izleyici> v;
    if (d.izleyici) {
      v.emplace(yerel(afis->port), afis->sifre);
      ASSERT_TRUE(v->bekle([](const auto&) { return true; }, 20s)) << "no picture";
      const auto s = host.satir();
      ASSERT_TRUE(s && s->starts_with("Bağlandı: ")) << s.value_or("(nothing)");
    }
    ::kill(host.pid(), d.sinyal);
    // The line of a password renewed after the session may come first.
    const auto satir = [&host] {
      auto s = host.satir();
      return s && s->starts_with("Yeni şifre: ") ? host.satir() : s;
    };
    if (d.izleyici) {
      EXPECT_EQ(satir(), "Bağlantı bitti");
    }
    EXPECT_EQ(satir(), d.son);
    EXPECT_EQ(host.bitis(10s), 0);
    if (v) {
      v->goruntu.reset();
      const auto r = v->sonuc();
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().mesaj, "bağlantı kapandı");  // code 2 "oturum", not a dead peer
    }
  }
}

// Registration with the double: the number is stored, and a viewer that looks it up
// meets the host at the relay (punching turned off on both sides).
TEST(TerminalHost, SunucuyaKayitVeAktariciUzerindenIzleyici) {
  auto ciftler_ = ciftler::sunucu_ciftleri_ac(314159265);
  ASSERT_TRUE(ciftler_) << ciftler_.error().mesaj;
  auto& aktarici = ciftler_->aktarici;
  auto& sunucu = ciftler_->sinyal;
  const auto sunucu_metni = ciftler_->adres();

  Ev ev;
  destek::ArkaSurec host(
      ev.komut({"host", "--sunucu", sunucu_metni, "--sentetik", "--sinama", "--port", "0"}, {"PELOVARD_DELIK_YOK=1"}));
  const auto afis = afis_oku(host);
  ASSERT_TRUE(afis);
  EXPECT_EQ(afis->satirlar.at(6), "  İnternet: Sunucuya bağlanılıyor…");
  // The assigned number reaches the number file.
  std::string dosya;
  for (int i = 0; i < 200 && dosya != "314159265"; ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream f(ev.veri() / "numara.txt");
    dosya.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(dosya, "314159265");

  auto cihaz = std::make_shared<const cekirdek::kimlik::Kimlik>(cekirdek::kimlik::Kimlik::yeni());
  const auto sunucu_adresi = sunucu->adres();
  destek::Izleyici v(aktarici->adres(), afis->sifre, {}, cihaz,
                     [sunucu_adresi](cekirdek::oturum::BaglanGirdileri& g) -> asio::awaitable<cekirdek::Sonuc<void>> {
                       auto b = co_await cekirdek::sinyal::bul(sunucu_adresi, 314159265);
                       if (!b) co_return cekirdek::hata(b.error());
                       const cekirdek::sinyal::Adres aktarici_adresi(sunucu_adresi.address(), b->aktarici);
                       auto d = co_await cekirdek::sinyal::aktarici_ve_delik(
                           aktarici_adresi, b->belirtec, cekirdek::sinyal::Rol::goruntuleyici, true);
                       if (!d) co_return cekirdek::hata(d.error());
                       asio::ip::udp::socket s(co_await asio::this_coro::executor, asio::ip::udp::v4(),
                                               d->soket.birak());
                       auto uc = co_await cekirdek::tasima::soketten_uc(std::move(s), false);
                       if (!uc) co_return cekirdek::hata(uc.error());
                       g.secenek.uc = std::move(*uc);
                       g.adres = aktarici_adresi;
                       co_return cekirdek::Sonuc<void>{};
                     });
  ASSERT_TRUE(v.bekle([](const auto&) { return true; }, 30s)) << "no picture through the relay";
  // The status line follows the registration.
  EXPECT_EQ(host.satir(), "İnternet: İnternetten bağlanılabilir");
  EXPECT_EQ(host.satir(),
            fmt::format("Bağlandı: izleyen ({})", numara_metni(cekirdek::kimlik::yerel_numara(cihaz->acik()))));
  v.goruntu.reset();
  (void)v.sonuc();
  EXPECT_GE(sunucu->say("kayitli"), 1u);
  EXPECT_EQ(sunucu->say("gelen"), 1u);
}

// The banner's address where the routing table names none: on a network without a way
// out the interface's own address, on no network at all a sentence (never "?").
TEST(TerminalHost, AdresSatiriYolsuzVeAgsiz) {
  destek::AgAlanlari ag;
  if (!ag.ekle("a") || !ag.ekle("b")) GTEST_SKIP() << "ağ alanı kurulamadı: " << ag.hata();
  ASSERT_TRUE(ag.bagla("a", "ab", "10.83.0.1/24", "b", "ba", "10.83.0.2/24")) << ag.hata();
  ASSERT_TRUE(ag.ekle("c")) << ag.hata();  // loopback only
  for (const auto& [alan, beklenen] : {std::pair{std::string("a"), std::string("  Adres  : 10.83.0.1:")},
                                       std::pair{std::string("c"), std::string("  Adres  : ağ bağlantısı yok (port ")}}) {
    Ev ev;
    auto host = ag.icinde(alan, [&] {
                    return std::make_unique<destek::ArkaSurec>(
                        ev.komut({"host", "--sunucu-yok", "--sentetik", "--sinama", "--port", "0"}));
                  }).get();
    const auto afis = afis_oku(*host);
    ASSERT_TRUE(afis) << alan;
    EXPECT_TRUE(afis->satirlar.at(3).starts_with(beklenen)) << afis->satirlar.at(3);
    EXPECT_NE(afis->port, 0) << alan;
  }
}

// In network namespaces: the host process behind one router link, the viewer behind
// another, the double and its relay on the router. With forwarding the two sides punch
// a direct path; without it the relay carries the session.
class Delik : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    bool kuruldu = false;
    const bool tamam = ag.iki_yan("10.81", kuruldu);
    if (!kuruldu) GTEST_SKIP() << "ağ alanı kurulamadı: " << ag.hata();
    ASSERT_TRUE(tamam) << ag.hata();
  }
  destek::AgAlanlari ag;
};

TEST_P(Delik, IzleyiciSunucuUzerindenHostaUlasir) {
  const bool dogrudan = GetParam();
  ASSERT_TRUE(ag.yonlendir("r", dogrudan));
  const cekirdek::sinyal::Adres genel(asio::ip::make_address("10.81.0.1"), 0);
  auto ciftler_ = ag.icinde("r", [genel] { return ciftler::sunucu_ciftleri_ac(161803398, genel); }).get();
  ASSERT_TRUE(ciftler_) << ciftler_.error().mesaj;
  const auto sunucu_adresi = ciftler_->sinyal->adres();
  Ev ev;
  auto host = ag.icinde("h", [&] {
                  return std::make_unique<destek::ArkaSurec>(
                      ev.komut({"host", "--sunucu", fmt::format("10.81.0.1:{}", sunucu_adresi.port()), "--sentetik",
                                "--sinama", "--port", "0"}));
                }).get();
  const auto afis = afis_oku(*host);
  ASSERT_TRUE(afis);
  // Registered once the number file holds the assigned number.
  std::string dosya;
  for (int i = 0; i < 300 && dosya != "161803398"; ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream f(ev.veri() / "numara.txt");
    dosya.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(dosya, "161803398");

  auto karsi = std::make_shared<std::atomic<bool>>(false);
  auto v =
      ag.icinde("v", [&] {
          return std::make_unique<destek::Izleyici>(
              sunucu_adresi, afis->sifre, cekirdek::oturum::BaglanSecenek{}, nullptr,
              [sunucu_adresi, karsi](cekirdek::oturum::BaglanGirdileri& g) -> asio::awaitable<cekirdek::Sonuc<void>> {
                auto b = co_await cekirdek::sinyal::bul(sunucu_adresi, 161803398);
                if (!b) co_return cekirdek::hata(b.error());
                const cekirdek::sinyal::Adres aktarici(sunucu_adresi.address(), b->aktarici);
                auto d = co_await cekirdek::sinyal::aktarici_ve_delik(aktarici, b->belirtec,
                                                                      cekirdek::sinyal::Rol::goruntuleyici, false);
                if (!d) co_return cekirdek::hata(d.error());
                karsi->store(d->karsi.has_value());
                g.adres = d->karsi.value_or(aktarici);
                asio::ip::udp::socket s(co_await asio::this_coro::executor, asio::ip::udp::v4(), d->soket.birak());
                auto uc = co_await cekirdek::tasima::soketten_uc(std::move(s), false);
                if (!uc) co_return cekirdek::hata(uc.error());
                g.secenek.uc = std::move(*uc);
                co_return cekirdek::Sonuc<void>{};
              });
        }).get();
  ASSERT_TRUE(v->bekle([](const auto&) { return true; }, 30s)) << "no picture";
  EXPECT_EQ(karsi->load(), dogrudan);
  EXPECT_EQ(host->satir(), "İnternet: İnternetten bağlanılabilir");
  const auto satir = host->satir();
  ASSERT_TRUE(satir);
  EXPECT_TRUE(satir->starts_with("Bağlandı: izleyen (")) << *satir;
  v->goruntu.reset();
  (void)v->sonuc();
  v.reset();
  host.reset();
}

INSTANTIATE_TEST_SUITE_P(Yollar, Delik, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Dogrudan" : "AktariciUzerinden"; });

}  // namespace
