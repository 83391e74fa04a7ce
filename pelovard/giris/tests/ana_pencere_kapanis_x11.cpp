// The main window as a person meets it on one desktop: closing it while a service call
// hangs or an update download stalls, its X window destroyed by another client, a second start of the program, and a
// window whose port was taken when it started. Each `pelovard` runs in its own home on a
// private Xvfb, against a loopback account-service double.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>

#include "cekirdek/sabitler.hpp"
#include "destek/arka_surec.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/wm_kapat.hpp"
#include "destek/xvfb.hpp"
#include "gorsel/png.hpp"
#include "guncelleme/guncelleme.hpp"

using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

namespace {

class AnaPencereKapanis : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xvfb", "xdotool", "xwininfo", "ss"})
      if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
    x_ = std::make_unique<destek::Xvfb>("1600x1000x24");
    ASSERT_TRUE(x_->hazir());
  }

  std::vector<std::string> ortam() const {
    std::vector<std::string> v{"DISPLAY=" + x_->ad(), "PELOVARD_YEREL_YOK=1", "NO_AT_BRIDGE=1", "PELOVARD_API=" + api_,
            "PELOVARD_API_ANAHTARI=" + anahtar_};
    v.insert(v.end(), ek_ortam_.begin(), ek_ortam_.end());
    return v;
  }
  std::unique_ptr<destek::ArkaSurec> pencere(const std::string& port, std::vector<std::string> ek = {}) {
    std::vector<std::string> a{"--port", port, "--sunucu-yok"};
    a.insert(a.end(), ek.begin(), ek.end());
    return std::make_unique<destek::ArkaSurec>(ev.komut(a, ortam()));
  }
  // The ids of the windows named "Pelo Vard" (mapped or not), waiting up to `sure` for one.
  std::vector<std::string> pencereler(std::chrono::seconds sure = 30s) {
    const auto r = destek::calistir({"env", "DISPLAY=" + x_->ad(), "timeout", std::to_string(sure.count()), "xdotool",
                                     "search", "--sync", "--name", "^Pelo Vard$"});
    std::vector<std::string> v;
    std::size_t bas = 0;
    while (bas < r.cikti.size()) {
      const auto son = r.cikti.find('\n', bas);
      v.push_back(r.cikti.substr(bas, son - bas));
      if (son == std::string::npos) break;
      bas = son + 1;
    }
    std::erase_if(v, [](const std::string& s) { return s.empty(); });
    return v;
  }
  // Whether the window is on screen: "IsViewable"; false also once it is gone.
  bool gorunur(const std::string& kimlik) {
    const auto r = destek::calistir({"env", "DISPLAY=" + x_->ad(), "xwininfo", "-id", kimlik});
    return r.durum == 0 && r.cikti.find("IsViewable") != std::string::npos;
  }
  bool port_bagli(const std::string& port, std::optional<pid_t> kim = std::nullopt) {
    const auto r = destek::calistir({"ss", "-Hnulp", "sport", "=", ":" + port});
    if (r.cikti.find(":" + port) == std::string::npos) return false;
    return !kim || r.cikti.find("pid=" + std::to_string(*kim) + ",") != std::string::npos;
  }
  bool bekle(const std::function<bool()>& kosul, std::chrono::milliseconds sure) {
    const auto son = Saat::now() + sure;
    while (Saat::now() < son) {
      if (kosul()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return kosul();
  }
  static std::string port_sec(int kayma) { return std::to_string(21000 + (getpid() * 17 + kayma) % 20000); }

  std::unique_ptr<destek::Xvfb> x_;
  destek::PelovardEvi ev;
  std::string api_ = "http://127.0.0.1:9/api", anahtar_ = std::string(64, '0');
  std::vector<std::string> ek_ortam_;
};

}  // namespace

