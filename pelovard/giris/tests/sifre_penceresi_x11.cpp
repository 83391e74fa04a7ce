// The main window of a signed-in user (drawn by the headless harness, in this process)
// connects through real viewer children on a private Xvfb, the target typed into the
// connect box and Enter pressed, as a person does:
// - a number whose owner allows account access, but not to this user: the child without
//   a password is refused there, the window asks for the password, and the password
//   typed into that dialog reaches the computer;
// - a number the service gives no ticket for: the child tries nothing without a
//   password and the window asks for one;
// - an address, to a host whose own password is empty: no child starts without a
//   password, the dialog comes first and the host admits nobody.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <chrono>
#include <thread>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/durum/cocuk.hpp"
#include "arayuz/gorunumler/gorunumler.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/sayfalar/ust.hpp"
#include "ciftler/sunucu_ciftleri.hpp"
#include "destek/goruntuleyici_x11.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/oturum_cifti.hpp"
#include "destek/terminal_host.hpp"
#include "destek/xvfb.hpp"
#include "hesap/hesap.hpp"

namespace {

using namespace destek;
using namespace pelovard::arayuz;

constexpr std::uint32_t numara = 314'159'265;

// A host on loopback whose temporary password is empty (as a hostile one may keep it).
struct BosSifreliHost {
  asenkron::Calisma calisma{2};
  asenkron::Alici<HostOlayi> olaylar;
  std::shared_ptr<HostSunucusu> sunucu;
  tasima::Uc uc;

  BosSifreliHost() {
    auto [og, oa] = asenkron::sinirsiz_kanal<HostOlayi>();
    olaylar = std::move(oa);
    HostAyari ayar;
    ayar.ad = "bos";
    ayar.kimlik = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
    ayar.olaylar = std::move(og);
    ayar.gecici_sifre->yaz("");
    sunucu = HostSunucusu::yeni(std::move(ayar), std::make_unique<DonanKaynak>(std::make_shared<DonanKaynak::Durum>()),
                                std::make_unique<KayitGirdi>(std::make_shared<GirdiKaydi>()), HostSureleri{});
    calisma.calistir([](BosSifreliHost& h) -> asio::awaitable<void> {
      auto ay = tasima::sunucu_ayari(sabitler::alpn_oturum);
      auto r = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ay));
      if (!r) throw std::runtime_error(r.error().mesaj);
      h.uc = std::move(*r);
      asenkron::baslat(co_await asio::this_coro::executor, HostSunucusu::dinle(h.sunucu, h.uc));
    }(*this));
  }
  ~BosSifreliHost() {
    uc.kapat();
    calisma.durdur();
  }
  std::string adres() const { return fmt::format("127.0.0.1:{}", uc.yerel_adres().port()); }
};

}  // namespace

