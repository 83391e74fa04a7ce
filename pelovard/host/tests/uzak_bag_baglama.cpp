// Linking a computer through its permanent password, over a real session: the real
// host server on loopback with the synthetic screen, the real viewer session without
// a window, and the account double, which checks the computer's signature over the
// challenge before it issues the link's token.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/host_sunucusu.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/yakalama.hpp"
#include "destek/anahtar_deposu.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "hesap/giris.hpp"
#include "hesap/kisisel.hpp"
#include "hesap/uzak_bag.hpp"
#include "host/geri.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

using namespace pelovard;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace oturum = cekirdek::oturum;

namespace {

// The key store is chosen while the program's globals are initialised, before a test body runs;
// SetUp stops a test when the choice failed.
const bool anahtar_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::sabit_anahtar('e'));

// Swallows the viewer's input, so that a session cannot move the pointer or press keys on the
// machine that runs the tests.
class BosGirdi final : public cekirdek::girdi::GirdiUygulayici {
 public:
  void uygula(const cekirdek::mesaj::Girdi&) override {}
  void ekran(std::optional<cekirdek::yakalama::EkranBilgisi>) override {}
  void ctrl_alt_del() override {}
};

constexpr std::uint32_t host_numarasi = 456789123;
constexpr std::string_view kalici = "kalıcı-şifre-1";
constexpr std::string_view gecici = "246810";

// The host server on loopback in a runtime of its own.
struct Host {
  // Declared first and therefore destroyed last: the server and the endpoint are gone before the
  // runtime they ran on.
  cekirdek::asenkron::Calisma calisma{2};
  std::shared_ptr<const cekirdek::kimlik::Kimlik> kimlik =
      std::make_shared<const cekirdek::kimlik::Kimlik>(cekirdek::kimlik::Kimlik::yeni());
  std::shared_ptr<oturum::HostSunucusu> sunucu;
  cekirdek::tasima::Uc uc;

  explicit Host(oturum::HostAyari ayar, std::shared_ptr<const cekirdek::kimlik::Kimlik> k = nullptr) {
    // The identity must be the one the link store was built with in host(), or the stored link
    // would name another key than the server shows.
    if (k) kimlik = std::move(k);
    ayar.ad = "uzak-masa";
    ayar.kimlik = kimlik;
    // Both passwords are written through the holders in the settings instead of replacing them,
    // because host() has already handed the permanent one's holder to the link store.
    ayar.gecici_sifre->yaz(std::string(gecici));
    ayar.kalici_sifre->yaz(std::string(kalici));
    ayar.numara->store(host_numarasi);
    sunucu = oturum::HostSunucusu::yeni(std::move(ayar),
                                        std::make_unique<cekirdek::yakalama::SentetikKaynak>(1, 0, 64, 48),
                                        std::make_unique<BosGirdi>());
    // The host is a parameter and not a capture: parameters live in the coroutine's frame,
    // captures only as long as the lambda object.
    calisma.calistir([](Host& h) -> asio::awaitable<void> {
      auto s = cekirdek::tasima::sunucu_ayari(cekirdek::sabitler::alpn_oturum);
      // Port 0 lets the system pick a free port, which ayar() reads back from the endpoint.
      auto u = co_await cekirdek::tasima::sunucu_ucu(
          cekirdek::tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*s));
      h.uc = std::move(*u);
      // The endpoint is in its member before listening starts on it; the listening runs on its
      // own, so this coroutine can finish.
      cekirdek::asenkron::baslat(co_await asio::this_coro::executor, oturum::HostSunucusu::dinle(h.sunucu, h.uc));
    }(*this));
  }
  ~Host() {
    // The endpoint closes while the runtime still runs, and only then does the runtime stop.
    uc.kapat();
    calisma.durdur();
  }
  std::string acik_hex() const { return kodlama::hex_yaz(kimlik->acik()); }
};

