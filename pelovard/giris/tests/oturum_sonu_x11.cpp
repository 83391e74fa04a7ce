// A session between two desktops as people live it, each desktop a private Xvfb: the
// first clipboard copies of a session reaching the other side (read back with a plain
// `xclip -o`), a session window that stays when the main window that opened it is
// closed, the customer closing the quick-support window while a technician is in, and a
// viewer whose display goes away or that is told to end by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ciftler/sunucu_ciftleri.hpp"
#include "defter/yerel.hpp"
#include "destek/arka_surec.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/goruntuleyici_sureci.hpp"
#include "destek/goruntuleyici_x11.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/terminal_host.hpp"
#include "destek/xclip.hpp"
#include "destek/xvfb.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;

namespace {

bool bekle(const std::function<bool()>& kosul, std::chrono::milliseconds sure = 30s) {
  const auto son = Saat::now() + sure;
  while (Saat::now() < son) {
    if (kosul()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return kosul();
}

// The ids of the windows whose name matches `ad` on `ekran` (none: empty).
std::vector<std::string> pencereler(const std::string& ekran, const std::string& ad) {
  const auto r = destek::calistir({"env", "DISPLAY=" + ekran, "xdotool", "search", "--name", ad});
  std::vector<std::string> v;
  std::size_t bas = 0;
  while (bas < r.cikti.size()) {
    const auto son = r.cikti.find('\n', bas);
    if (son > bas) v.push_back(r.cikti.substr(bas, son - bas));
    if (son == std::string::npos) break;
    bas = son + 1;
  }
  return v;
}

// What a person reads with `xclip -o` (no target named: UTF8_STRING, then STRING).
std::string pano(const std::string& ekran) {
  return destek::calistir({"xclip", "-display", ekran, "-selection", "clipboard", "-o"}).cikti;
}

// The terminal host's next line that begins with `bas`, keeping its renewed password.
std::optional<std::string> host_satiri(destek::TerminalHost& th, std::string_view bas,
                                       std::chrono::milliseconds sure = 30s) {
  const auto son = Saat::now() + sure;
  while (Saat::now() < son) {
    auto s = th.p->satir(std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()));
    if (!s) return std::nullopt;
    if (s->starts_with("Yeni şifre: ")) th.sifre = s->substr(std::string_view("Yeni şifre: ").size());
    if (s->starts_with(bas)) return s;
  }
  return std::nullopt;
}

// A terminal host whose desktop is `ekran` (its clipboard; the picture is synthetic).
struct MasaustuHost {
  destek::PelovardEvi b;
  std::unique_ptr<destek::ArkaSurec> p;
  std::optional<destek::Afis> afis;
  explicit MasaustuHost(const std::string& ekran) {
    p = std::make_unique<destek::ArkaSurec>(
        b.komut({"host", "--sentetik", "--sinama", "--port", "0", "--sunucu-yok"},
                {"DISPLAY=" + ekran, "COMPUTERNAME=uzak", "PELOVARD_YEREL_YOK=1"}));
    afis = destek::afis_oku(*p);
  }
  std::string adres() const { return fmt::format("127.0.0.1:{}", afis->port); }
  // The next line that says how a session went ("Bağlandı: …", "Bağlantı bitti…").
  std::optional<std::string> olay(std::string_view bas, std::chrono::milliseconds sure = 30s) {
    const auto son = Saat::now() + sure;
    while (Saat::now() < son) {
      auto s = p->satir(std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()));
      if (!s) return std::nullopt;
      if (s->starts_with(bas)) return s;
    }
    return std::nullopt;
  }
};

std::unique_ptr<destek::GoruntuleyiciSureci> izleyici(const destek::PelovardEvi& v, const std::string& ekran,
                                                       const std::string& adres, const std::string& sifre) {
  return std::make_unique<destek::GoruntuleyiciSureci>(
      v.komut({"baglan", adres, "--sunucu-yok", "--sifre-stdin"},
              {"DISPLAY=" + ekran, "SDL_VIDEODRIVER=x11", "PELOVARD_YEREL_YOK=1"}),
      sifre + "\n", v.dizin / "hata.txt");
}

class OturumSonuX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xvfb", "xdotool", "xclip"})
      if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  }
};

}  // namespace

