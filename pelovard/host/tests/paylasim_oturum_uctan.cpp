// A computer shared with another person, over a real session: the owner shares it at
// the account double, the person's viewer fetches a personal ticket and connects
// without a password, the host checks the ticket against its personal identity and
// asks the double, while the session runs, whether the share still holds.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/host_sunucusu.hpp"
#include "cekirdek/izleyici.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/yakalama.hpp"
#include "destek/anahtar_deposu.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "hesap/bilet.hpp"
#include "hesap/giris.hpp"
#include "hesap/kisisel.hpp"
#include "hesap/paylasim.hpp"
#include "host/geri.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

using namespace pelovard;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace oturum = cekirdek::oturum;
namespace asenkron = cekirdek::asenkron;

namespace {

// This initializer runs while the program's globals are set up, so the key store is chosen before
// a test signs in; SetUp asserts the result and stops a test where the choice failed.
const bool anahtar_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::sabit_anahtar('f'));

// Filled by the host's input applier and counted by the test thread, hence the mutex around
// `olaylar`. It is held through a shared pointer because the applier is handed over to the server
// while the test still needs the record.
struct GirdiKaydi {
  std::mutex m;
  std::vector<cekirdek::mesaj::Girdi> olaylar;
};
class KayitGirdi final : public cekirdek::girdi::GirdiUygulayici {
 public:
  explicit KayitGirdi(std::shared_ptr<GirdiKaydi> k) : k_(std::move(k)) {}
  void uygula(const cekirdek::mesaj::Girdi& g) override {
    std::lock_guard l(k_->m);
    k_->olaylar.push_back(g);
  }
  void ekran(std::optional<cekirdek::yakalama::EkranBilgisi>) override {}
  void ctrl_alt_del() override {}

 private:
  std::shared_ptr<GirdiKaydi> k_;
};

// Sign-in, sharing, the ticket request and the host's own number cell all use this value; a ticket
// fetched for another number would not be for this host.
constexpr std::uint32_t host_numarasi = 567891234;

// The host side on a runtime of its own. Callbacks and the check interval come from the caller's
// settings; the constructor fills in the name, identity, temporary password and number,
// overwriting what the caller put there.
struct Host {
  asenkron::Calisma calisma{2};
  std::shared_ptr<GirdiKaydi> girdi = std::make_shared<GirdiKaydi>();
  std::shared_ptr<oturum::HostSunucusu> sunucu;
  cekirdek::tasima::Uc uc;

  Host(std::shared_ptr<const cekirdek::kimlik::Kimlik> kimlik, oturum::HostAyari ayar) {
    ayar.ad = "paylasilan";
    ayar.kimlik = std::move(kimlik);
    ayar.gecici_sifre->yaz("135790");
    ayar.numara->store(host_numarasi);
    sunucu = oturum::HostSunucusu::yeni(std::move(ayar),
                                        std::make_unique<cekirdek::yakalama::SentetikKaynak>(1, 0, 64, 48),
                                        std::make_unique<KayitGirdi>(girdi));
    // Port 0 lets the system pick a free port, which the tests read back through
    // `uc.yerel_adres()`. The host is passed as an argument, not captured, because a coroutine's
    // frame keeps its parameters but not the lambda's captures.
    calisma.calistir([](Host& h) -> asio::awaitable<void> {
      auto s = cekirdek::tasima::sunucu_ayari(cekirdek::sabitler::alpn_oturum);
      auto u = co_await cekirdek::tasima::sunucu_ucu(
          cekirdek::tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*s));
      h.uc = std::move(*u);
      // Listening starts as a task of its own, so this setup coroutine can finish and the
      // constructor can return. The endpoint has to be in `h.uc` by now, since `dinle` is given
      // that member.
      asenkron::baslat(co_await asio::this_coro::executor, oturum::HostSunucusu::dinle(h.sunucu, h.uc));
    }(*this));
  }
  // The endpoint closes first, then the runtime stops. Both happen in the destructor's body, while
  // the server, the record and the endpoint that running tasks may use still exist.
  ~Host() {
    uc.kapat();
    calisma.durdur();
  }
  std::size_t uygulanan() {
    std::lock_guard k(girdi->m);
    return girdi->olaylar.size();
  }
};