// The close button while every service call hangs (the update check the window makes at
// start waits on a silent service): the window leaves the screen at once and the process
// ends soon after with status 0, its port free.
TEST_F(AnaPencereKapanis, AskidakiServisteKapanir) {
  if (IsSkipped()) return;
  destek::HesapCifti cift;
  cift.ayarla({{"yol", "*"}, {"gecikme", 60}});
  api_ = cift.api();
  anahtar_ = cift.anahtar();
  const auto port = port_sec(0);
  auto p = pencere(port);
  const auto ids = pencereler();
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_TRUE(bekle([&] { return port_bagli(port); }, 30s));
  // The check is on its way and unanswered.
  ASSERT_TRUE(bekle(
      [&] {
        cift.bosalt(50ms);
        for (const auto& g : cift.gunluk)
          if (g.value("olay", "") == "bekliyor") return true;
        return false;
      },
      30s))
      << "the window made no service call";

  const auto once = Saat::now();
  ASSERT_TRUE(destek::wm_kapat(x_->ad(), ids[0]));
  ASSERT_TRUE(bekle([&] { return !gorunur(ids[0]); }, 10s)) << "the window stayed on screen";
  const auto gitti = Saat::now() - once;
  const auto d = p->bitis(20s);
  const auto bitti = Saat::now() - once;
  ASSERT_TRUE(d) << "the process did not end";
  EXPECT_EQ(*d, 0);
  EXPECT_FALSE(port_bagli(port));
  std::printf("kapanış: pencere %.0f ms, süreç %.0f ms sonra gitti\n",
              std::chrono::duration<double, std::milli>(gitti).count(),
              std::chrono::duration<double, std::milli>(bitti).count());
  // Far inside the 10 s a service call may take: nothing waited for it.
  EXPECT_LT(bitti, 8s);
}

// Another client ends the window under it: destroys its X window (no close request
// reaches it) or cuts its connection to the server (`xkill`). Either way the process
// ends in order, with status 0 and without Xlib's fatal-error lines, and lets its port
// go. The window may go at any point of a frame (between the look at it and the drawing,
// while GLFW reads its size).
TEST_F(AnaPencereKapanis, XPenceresiYokEdilinceBiter) {
  if (IsSkipped()) return;
  if (!destek::program_var("xkill")) GTEST_SKIP() << "xkill yok";
  const std::pair<const char*, std::vector<std::string>> yollar[] = {
      {"windowclose", {"xdotool", "windowclose"}},
      {"xkill", {"xkill", "-id"}},
  };
  int kayma = 1;
  for (const auto& [ad, komut] : yollar) {
    SCOPED_TRACE(ad);
    const auto port = port_sec(kayma);
    kayma += 10;
    auto p = pencere(port);
    const auto ids = pencereler();
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(bekle([&] { return port_bagli(port); }, 30s));
    std::vector<std::string> k{"env", "DISPLAY=" + x_->ad()};
    k.insert(k.end(), komut.begin(), komut.end());
    k.push_back(ids[0]);
    ASSERT_EQ(destek::calistir(k).durum, 0);
    const auto d = p->bitis(30s);
    ASSERT_TRUE(d) << "the process outlived its window";
    const std::string cikti = p->kalan_cikti();
    EXPECT_EQ(*d, 0) << cikti;
    EXPECT_EQ(cikti.find("XIO"), std::string::npos) << cikti;
    EXPECT_FALSE(port_bagli(port));
  }
}

// A second start finds the running window: it brings that one forward (here: maps it
// again after another client hid it), hands it nothing else and ends with status 0,
// leaving one window and one host.
TEST_F(AnaPencereKapanis, IkinciPencereIlkiniOneGetirir) {
  if (IsSkipped()) return;
  const auto port = port_sec(2);
  auto ilk = pencere(port);
  const auto ids = pencereler();
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_TRUE(bekle([&] { return port_bagli(port, ilk->pid()); }, 30s));
  ASSERT_EQ(destek::calistir({"env", "DISPLAY=" + x_->ad(), "xdotool", "windowunmap", "--sync", ids[0]}).durum, 0);
  ASSERT_FALSE(gorunur(ids[0]));

  auto ikinci = pencere(port_sec(3));
  const auto d = ikinci->bitis(20s);
  ASSERT_TRUE(d) << "the second start did not end";
  EXPECT_EQ(*d, 0);
  EXPECT_TRUE(bekle([&] { return gorunur(ids[0]); }, 10s)) << "the running window did not come forward";
  EXPECT_EQ(pencereler(1s).size(), 1u);
  EXPECT_FALSE(port_bagli(port_sec(3)));
  EXPECT_EQ(ilk->bitis(0ms), std::nullopt);
}

// A second start on another display of the same user (a second X session) cannot bring
// forward a window its person does not see: it says where the window is and ends with
// status 1, opening no window there; the running window is left alone.
TEST_F(AnaPencereKapanis, BaskaEkrandakiIkinciBaslangicSoyler) {
  if (IsSkipped()) return;
  const auto port = port_sec(7);
  auto ilk = pencere(port);
  ASSERT_EQ(pencereler().size(), 1u);
  ASSERT_TRUE(bekle([&] { return port_bagli(port, ilk->pid()); }, 30s));

  destek::Xvfb ikinci_ekran("1024x768x24");
  ASSERT_TRUE(ikinci_ekran.hazir());
  ek_ortam_ = {"DISPLAY=" + ikinci_ekran.ad()};  // later entries win
  const auto r = destek::calistir(ev.komut({"--port", port_sec(8), "--sunucu-yok"}, ortam()));
  EXPECT_EQ(r.durum, 1);
  EXPECT_EQ(r.hata, "Hata: Pelo Vard bu kullanıcı için başka bir ekranda (" + x_->ad() +
                        ") zaten açık; bu ekranda ikinci bir pencere açılmaz: önce oradaki pencereyi kapatın\n");
  const auto orada = destek::calistir({"env", "DISPLAY=" + ikinci_ekran.ad(), "xdotool", "search", "--name", "Pelo Vard"});
  EXPECT_EQ(orada.cikti, "");
  EXPECT_FALSE(port_bagli(port_sec(8)));
  EXPECT_EQ(ilk->bitis(0ms), std::nullopt);
  EXPECT_EQ(pencereler(1s).size(), 1u);
}