// The first copy of a session on either side reaches the other: on the host's desktop,
// whose clipboard was empty when the session began, a copy made right after it stood;
// on the viewer's, whose clipboard held a copy made just before the session (that one
// stays on this desktop), the first copy made after. Each is read back with a plain
// `xclip -o`, as a person pastes.
TEST_F(OturumSonuX11, IlkPanoKopyalariKarsiyaGecer) {
  if (IsSkipped()) return;
  destek::Xvfb a, v_ekrani;
  ASSERT_TRUE(a.hazir() && v_ekrani.hazir());
  MasaustuHost host(a.ad());
  ASSERT_TRUE(host.afis);
  destek::PelovardEvi v;
  const fs::path dizin = v.dizin / "metinler";
  fs::create_directories(dizin);
  const auto koy = [&](const std::string& ekran, const std::string& ad, const std::string& metin) {
    std::ofstream(dizin / ad, std::ios::binary) << metin;
    destek::xclip_koy(ekran, "UTF8_STRING", dizin / ad);
  };
  koy(v_ekrani.ad(), "once.txt", "oturumdan önce kopyalandı");

  auto g = izleyici(v, v_ekrani.ad(), host.adres(), host.afis->sifre);
  const auto s = g->satir();
  ASSERT_TRUE(s && s->starts_with("@baglandi ")) << g->hata();
  koy(a.ad(), "h.txt", "ilk kopya · ağaç");
  EXPECT_TRUE(bekle([&] { return pano(v_ekrani.ad()) == "ilk kopya · ağaç"; }))
      << "the host's first copy never reached the viewer's desktop: " << pano(v_ekrani.ad());
  koy(v_ekrani.ad(), "v.txt", "izleyicinin ilk kopyası");
  EXPECT_TRUE(bekle([&] { return pano(a.ad()) == "izleyicinin ilk kopyası"; }))
      << "the viewer's first copy never reached the host's desktop: " << pano(a.ad());
  // Plain ASCII is also there for readers of STRING alone.
  koy(a.ad(), "ascii.txt", "plain text");
  EXPECT_TRUE(bekle([&] { return destek::xclip_al(v_ekrani.ad(), "STRING").cikti == "plain text"; }));
}

// The main window opens a session and then goes, by its close button or by Ctrl-C in
// the terminal it was started from (its whole process group): the session's window
// stays, on screen and connected, and ends only with its own window.
TEST_F(OturumSonuX11, AnaPencereGidinceOturumPenceresiKalir) {
  if (IsSkipped()) return;
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());
  for (const bool ctrl_c : {false, true}) {
    SCOPED_TRACE(ctrl_c ? "Ctrl-C" : "kapat düğmesi");
    destek::TerminalHost th;
    ASSERT_NO_FATAL_FAILURE(th.baslat());
    destek::GeciciEv ev;
    ASSERT_TRUE(pelovard::defter::yerel_sifre_yaz(th.adres(), th.sifre));
    // `setsid`: the window leads its own process group, as in a terminal.
    destek::ArkaSurec pencere({"setsid", "env", "HOME=" + ev.dizin().string(),
                               "XDG_RUNTIME_DIR=" + (ev.dizin() / "calisma").string(), "DISPLAY=" + x.ad(),
                               "PELOVARD_YEREL_YOK=1", "PELOVARD_API=http://127.0.0.1:9", "NO_AT_BRIDGE=1",
                               PV_PELOVARD, "--hedef", th.adres(), "--port", "0", "--sunucu-yok"});
    const auto bagli = host_satiri(th, "Bağlandı: ", 60s);
    ASSERT_TRUE(bagli && bagli->starts_with("Bağlandı: ")) << bagli.value_or("(nothing)");
    std::vector<std::string> oturum;
    ASSERT_TRUE(bekle([&] { return !(oturum = pencereler(x.ad(), "^Pelo Vard — uzak")).empty(); }))
        << "no session window";
    const auto ana = pencereler(x.ad(), "^Pelo Vard$");
    ASSERT_EQ(ana.size(), 1u);

    if (ctrl_c) {
      ASSERT_EQ(::kill(-pencere.pid(), SIGINT), 0);
      EXPECT_TRUE(pencere.bitis(30s).has_value());
    } else {
      ASSERT_NO_FATAL_FAILURE(destek::kapat_iste(x.ad(), std::stoul(ana[0])));
      EXPECT_EQ(pencere.bitis(30s), 0) << pencere.kalan_cikti();
    }
    // The main window has gone; its session has not (the host would say so first).
    EXPECT_TRUE(bekle([&] { return pencereler(x.ad(), "^Pelo Vard$").empty(); }));
    EXPECT_FALSE(th.p->satir(1s)) << "the session ended with the main window";
    EXPECT_EQ(pencereler(x.ad(), "^Pelo Vard — uzak"), oturum);
    ASSERT_NO_FATAL_FAILURE(destek::kapat_iste(x.ad(), std::stoul(oturum[0])));
    const auto bitti = host_satiri(th, "Bağlantı bitti", 20s);
    EXPECT_TRUE(bitti && bitti->starts_with("Bağlantı bitti")) << bitti.value_or("(nothing)");
    EXPECT_TRUE(bekle([&] { return pencereler(x.ad(), "^Pelo Vard — uzak").empty(); }, 20s));
  }
}