// The viewer side: a session task on its own runtime, with the near ends of its channels kept here
// for the test to read pictures, send input and learn the host's verdict.
struct Izleyici {
  asenkron::Calisma calisma{2};
  std::optional<asenkron::Alici<oturum::GoruntuOlayi>> goruntu;
  asenkron::Gonderici<cekirdek::mesaj::Girdi> girdi;
  asenkron::TekAlici<oturum::KarsiTaraf> karsi;
  asenkron::Gorev<cekirdek::Sonuc<void>> gorev;

  Izleyici(cekirdek::tasima::Adres adres, std::shared_ptr<const cekirdek::kimlik::Kimlik> kimlik,
           oturum::Bilet bilet) {
    // The far ends go into the session and the near ends stay in the members. The input channel's
    // 256 places hold the 40 events of the watching test even if the session takes none of them.
    auto [gg, ga] = asenkron::kanal<oturum::GoruntuOlayi>(2);
    auto [ig, ia] = asenkron::kanal<cekirdek::mesaj::Girdi>(256);
    auto [tg, ta] = asenkron::tek<oturum::KarsiTaraf>();
    goruntu = std::move(ga);
    girdi = std::move(ig);
    karsi = std::move(ta);
    oturum::BaglanSecenek sec;
    sec.bilet = std::move(bilet);
    oturum::BaglanGirdileri g{"", "izleyen", "bilinmiyor", adres, std::move(kimlik), std::move(sec),
                              std::move(gg), std::move(ia), std::move(tg)};
    gorev = asenkron::baslat(calisma.yurutucu(), oturum::baglan_calistir(std::move(g)));
  }
  ~Izleyici() { calisma.durdur(); }
  // Waits at most ten seconds for the host's description; an empty result lets the test fail with
  // a message instead of hanging.
  std::optional<oturum::KarsiTaraf> karsi_al() {
    return calisma.calistir([](Izleyici& v) -> asio::awaitable<std::optional<oturum::KarsiTaraf>> {
      auto k = co_await asenkron::zaman_asimi(10s, v.karsi.al());
      if (!k) co_return std::nullopt;
      co_return *k;
    }(*this));
  }
  // Each successful poll takes one picture event out of the channel. Must not be called after
  // `goruntu.reset()`, because it dereferences the optional.
  bool resim_bekle() {
    const auto son = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < son) {
      if (goruntu->dene_al()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Two layers of result: an empty optional means the session is still running after `sure`,
  // otherwise the inner value tells how it ended. A failure of the task itself is turned into an
  // ordinary session error. With 0s this is a probe for "still running", and the withdrawal test
  // then waits again on the same task.
  std::optional<cekirdek::Sonuc<void>> sonuc(std::chrono::seconds sure) {
    return calisma.calistir([](Izleyici& v, std::chrono::seconds s) -> asio::awaitable<std::optional<cekirdek::Sonuc<void>>> {
      auto r = co_await asenkron::zaman_asimi(s, v.gorev.bekle());
      if (!r) co_return std::nullopt;
      if (!*r) co_return cekirdek::Sonuc<void>(cekirdek::hata(r->error()));
      co_return **r;
    }(*this, sure));
  }
};

// One process plays both people in turn, so order matters: SetUp signs the owner in, `paylas`
// shares and then signs the viewer's person in, and `bilet` comes after that. The host's access to
// the owner's identity goes through `kisisel.json`, not through the account signed in here.
class PaylasimOturum : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(anahtar_kuruldu);
    cift.ortama_koy(ortam);
    // The owner signs in on the host computer and shares it; the host keeps the
    // owner's identity as its personal identity.
    const auto a = hesap::giris("a@b.c", "pw", {host_kimlik->acik(), "Paylaşılan", host_numarasi});
    ASSERT_TRUE(a) << a.error().mesaj;
    const auto sahip = hesap::oku();
    ASSERT_TRUE(sahip && sahip->jeton);
    // Kept now because `paylas` later signs b in on this same account store, while withdrawing the
    // share still needs the owner's token.
    sahip_jetonu = *sahip->jeton;
    destek::yaz(ev.veri() / "kisisel.json",
                nlohmann::json{{"firmaId", "firma-1"}, {"cihaz", kodlama::hex_yaz(host_kimlik->acik())},
                               {"jeton", sahip_jetonu}}
                    .dump());
    // The cache outlives a test within the process. It is emptied after the file is written, so
    // that the host's callbacks read this test's identity, and again in TearDown for the next one.
    hesap::detay::kisisel_onbellek_bosalt();
  }
  void TearDown() override { hesap::detay::kisisel_onbellek_bosalt(); }