class UzakBagBaglama : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(anahtar_kuruldu);
    cift.ortama_koy(ortam);
    // The viewer side's own identity: its public key is named at sign-in and again in each link
    // attempt.
    auto k = kimlik_yukle(kimlik_dosyasi());
    ASSERT_TRUE(k) << k.error().mesaj;
    acik = k->acik();
  }
  // Signs in with the mail and password the account double was started with. A test that leaves
  // this out sees the signed-out behaviour.
  void giris() {
    const auto a = hesap::giris("a@b.c", "pw", {acik, "Masa", 123456789});
    ASSERT_TRUE(a) << a.error().mesaj;
  }
  // A host whose account-link store is host mode's, writing this test's data folder.
  std::unique_ptr<Host> host() {
    // The key pair is made here and not left to Host, since the link store needs the public key
    // before the host exists.
    auto kimlik = std::make_shared<const cekirdek::kimlik::Kimlik>(cekirdek::kimlik::Kimlik::yeni());
    oturum::HostAyari ayar;
    ayar.uzak_bag_kaydet = pelovard::host::uzak_bag_kaydet(ayar.kalici_sifre, kimlik->acik());
    return std::make_unique<Host>(std::move(ayar), kimlik);
  }
  // Link settings whose resolver skips the lookup: it notes what was asked in `istenen` and
  // answers with the loopback host's address. The server name is therefore only recorded by it.
  hesap::uzak_baglama::Ayar ayar(const Host& h) {
    hesap::uzak_baglama::Ayar a;
    a.sunucu = "127.0.0.1:9";
    a.cozucu = [adres = h.uc.yerel_adres(), this](
                   std::string hedef,
                   std::optional<std::string> sunucu) -> asio::awaitable<cekirdek::Sonuc<hesap::uzak_baglama::Hedef>> {
      istenen = hedef + " @ " + sunucu.value_or("-");
      co_return hesap::uzak_baglama::Hedef{adres, std::nullopt, std::nullopt};
    };
    return a;
  }
  // Built before the account double and the environment below, and destroyed after them.
  destek::GeciciVeri ev;
  destek::HesapCifti cift{{"--kullanici", "a@b.c:pw"}};
  destek::Ortam ortam;
  cekirdek::kimlik::AcikAnahtar acik{};
  std::string istenen;
};

// The whole way of a successful link: resolving the number, the start request, the signed
// completion, and the link as the computer stored it.
TEST_F(UzakBagBaglama, KaliciSifreBilgisayariBaglar) {
  giris();
  const auto h = host();
  const auto r = hesap::uzak_baglama::bagla(acik, host_numarasi, kalici, "Uzak Masa", ayar(*h));
  ASSERT_TRUE(r) << r.error().mesaj;
  // The resolver gets the number as text in groups of three, 456789123 as "456 789 123".
  EXPECT_EQ(istenen, "456 789 123 @ 127.0.0.1:9");

  const auto baslat = cift.istek("/api/vard/uzak-bagla/baslat");
  ASSERT_TRUE(baslat);
  EXPECT_EQ((*baslat)["govde"], (nlohmann::json{{"numara", host_numarasi}}));
  const auto bagla = cift.istek("/api/vard/uzak-bagla");
  ASSERT_TRUE(bagla);
  // The double's own verdict on the signature; the key beside it must be the host's, not the
  // viewer's.
  EXPECT_EQ((*bagla)["imza"], "dogru") << bagla->dump();
  EXPECT_EQ((*bagla)["govde"]["hostAcik"], h->acik_hex());
  EXPECT_EQ((*bagla)["govde"]["ad"], "Uzak Masa");

  // The computer keeps the link under its permanent password.
  const auto bag = hesap::uzak_bag(std::string(kalici));
  ASSERT_TRUE(bag);
  EXPECT_EQ(bag->firma_id, "firma-1");
  EXPECT_EQ(bag->sahip, "Deneme Kullanıcı 1");
  EXPECT_EQ(bag->cihaz, h->acik_hex());
  EXPECT_EQ(bag->jeton.size(), 48u);
  // Mode 0600: the file holds a token, so other users of the computer must not read it.
  EXPECT_EQ(destek::kip(ev.veri() / "uzak-bag.json"), 0600u);
}