namespace {

// The program copied under a support code's name into a private folder.
struct Kopya {
  explicit Kopya(const std::string& ad) : dizin(destek::gecici_dizin()), yol(dizin / ad) {
    fs::copy_file(PV_PELOVARD, yol);
    fs::permissions(yol, fs::perms::owner_all);
  }
  ~Kopya() {
    std::error_code ec;
    fs::remove_all(dizin, ec);
  }
  fs::path dizin, yol;
};

}  // namespace

// The customer closes the quick-support window while the technician is in: the
// technician's window says at once that the other side ended the connection, as after
// "Bağlantıyı kes", instead of trying to reconnect to a host that is gone.
TEST_F(OturumSonuX11, HizliDestekPenceresiKapanincaKarsiKestiDenir) {
  if (IsSkipped()) return;
  destek::Xvfb musteri, teknisyen;
  ASSERT_TRUE(musteri.hazir() && teknisyen.hazir());
  // The technician reaches the customer's number through the rendezvous server.
  auto ciftler_ = ciftler::sunucu_ciftleri_ac(271828182);
  ASSERT_TRUE(ciftler_) << ciftler_.error().mesaj;
  const auto sunucu = ciftler_->adres();
  destek::GeciciVeri veri;
  destek::Ortam ortam;
  destek::HesapCifti cift;
  cift.ortama_koy(ortam);
  ortam.koy("DISPLAY", musteri.ad())
      .koy("PELOVARD_YEREL_YOK", "1")
      .koy("PELOVARD_SUNUCU", sunucu)
      .koy("PELOVARD_SENTETIK", "1")
      .koy("PELOVARD_GORUNTU", std::nullopt);
  cift.hizli({{"kod", "ACME2345"}, {"profil", {{"ad", "ACME"}, {"yalnizFirma", false}}}});
  // The password the customer reads out; a permanent one, so that the test knows it.
  const std::string kalici = "kalici-sifre-7391";
  ASSERT_EQ(destek::calistir({PV_PELOVARD, "host", "--kalici-sifre-belirle", kalici}).durum, 0);
  Kopya k("Pelo Vard Destek-ACME2345");
  destek::ArkaSurec destek_penceresi({k.yol.string()});
  std::vector<std::string> pencere;
  ASSERT_TRUE(bekle([&] { return !(pencere = pencereler(musteri.ad(), "^ACME · Uzaktan destek$")).empty(); }));
  ASSERT_TRUE(bekle([&] {
    for (const auto& o : ciftler_->sinyal->olaylar())
      if (o.value("olay", "") == "kayitli") return true;
    return false;
  })) << "the quick-support host did not register";

  destek::PelovardEvi v;
  destek::GoruntuleyiciSureci g(
      v.komut({"baglan", "271828182", "--sunucu", sunucu, "--sifre-stdin"},
              {"DISPLAY=" + teknisyen.ad(), "SDL_VIDEODRIVER=x11", "PELOVARD_YEREL_YOK=1"}),
      kalici + "\n", v.dizin / "hata.txt");
  // The customer admits the technician from the keyboard: Tab to "İzin ver", Return.
  const auto tus = [&](const char* t) {
    destek::calistir({"env", "DISPLAY=" + musteri.ad(), "xdotool", "windowfocus", "--sync", pencere[0]});
    destek::calistir({"env", "DISPLAY=" + musteri.ad(), "xdotool", "key", "--delay", "150", t});
  };
  std::optional<std::string> s;
  for (int i = 0; i < 60 && !(s && s->starts_with("@baglandi ")); ++i) {
    tus("Tab");
    tus("Return");
    s = g.satir(1s);
  }
  ASSERT_TRUE(s && s->starts_with("@baglandi ")) << g.hata();

  ASSERT_NO_FATAL_FAILURE(destek::kapat_iste(musteri.ad(), std::stoul(pencere[0])));
  EXPECT_EQ(destek_penceresi.bitis(20s), 0);
  // Well before a reconnection would give up (over 30 s).
  EXPECT_TRUE(g.bitis(15s).has_value()) << "the viewer was still trying: " << g.hata();
  EXPECT_NE(g.hata().find("Bağlantı bitti: Bağlantı karşı taraftan kesildi"), std::string::npos) << g.hata();
}

