// The main window's ways out, in a real window on a private Xvfb driven as a person
// would: saving settings relaunches `pelovard` with the window's own flags on the same
// port, renewing the number relaunches it with a new identity on a fresh socket that
// `pelovard sina` reaches, and the display-name field holds no more than is saved,
// typed or pasted.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/pencereler/pencereler.hpp"
#include "destek/arka_surec.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/pencere_sahnesi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/numara.hpp"
#include "temel/sistem.hpp"

using namespace pelovard::arayuz;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The process (other than this one) that holds UDP `port`, or none.
std::optional<pid_t> port_sahibi(int port) {
  const auto r = destek::calistir({"ss", "-Hnulp", "sport", "=", ":" + std::to_string(port)});
  std::smatch m;
  static const std::regex pid_re("pid=([0-9]+),");
  std::string s = r.cikti;
  while (std::regex_search(s, m, pid_re)) {
    const pid_t p = std::stoi(m[1]);
    if (p != ::getpid()) return p;
    s = m.suffix();
  }
  return std::nullopt;
}

class Kapanis : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xvfb", "xdotool", "ss"})
      if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
    x_ = std::make_unique<destek::Xvfb>("1600x1000x24");
    ASSERT_TRUE(x_->hazir());
    // No service: every call of the window's own is refused on loopback at once.
    ortam.koy("DISPLAY", x_->ad())
        .koy("NO_AT_BRIDGE", "1")
        .koy("PELOVARD_YEREL_YOK", "1")
        .koy("PELOVARD_API", "http://127.0.0.1:9/api");
    port = 23000 + (::getpid() * 7) % 20000;
  }
  void TearDown() override {
    (void)sahne.kapat();
    // The relaunched program, when one was started.
    if (yeni) {
      ::kill(*yeni, SIGTERM);
      for (int i = 0; i < 200 && ::kill(*yeni, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
    }
  }

  // The window as `pelovard --port P --sunucu-yok --sinama --sentetik` starts it.
  void ac() {
    ASSERT_TRUE(sahne.ac([this](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<Arayuz>> {
      destek::PencereSahnesi::acik_tema(kit);
      return Arayuz::yeni(kit, bayraklari_oku({"--port", std::to_string(port), "--sunucu-yok", "--sinama",
                                               "--sentetik"}));
    }));
    ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return a.host.has_value(); }, 30s));
  }
  // A click on the first place a text is drawn (a page's own text before the top bar's).
  bool tikla(std::string_view metin, ImVec2 kayma = {4, 6}) {
    sahne.kareler_bekle(3);
    const auto p = sahne.ilk_yer(metin, 20s);
    if (!p) return false;
    sahne.tikla_noktaya({p->x + kayma.x, p->y + kayma.y});
    return true;
  }
  // After the window closed by itself: the program's own end, as `pelovard` runs it.
  void kapaninca_yeniden_ac() {
    const auto s = sahne.kapat();
    ASSERT_TRUE(s) << s.error().mesaj;
    ASSERT_TRUE(yeniden_acilacaksa_baslat(PV_PELOVARD));
    // The new process binds the same port once it has started.
    const auto son = std::chrono::steady_clock::now() + 60s;
    while (!yeni && std::chrono::steady_clock::now() < son) {
      yeni = port_sahibi(port);
      if (!yeni) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(yeni) << "the relaunched program did not take port " << port;
  }

  destek::GeciciEv ev;
  destek::Ortam ortam;
  std::unique_ptr<destek::Xvfb> x_;
  destek::PencereSahnesi sahne;
  int port = 0;
  std::optional<pid_t> yeni;
};

std::string cmdline(pid_t p) {
  std::ifstream f("/proc/" + std::to_string(p) + "/cmdline");
  std::string s{std::istreambuf_iterator<char>(f), {}};
  for (auto& c : s)
    if (c == '\0') c = ' ';
  return s;
}

}  // namespace

// "Değişiklikleri kaydet" ends the window and starts the program again with the window's
// own flags: the same port, no server, and nothing else of this process.
TEST_F(Kapanis, AyarKaydiAyniPortlaYenidenAcar) {
  if (IsSkipped()) return;
  ac();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(tikla("Ayarlar"));
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return std::holds_alternative<Gorunum::AyarSayfasi>(a.gorunum); }, 20s));
  ASSERT_TRUE(tikla("10", {3, 6})) << "seçenek çizilmedi";
  ASSERT_TRUE(tikla("Değişiklikleri kaydet"));
  kapaninca_yeniden_ac();
  if (HasFatalFailure()) return;
  const std::string argv = cmdline(*yeni);
  EXPECT_NE(argv.find("--yeniden --port " + std::to_string(port) + " --sunucu-yok --sinama --sentetik"),
            std::string::npos)
      << argv;
  // Its descriptors are its own: none of this process's sockets came along.
  const auto soketler = [](pid_t p) {
    std::set<std::string> v;
    std::error_code ec;
    for (const auto& g : fs::directory_iterator("/proc/" + std::to_string(p) + "/fd", ec)) {
      const auto h = fs::read_symlink(g.path(), ec).string();
      if (h.starts_with("socket:")) v.insert(h);
    }
    return v;
  };
  const auto bizim = soketler(::getpid());
  for (const auto& s : soketler(*yeni)) EXPECT_FALSE(bizim.contains(s)) << s << " came from the old process";
}