TEST(SifrePenceresiX11, HesapReddindeVeSifresizHedefteSifreSorulur) {
  for (const char* p : {"Xvfb", "xdotool"})
    if (!program_var(p)) GTEST_SKIP() << p << " yok";
  Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());

  // This computer: a private home, the doubles of the services, the children's display.
  GeciciVeri ev;
  auto ciftler_ = ciftler::sunucu_ciftleri_ac(numara);
  ASSERT_TRUE(ciftler_) << ciftler_.error().mesaj;
  HesapCifti cift({"--kullanici", "a@b.c:pw"});
  Ortam o;
  cift.ortama_koy(o);
  o.koy("PELOVARD_SUNUCU", ciftler_->adres())
      .koy("PELOVARD_YEREL_YOK", "1")
      .koy("DISPLAY", x.ad())
      .koy("SDL_VIDEODRIVER", "x11");
  const auto giris = destek::calistir({PV_PELOVARD, "giris", "a@b.c"}, "pw\n");
  ASSERT_EQ(giris.durum, 0) << giris.hata;

  // The other computer: its owner allows account access, but this user's is refused.
  TerminalHost host;
  ASSERT_NO_FATAL_FAILURE(host.baslat({"--sunucu", ciftler_->adres()}));
  bool kayitli = false;
  for (int i = 0; i < 300 && !kayitli; ++i) {
    for (const auto& ol : ciftler_->sinyal->olaylar()) kayitli |= ol.value("olay", "") == "kayitli";
    if (!kayitli) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(kayitli) << "the host did not register";

  Basliksiz h;
  std::vector<std::string> cocuklar;  // each child: its target, with or without a password
  Dis dis;
  dis.tara = [](Postaci, std::optional<std::uint32_t>) {};
  dis.pano = [](const std::string&) {};
  dis.izinler = [] { return gorunumler::Izinler{}; };
  dis.goruntuleyici = [&](std::uint64_t id, const std::string& hedef, const std::string& sifre, Postaci p) {
    cocuklar.push_back(hedef + (sifre.empty() ? " (şifresiz)" : " (şifreli)"));
    return eylem::cocuk_baslat(PV_PELOVARD, id, hedef, sifre, std::move(p));
  };
  Arayuz a(h.kit(), ev.veri(), std::move(dis));
  a.hesap = pelovard::hesap::oku();  // as start-up reads it
  ASSERT_TRUE(a.hesap && a.hesap->belge.kullanici);

  const auto kare = [&] { return h.kare([&](Kit& k) { a.ui(k); }); };
  const auto bekle = [&](auto kosul) {
    const auto son = std::chrono::steady_clock::now() + 60s;
    while (!kosul() && std::chrono::steady_clock::now() < son) {
      kare();
      std::this_thread::sleep_for(10ms);
    }
    return kosul();
  };
  // The target typed into the connect box, then Enter.
  const auto yaz_ve_baglan = [&](const std::string& hedef) {
    kare();
    h.tikla({400, ust::bar_boyu + 40 + 40 + 14 + 26}, [&](Kit& k) { a.ui(k); });
    h.yazi(hedef);
    kare();
    ASSERT_EQ(a.hedef, hedef);
    h.tus(GLFW_KEY_ENTER);
    kare();
    kare();
  };
  const auto sifre_penceresi = [&]() -> const pencereler::SifreliBaglan* {
    return a.pencere ? std::get_if<pencereler::SifreliBaglan>(&*a.pencere) : nullptr;
  };

  // 1. The number: a child without a password, the account refused there, the dialog.
  ASSERT_NO_FATAL_FAILURE(yaz_ve_baglan("314 159 265"));
  EXPECT_EQ(cocuklar, std::vector<std::string>{"314 159 265 (şifresiz)"});
  ASSERT_TRUE(bekle([&] { return a.oturumlar.empty(); })) << "the child did not end";
  ASSERT_TRUE(sifre_penceresi());
  EXPECT_EQ(sifre_penceresi()->hedef, "314 159 265");
  EXPECT_FALSE(a.bildirimler.hata) << *a.bildirimler.hata;
  EXPECT_TRUE(cift.istek("/api/vard/bilet"));

  // The password typed into the dialog (it holds the focus), then Enter: it connects.
  for (int i = 0; i < 3; ++i) kare();
  h.yazi(host.sifre);
  kare();
  ASSERT_TRUE(sifre_penceresi());
  ASSERT_EQ(sifre_penceresi()->sifre, host.sifre);
  h.tus(GLFW_KEY_ENTER);
  kare();
  ASSERT_EQ(cocuklar.size(), 2u);
  EXPECT_EQ(cocuklar[1], "314 159 265 (şifreli)");
  ASSERT_TRUE(bekle([&] { return !a.son_baglantilar.empty() || a.oturumlar.empty(); }));
  ASSERT_EQ(a.son_baglantilar.size(), 1u) << a.bildirimler.hata.value_or("");
  EXPECT_EQ(a.son_baglantilar[0].numara, numara);
  EXPECT_EQ(a.son_baglantilar[0].ad, "uzak");
  const auto id = pencere_bul("Pelo Vard");
  ASSERT_TRUE(id);
  ASSERT_NO_FATAL_FAILURE(kapat_iste(x.ad(), std::stoul(*id)));
  ASSERT_TRUE(bekle([&] { return a.oturumlar.empty(); }));
  EXPECT_FALSE(a.bildirimler.hata) << *a.bildirimler.hata;
  EXPECT_FALSE(a.pencere);

  // 2. The service gives no ticket: the child tries nothing, the dialog again.
  cift.ayarla({{"yol", "/api/vard/bilet"}, {"durum", 403}, {"govde", R"({"message":"yok"})"}});
  ASSERT_NO_FATAL_FAILURE(yaz_ve_baglan("314159265"));
  ASSERT_EQ(cocuklar.size(), 3u);
  EXPECT_EQ(cocuklar[2], "314159265 (şifresiz)");
  ASSERT_TRUE(bekle([&] { return a.oturumlar.empty(); })) << "the child did not end";
  ASSERT_TRUE(sifre_penceresi());
  EXPECT_EQ(sifre_penceresi()->hedef, "314159265");
  EXPECT_FALSE(a.bildirimler.hata) << *a.bildirimler.hata;
  EXPECT_EQ(a.son_baglantilar.size(), 1u);
  a.pencere.reset();

  // 3. An address, to a host whose password is empty: the dialog first, no child, and
  // the host sees no one.
  BosSifreliHost bos;
  ASSERT_NO_FATAL_FAILURE(yaz_ve_baglan(bos.adres()));
  ASSERT_TRUE(sifre_penceresi());
  EXPECT_EQ(sifre_penceresi()->hedef, bos.adres());
  EXPECT_EQ(cocuklar.size(), 3u);
  EXPECT_TRUE(a.oturumlar.empty());
  EXPECT_FALSE(bos.sunucu->mesgul());
  EXPECT_FALSE(bos.olaylar.dene_al());
}