// A main window started with `--sunucu ADDRESS` looks a number up there when it opens
// a session: its viewer child gets the window's choice (the environment names a server
// where nobody answers).
TEST_F(OturumSonuX11, AnaPencereninSunucusuCocugaGecer) {
  if (IsSkipped()) return;
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());
  // Each host under its own number (the window's host registers there too).
  auto ciftler_ = ciftler::sunucu_ciftleri_ac(std::nullopt);
  ASSERT_TRUE(ciftler_) << ciftler_.error().mesaj;
  const auto sunucu = ciftler_->adres();
  destek::TerminalHost th;
  ASSERT_NO_FATAL_FAILURE(th.baslat({"--sunucu", sunucu}));
  std::string numara;
  ASSERT_TRUE(bekle([&] {
    for (const auto& o : ciftler_->sinyal->olaylar())
      if (o.value("olay", "") == "kayitli") numara = fmt::format("{:09}", o.value("numara", 0u));
    return !numara.empty();
  })) << "the host did not register";

  destek::GeciciEv ev;
  ASSERT_TRUE(pelovard::defter::yerel_sifre_yaz(numara, th.sifre));
  destek::ArkaSurec pencere({"env", "HOME=" + ev.dizin().string(), "XDG_RUNTIME_DIR=" + (ev.dizin() / "calisma").string(),
                             "DISPLAY=" + x.ad(), "PELOVARD_YEREL_YOK=1", "PELOVARD_API=http://127.0.0.1:9",
                             "PELOVARD_SUNUCU=127.0.0.1:9", "NO_AT_BRIDGE=1", PV_PELOVARD, "--hedef", numara,
                             "--port", "0", "--sunucu", sunucu});
  const auto bagli = host_satiri(th, "Bağlandı: ", 60s);
  EXPECT_TRUE(bagli && bagli->starts_with("Bağlandı: ")) << bagli.value_or("(nothing)");
  const auto ana = pencereler(x.ad(), "^Pelo Vard$");
  ASSERT_EQ(ana.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(destek::kapat_iste(x.ad(), std::stoul(ana[0])));
  EXPECT_EQ(pencere.bitis(30s), 0);
  for (const auto& o : pencereler(x.ad(), "^Pelo Vard — ")) destek::kapat_iste(x.ad(), std::stoul(o));
}

// A viewer whose display goes away mid-session (log-out, a display restart) ends within
// a few seconds with its error status and tells the host; a viewer told to end by
// SIGTERM ends too.
TEST_F(OturumSonuX11, EkraniGidenIzleyiciBiter) {
  if (IsSkipped()) return;
  destek::TerminalHost th;
  ASSERT_NO_FATAL_FAILURE(th.baslat());
  destek::PelovardEvi v;
  {
    auto ekran = std::make_unique<destek::Xvfb>();
    ASSERT_TRUE(ekran->hazir());
    auto g = izleyici(v, ekran->ad(), th.adres(), th.sifre);
    const auto s = g->satir();
    ASSERT_TRUE(s && s->starts_with("@baglandi ")) << g->hata();
    ekran.reset();
    const auto durum = g->bitis(10s);
    EXPECT_EQ(durum, 1) << "the viewer outlived its display: " << g->hata();
    EXPECT_NE(g->hata().find("Bağlantı bitti: X sunucusuyla bağlantı koptu"), std::string::npos) << g->hata();
    const auto bitti = host_satiri(th, "Bağlantı bitti", 20s);
    EXPECT_TRUE(bitti && bitti->starts_with("Bağlantı bitti")) << bitti.value_or("(nothing)");
  }
  {
    destek::Xvfb ekran;
    ASSERT_TRUE(ekran.hazir());
    auto g = izleyici(v, ekran.ad(), th.adres(), th.sifre);
    const auto s = g->satir();
    ASSERT_TRUE(s && s->starts_with("@baglandi ")) << g->hata();
    ASSERT_EQ(::kill(g->pid(), SIGTERM), 0);
    EXPECT_TRUE(g->bitis(10s).has_value()) << "SIGTERM did not end the viewer";
    const auto bitti = host_satiri(th, "Bağlantı bitti", 20s);
    EXPECT_TRUE(bitti && bitti->starts_with("Bağlantı bitti")) << bitti.value_or("(nothing)");
  }
}