// The texts a user reads for each way it can go wrong.
TEST_F(UzakBagBaglama, FailureTexts) {
  giris();
  const auto h = host();
  {
    // The host knows this password, yet it must not link; the text differs from the one for a
    // wrong password below.
    const auto r = hesap::uzak_baglama::bagla(acik, host_numarasi, gecici, "ad", ayar(*h));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mesaj, "Bu şifre bilgisayarın geçici şifresi; paylaşmak için kalıcı (sabit) şifre gerekir.");
  }
  {
    const auto r = hesap::uzak_baglama::bagla(acik, host_numarasi, "yanlış", "ad", ayar(*h));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mesaj,
              "Kalıcı şifre hatalı. Bilgisayarın kalıcı şifresini doğru yazın; adres defterindeki kayıtta yanlış "
              "kaldıysa orayı da düzeltin.");
  }
  {
    auto a = ayar(*h);
    // A failed lookup: the resolver's own message has to appear after the fixed prefix.
    a.cozucu = [](std::string,
                  std::optional<std::string>) -> asio::awaitable<cekirdek::Sonuc<hesap::uzak_baglama::Hedef>> {
      co_return cekirdek::hata("Bilgisayar bulunamadı");
    };
    const auto r = hesap::uzak_baglama::bagla(acik, host_numarasi, kalici, "ad", a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mesaj, "Bilgisayara ulaşılamadı: Bilgisayar bulunamadı");
  }
  {
    // Nothing answers there: the session never stands.
    auto a = ayar(*h);
    // A one-second limit keeps the test from waiting out the usual time for a session.
    a.sureler.oturum = 1s;
    a.cozucu = [](std::string,
                  std::optional<std::string>) -> asio::awaitable<cekirdek::Sonuc<hesap::uzak_baglama::Hedef>> {
      co_return hesap::uzak_baglama::Hedef{cekirdek::tasima::Adres(asio::ip::make_address("127.0.0.1"), 9), {}, {}};
    };
    const auto r = hesap::uzak_baglama::bagla(acik, host_numarasi, kalici, "ad", a);
    ASSERT_FALSE(r);
    // Only the beginning is compared; what follows is the cause of the failed connection.
    EXPECT_TRUE(r.error().mesaj.starts_with("Bilgisayara bağlanılamadı: ")) << r.error().mesaj;
  }
  // A late request gets 300 ms to show up, so that the zero below means something. Only
  // completions are counted, not start requests.
  cift.bosalt(300ms);
  EXPECT_EQ(cift.sayi("/api/vard/uzak-bagla"), 0u);
  EXPECT_FALSE(std::filesystem::exists(ev.veri() / "uzak-bag.json"));

  // The service refuses the completion: its message is the text.
  cift.ayarla({{"yol", "/api/vard/uzak-bagla"}, {"durum", 403}, {"govde", R"({"message":"Yetkiniz yok"})"}, {"kalan", 1}});
  auto r = hesap::uzak_baglama::bagla(acik, host_numarasi, kalici, "ad", ayar(*h));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "Yetkiniz yok");
  // A completion without a token.
  cift.ayarla({{"yol", "/api/vard/uzak-bagla"}, {"durum", 200}, {"govde", R"({"jeton":5})"}, {"kalan", 1}});
  // Status 200 alone is not enough: a token that is the number 5 instead of a string is refused,
  // and the computer still stores nothing.
  r = hesap::uzak_baglama::bagla(acik, host_numarasi, kalici, "ad", ayar(*h));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "Sunucu yanıtı beklenmedik");
  EXPECT_FALSE(std::filesystem::exists(ev.veri() / "uzak-bag.json"));
}

// Without a sign-in the attempt must end before its first step: the flag shows that the resolver
// was not called, the empty log that the account service got no request.
TEST_F(UzakBagBaglama, GirisYoksaHicbirSeyGonderilmez) {
  const auto h = host();
  bool cozuldu = false;
  auto a = ayar(*h);
  a.cozucu = [&](std::string,
                 std::optional<std::string>) -> asio::awaitable<cekirdek::Sonuc<hesap::uzak_baglama::Hedef>> {
    cozuldu = true;
    co_return cekirdek::hata("x");
  };
  const auto r = hesap::uzak_baglama::bagla(acik, host_numarasi, kalici, "ad", a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "Önce Pelo hesabınızla giriş yapın");
  EXPECT_FALSE(cozuldu);
  cift.bosalt(200ms);
  EXPECT_TRUE(cift.gunluk.empty());
}

}  // namespace