  // Shares as the owner, then signs the viewer's person in on this process's account.
  std::string paylas(bool izleme) {
    // Has to run while the owner is still signed in. The checks are EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value; on failure the caller gets an
    // empty id.
    EXPECT_TRUE(hesap::paylasim::paylas(host_kimlik->acik(), host_numarasi, "b@b.c", izleme, false, std::nullopt));
    auto k = hesap::paylasim::kisiler(host_kimlik->acik(), host_numarasi);
    EXPECT_TRUE(k && !k->empty());
    const auto b = hesap::giris("b@b.c", "pw", {izleyici_kimlik->acik(), "Izleyen", 123456789});
    EXPECT_TRUE(b) << b.error().mesaj;
    return k && !k->empty() ? k->back().id : "";
  }
  // Host mode's callbacks on the personal path: the ticket checked against the
  // personal identity, the share asked about with its credentials.
  oturum::HostAyari ayar(std::chrono::milliseconds aralik) {
    oturum::HostAyari a;
    const auto acik = host_kimlik->acik();
    auto numara = std::make_shared<std::atomic<std::uint32_t>>(host_numarasi);
    a.hesap_dogrula = pelovard::host::birlesik_bilet(numara, a.kalici_sifre, acik, nullptr, false);
    a.paylasim_izle = pelovard::host::paylasim_izle(a.kalici_sifre, acik, false);
    // The tests choose this: 60s keeps the repeated check out of a short session, 300ms makes it
    // happen several times within a second.
    a.paylasim_araligi = aralik;
    return a;
  }
  // Asks as the account signed in at that moment, so `paylas` must have run. A failed request is
  // recorded and yields an empty ticket.
  oturum::Bilet bilet() {
    const auto b = hesap::bilet_al(izleyici_kimlik->acik(), host_numarasi);
    EXPECT_TRUE(b);
    return b ? oturum::Bilet{b->first, b->second} : oturum::Bilet{};
  }

  destek::GeciciVeri ev;
  destek::HesapCifti cift{{"--kullanici", "a@b.c:pw", "--kullanici", "b@b.c:pw"}};
  destek::Ortam ortam;
  std::shared_ptr<const cekirdek::kimlik::Kimlik> host_kimlik =
      std::make_shared<const cekirdek::kimlik::Kimlik>(cekirdek::kimlik::Kimlik::yeni());
  std::shared_ptr<const cekirdek::kimlik::Kimlik> izleyici_kimlik =
      std::make_shared<const cekirdek::kimlik::Kimlik>(cekirdek::kimlik::Kimlik::yeni());
  std::string sahip_jetonu;
};