// "Numaramı yenile" ends the window and starts the program again: the new process owns
// a fresh socket on the same port, with a new identity and number, and the permanent
// password admits `pelovard sina` there.
TEST_F(Kapanis, NumaraYenilemeYeniSureceUlasilir) {
  if (IsSkipped()) return;
  const std::string sifre = "kalici-Sifre-42";
  ASSERT_TRUE(pelovard::sistem::kalici_sifre_kaydet(sifre));
  ac();
  if (HasFatalFailure()) return;
  const auto eski = sahne.gui([](Arayuz& a) { return a.numara.value_or(0); });
  ASSERT_NE(eski, 0u);
  const std::string eski_kimlik = destek::calistir({"sha256sum", pelovard::kimlik_dosyasi().string()}).cikti;
  ASSERT_TRUE(tikla("Ayarlar"));
  ASSERT_TRUE(tikla("Kimlik")) << "bölüm listesi çizilmedi";
  ASSERT_TRUE(tikla("Yenile"));
  ASSERT_TRUE(sahne.yer("Numaramı yenile"));
  sahne.tikla("Yenile");
  kapaninca_yeniden_ac();
  if (HasFatalFailure()) return;
  EXPECT_NE(destek::calistir({"sha256sum", pelovard::kimlik_dosyasi().string()}).cikti, eski_kimlik);

  destek::PelovardEvi izleyen;
  std::optional<int> d;
  std::string cikti;
  // The new window's host may still be coming up: the probe tries again for a while.
  for (int deneme = 0; deneme < 10 && d != 0; ++deneme) {
    destek::ArkaSurec s(izleyen.komut({"sina", "127.0.0.1:" + std::to_string(port), "--sifre", sifre, "--sunucu-yok",
                                       "--betik", "yok", "--cikti", (izleyen.dizin / "s.ppm").string()},
                                      {"PELOVARD_YEREL_YOK=1"}));
    d = s.bitis(60s);
    cikti = s.kalan_cikti();
    if (d != 0) std::this_thread::sleep_for(1s);
  }
  ASSERT_EQ(d, 0) << cikti;
  const auto yeni_numara = pelovard::numara::numara_bilgisi();
  ASSERT_TRUE(yeni_numara);
  EXPECT_NE(*yeni_numara, eski);
}

// The display-name field stops at the 60 characters "Kaydet" keeps, typed or pasted.
TEST_F(Kapanis, GorunenAdAlaniSinirdaDurur) {
  if (IsSkipped()) return;
  ASSERT_TRUE(sahne.ac([this](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<Arayuz>> {
    destek::PencereSahnesi::acik_tema(kit);
    auto a = std::make_unique<Arayuz>(kit, ev.veri());
    pelovard::hesap::Hesap h;
    h.belge.firma = "Firma";
    h.belge.kullanici = pelovard::hesap::Kullanici{"Ayşe Kaya", "ayse@ornek.com"};
    a->hesap = h;
    return a;
  }));
  const auto alanda = [](Arayuz& a) {
    const auto* g = a.pencere ? std::get_if<pencereler::Pencere::GorunenAd>(&*a.pencere) : nullptr;
    return g ? std::optional(g->ad) : std::nullopt;
  };
  const auto alan = [&] { return sahne.gui(alanda); };
  const auto ac = [&] {
    if (!sahne.gui([](Arayuz& a) { return std::holds_alternative<Gorunum::AyarSayfasi>(a.gorunum); })) {
      ASSERT_TRUE(tikla("Ayarlar"));
      ASSERT_TRUE(tikla("Kimlik")) << "bölüm listesi çizilmedi";
    }
    sahne.kareler_bekle(3);
    const auto satir = sahne.ilk_yer("Başka bir bilgisayara bağlandığınızda karşı tarafta görünen ad.");
    ASSERT_TRUE(satir);
    // "Değiştir" of that row: the first one drawn below the number row's "Yenile".
    ASSERT_TRUE(tikla("Değiştir"));
    ASSERT_TRUE(sahne.bekle([](Arayuz& a) {
      return a.pencere && std::holds_alternative<pencereler::Pencere::GorunenAd>(*a.pencere);
    }));
    sahne.tikla("Ad", 26);
  };
  ac();
  if (HasFatalFailure()) return;
  const std::string yetmis_bes(75, 'a');
  sahne.yaz(yetmis_bes.substr(0, 40));
  sahne.yaz(yetmis_bes.substr(40));
  ASSERT_TRUE(sahne.bekle([&](Arayuz& a) { return alanda(a).value_or("").size() >= 60; }, 20s));
  sahne.kareler_bekle(5);
  EXPECT_EQ(alan(), std::string(60, 'a'));
  // What the field shows is what it holds: one more key changes nothing.
  sahne.yaz("b");
  sahne.kareler_bekle(5);
  EXPECT_EQ(alan(), std::string(60, 'a'));
  sahne.tikla("Kaydet");
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return !a.pencere; }, 20s));
  std::ifstream f(ev.veri() / "gorunen-ad.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), std::string(60, 'a'));

  // Pasted: 70 Turkish letters (two bytes each) into the emptied field.
  ac();
  if (HasFatalFailure()) return;
  sahne.tus("ctrl+a");
  sahne.tus("BackSpace");
  std::string uzun;
  for (int i = 0; i < 70; ++i) uzun += "ş";
  sahne.gui([uzun](Arayuz&) { ImGui::SetClipboardText(uzun.c_str()); });
  sahne.tus("ctrl+v");
  ASSERT_TRUE(sahne.bekle([&](Arayuz& a) { return !alanda(a).value_or("").empty(); }, 20s));
  sahne.kareler_bekle(5);
  std::string altmis;
  for (int i = 0; i < 60; ++i) altmis += "ş";
  EXPECT_EQ(alan(), altmis);
}