// A window that starts while its port is held (by a terminal host here) opens without a
// host, and takes the port as soon as the holder has gone.
TEST_F(AnaPencereKapanis, AlinmisPortuSonraAlir) {
  if (IsSkipped()) return;
  const auto port = port_sec(4);
  destek::PelovardEvi baska;
  auto tutan = std::make_unique<destek::ArkaSurec>(
      baska.komut({"host", "--port", port, "--sunucu-yok", "--sentetik", "--sinama"}, {"PELOVARD_YEREL_YOK=1"}));
  ASSERT_TRUE(destek::afis_oku(*tutan)) << tutan->kalan_cikti();
  auto p = pencere(port);
  ASSERT_EQ(pencereler().size(), 1u);
  ASSERT_FALSE(port_bagli(port, p->pid()));
  tutan.reset();
  EXPECT_TRUE(bekle([&] { return port_bagli(port, p->pid()); }, 30s)) << "the window never took its port";
  EXPECT_EQ(p->bitis(0ms), std::nullopt);
}

// A terminal host started beside the main window (same home, another port) would
// register the window's number a second time: it ends at once with the sentence that
// says so; once the window has gone, the same command starts.
TEST_F(AnaPencereKapanis, YanindakiTerminalHostAyniNumarayiAlmaz) {
  if (IsSkipped()) return;
  auto p = pencere(port_sec(5));
  const auto kimlikler = pencereler();
  ASSERT_EQ(kimlikler.size(), 1u);
  ASSERT_TRUE(bekle([&] { return port_bagli(port_sec(5), p->pid()); }, 30s)) << "the window's host never started";
  const std::vector<std::string> host{"host", "--port", port_sec(6), "--sunucu-yok", "--sentetik", "--sinama"};
  const auto r = destek::calistir(ev.komut(host, {"PELOVARD_YEREL_YOK=1"}));
  EXPECT_EQ(r.durum, 1);
  EXPECT_EQ(r.hata,
            "Hata: Bu bilgisayarın Pelo Vard host'u zaten çalışıyor (ana pencerede ya da başka bir terminalde); aynı "
            "numara ikinci kez kaydedilmez: önce onu kapatın\n");
  EXPECT_FALSE(port_bagli(port_sec(6)));
  ASSERT_TRUE(destek::wm_kapat(x_->ad(), kimlikler[0]));
  ASSERT_EQ(p->bitis(30s), 0);
  destek::ArkaSurec ikinci(ev.komut(host, {"PELOVARD_YEREL_YOK=1"}));
  EXPECT_TRUE(destek::afis_oku(ikinci)) << ikinci.kalan_cikti();
}

namespace {

// Where the update banner's "İndir ve kur" is in a picture of the window: the one button
// filled with the accent colour (rows of at least 60 such pixels; the banner's icon in
// the same colour is 32 wide), its centre in the window's coordinates.
std::optional<std::pair<int, int>> indir_dugmesi(const pelovard::gorsel::Resim& r) {
  constexpr std::uint32_t vurgu = 0x2F54EB;  // the light theme's accent
  int ust = -1, alt = -1, sol = 0, sag = 0;
  for (std::uint32_t y = 0; y < r.boy; ++y) {
    std::uint32_t bas = 0, uzun = 0, en_bas = 0, en_uzun = 0;
    for (std::uint32_t x = 0; x < r.en; ++x) {
      const auto* p = &r.rgba[(static_cast<std::size_t>(y) * r.en + x) * 4];
      if (((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]) == vurgu) {
        if (uzun++ == 0) bas = x;
        if (uzun > en_uzun) en_uzun = uzun, en_bas = bas;
      } else {
        uzun = 0;
      }
    }
    if (en_uzun < 60) continue;
    if (ust < 0) ust = static_cast<int>(y), sol = static_cast<int>(en_bas), sag = static_cast<int>(en_bas + en_uzun);
    alt = static_cast<int>(y);
  }
  if (ust < 0) return std::nullopt;
  return std::pair{(sol + sag) / 2, (ust + alt) / 2};
}

}  // namespace