// Watching only: the picture arrives, the host's verdict forbids input, and the host
// applies none of what the viewer sends anyway.
TEST_F(PaylasimOturum, IzlemePaylasimiGorurAmaDenetlemez) {
  paylas(true);
  Host h(host_kimlik, ayar(60s));
  Izleyici v(h.uc.yerel_adres(), izleyici_kimlik, bilet());
  const auto k = v.karsi_al();
  ASSERT_TRUE(k) << "the session did not stand";
  EXPECT_TRUE(k->hesapla);
  EXPECT_FALSE(k->girdi_izni);
  EXPECT_TRUE(v.resim_bekle());
  const auto t = cift.istek("/api/vard/bilet");
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)["tur"], "kisisel2");
  // Send results are ignored on purpose: what counts is that nothing is applied on the host,
  // wherever the input is stopped.
  for (int i = 0; i < 20; ++i) {
    (void)v.girdi.dene(cekirdek::mesaj::Girdi::FareTus{0, i % 2 == 0});
    (void)v.girdi.dene(cekirdek::mesaj::Girdi::Karakter{U'x'});
  }
  // The absence of input cannot be waited for, so the host gets a fixed second in which a wrongly
  // admitted event would show up.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(h.uygulanan(), 0u);
  // Dropping the picture receiver is how the viewer leaves; the wait after it lets the session
  // wind down before the destructors stop the runtimes.
  v.goruntu.reset();
  (void)v.sonuc(5s);
}

// Full control for comparison: the same input is applied.
TEST_F(PaylasimOturum, TamPaylasimDenetler) {
  paylas(false);
  Host h(host_kimlik, ayar(60s));
  Izleyici v(h.uc.yerel_adres(), izleyici_kimlik, bilet());
  const auto k = v.karsi_al();
  ASSERT_TRUE(k);
  EXPECT_TRUE(k->girdi_izni);
  ASSERT_TRUE(v.girdi.dene(cekirdek::mesaj::Girdi::Karakter{U'x'}));
  // Polls for up to two seconds (200 times 10ms) and stops at the first applied event. One event
  // was sent, so the count must be exactly one.
  for (int i = 0; i < 200 && h.uygulanan() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(h.uygulanan(), 1u);
  v.goruntu.reset();
  (void)v.sonuc(5s);
}

// The owner withdraws the share while the session runs: the host's next check hears
// "no longer valid" and cuts the session with the sharing reason.
TEST_F(PaylasimOturum, GeriAlinanPaylasimOturumuBitirir) {
  const auto id = paylas(false);
  Host h(host_kimlik, ayar(300ms));
  Izleyici v(h.uc.yerel_adres(), izleyici_kimlik, bilet());
  ASSERT_TRUE(v.karsi_al());
  // With a 300ms interval, 800ms leaves room for about two checks, so the probe below shows that a
  // valid answer does not end the session.
  std::this_thread::sleep_for(800ms);
  EXPECT_FALSE(v.sonuc(0s)) << "the session ended while the share held";
  const auto g = cift.istek("/api/vard/kisisel-gecerli");
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)["gecerli"], true);
  EXPECT_EQ((*g)["govde"]["paylasimId"], id);
  EXPECT_EQ((*g)["govde"]["bakan"], kodlama::hex_yaz(izleyici_kimlik->acik()));

  // The owner's device key and token are given explicitly, since the account signed in here is b's
  // by now.
  auto r = hesap::istek("DELETE", "/vard/paylasim/" + id,
                        {{"X-Vard-Cihaz", kodlama::hex_yaz(host_kimlik->acik())}, {"X-Vard-Jeton", sahip_jetonu}},
                        nullptr);
  ASSERT_TRUE(r);
  // The first assertion tells a session that never ended from one that did; the second requires
  // that it ended with an error rather than normally.
  const auto s = v.sonuc(10s);
  ASSERT_TRUE(s) << "the session did not end";
  ASSERT_FALSE(*s);
  EXPECT_EQ(s->error().mesaj, "Paylaşım kaldırıldı; bağlantı kesildi");
}

}  // namespace