// The close button while an update download stalls half way (the service sent part of
// the image and then nothing): the window leaves the screen at once and the process
// ends within the closing bound with status 0, not when the download would give up.
TEST_F(AnaPencereKapanis, TakilanIndirmedeKapanir) {
  if (IsSkipped()) return;
  if (!destek::program_var("import")) GTEST_SKIP() << "import yok";
  destek::HesapCifti cift;
  api_ = cift.api();
  anahtar_ = cift.anahtar();
  // A release one build newer than this program, signed with a key of the test's own.
  const auto anahtar = ev.dizin / "guncelleme-anahtari";
  const auto acik = pelovard::guncelleme::anahtar_uret(anahtar);
  ASSERT_TRUE(acik) << acik.error().mesaj;
  ek_ortam_.push_back("PELOVARD_GUNCELLEME_ANAHTARI=" + *acik);
  const auto goruntu = ev.dizin / "goruntu.tar.gz";
  std::string veri(300 * 1024, '\0');
  std::mt19937 rastgele(7);
  for (auto& c : veri) c = static_cast<char>(rastgele());
  destek::yaz(goruntu, veri);
  const std::string sha = destek::calistir({"sha256sum", goruntu.string()}).cikti.substr(0, 64);
  const std::string belge = nlohmann::json{{"surum", "9.0.0"},
                                           {"yapi", cekirdek::sabitler::yapi_numarasi + 1},
                                           {"boyut", veri.size()},
                                           {"sha256", sha},
                                           {"notlar", ""}}
                                .dump(2);
  destek::yaz(ev.dizin / "surum.json", belge);
  const auto imza = pelovard::guncelleme::imzala(ev.dizin / "surum.json", anahtar);
  ASSERT_TRUE(imza) << imza.error().mesaj;
  // Two pieces of the image, then nothing for far longer than the test.
  const std::uint64_t takilma = 131072;
  cift.guncelleme({{"belge", belge}, {"imza", *imza}, {"goruntu", goruntu.string()}, {"takil", {takilma, 600}}});

  const auto port = port_sec(5);
  auto p = pencere(port);
  const auto ids = pencereler();
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_TRUE(cift.istek("/api/vard/surum/mac", 30s)) << "the window did not check for updates";
  // The banner's button, once drawn, pressed as a hand does.
  const auto resim = ev.dizin / "pencere.png";
  std::optional<std::pair<int, int>> dugme;
  ASSERT_TRUE(bekle(
      [&] {
        if (destek::calistir({"import", "-display", x_->ad(), "-window", ids[0], resim.string()}).durum != 0)
          return false;
        const std::string b = destek::oku(resim);
        const auto r = pelovard::gorsel::png_coz(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
        if (r) dugme = indir_dugmesi(*r);
        return dugme.has_value();
      },
      30s))
      << "no \"İndir ve kur\" on the window";
  const auto xdotool = [&](std::vector<std::string> a) {
    a.insert(a.begin(), {"env", "DISPLAY=" + x_->ad(), "xdotool"});
    return destek::calistir(a).durum == 0;
  };
  ASSERT_TRUE(xdotool({"mousemove", "--window", ids[0], std::to_string(dugme->first), std::to_string(dugme->second)}));
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  // The download is under way and the service has stopped sending half way.
  ASSERT_TRUE(bekle(
      [&] {
        cift.bosalt(50ms);
        for (const auto& g : cift.gunluk)
          if (g.value("olay", "") == "takildi" && g.value("gonderilen", std::uint64_t{0}) == takilma) return true;
        return false;
      },
      30s))
      << "the download did not start";

  const auto once = Saat::now();
  ASSERT_TRUE(destek::wm_kapat(x_->ad(), ids[0]));
  ASSERT_TRUE(bekle([&] { return !gorunur(ids[0]); }, 10s)) << "the window stayed on screen";
  const auto gitti = Saat::now() - once;
  const auto d = p->bitis(20s);
  const auto bitti = Saat::now() - once;
  ASSERT_TRUE(d) << "the process did not end";
  EXPECT_EQ(*d, 0);
  EXPECT_FALSE(port_bagli(port));
  std::printf("indirme takılıyken kapanış: pencere %.0f ms, süreç %.0f ms sonra gitti\n",
              std::chrono::duration<double, std::milli>(gitti).count(),
              std::chrono::duration<double, std::milli>(bitti).count());
  // Far inside the download's own bound (over a minute): nothing waited for it.
  EXPECT_LT(bitti, 8s);
}
