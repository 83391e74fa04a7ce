// The company book from the account double to a real connection, in the main window on
// a private Xvfb driven with xdotool: the signed-in user's book is opened by the book
// jobs and drawn on the book page; a double click on an entry whose address is a
// terminal host on loopback starts a real `pelovard baglan` child with the entry's
// stored password, which the host admits and whose report reaches the window; the
// entry's star makes it a favourite in "sik-kullanilanlar.json" and takes it back; opened
// again, the entry brings its viewer's window forward instead of connecting twice.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "arayuz/durum/cocuk.hpp"
#include "defter/istemci.hpp"
#include "destek/defter_cifti.hpp"
#include "destek/pencere_sahnesi.hpp"
#include "destek/terminal_host.hpp"
#include "destek/xvfb.hpp"
#include "hesap/giris.hpp"
#include "temel/cihaz_kimligi.hpp"

using namespace pelovard::arayuz;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// This process's children that run `pelovard baglan`, with their argument vectors
// (NUL-separated).
std::vector<std::pair<pid_t, std::string>> baglan_cocuklari() {
  std::vector<std::pair<pid_t, std::string>> v;
  for (const auto& g : fs::directory_iterator("/proc")) {
    const std::string ad = g.path().filename();
    if (ad.empty() || ad.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(g.path() / "stat");
    std::string satir;
    std::getline(stat, satir);
    const auto kapanis = satir.rfind(')');
    if (kapanis == std::string::npos) continue;
    std::istringstream s(satir.substr(kapanis + 2));
    char durum = 0;
    pid_t ebeveyn = 0;
    s >> durum >> ebeveyn;
    if (ebeveyn != ::getpid() || durum == 'Z') continue;
    std::ifstream cmd(g.path() / "cmdline");
    const std::string argv{std::istreambuf_iterator<char>(cmd), {}};
    if (argv.find(std::string("\0baglan\0", 8)) != std::string::npos) v.emplace_back(std::stoi(ad), argv);
  }
  return v;
}

// The ids in the favourites file (none when it is missing or unreadable).
std::optional<nlohmann::json> yildizlilar(const fs::path& yol) {
  std::ifstream f(yol);
  if (!f) return std::nullopt;
  auto j = nlohmann::json::parse(f, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

bool dosyada(const nlohmann::json& j, const std::string& id) {
  return j.dump().find("\"" + id + "\"") != std::string::npos;
}

// The top-level window of the viewer child `pid` (SDL names its process on it).
std::optional<std::string> goruntuleyici_penceresi(pid_t pid) {
  const auto r = destek::calistir({"timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                   std::to_string(pid)});
  if (r.durum != 0 || r.cikti.empty()) return std::nullopt;
  return r.cikti.substr(0, r.cikti.find('\n'));
}

// Whether the window is on screen ("IsViewable"); false also once it is gone.
bool gorunur(const std::string& kimlik) {
  const auto r = destek::calistir({"xwininfo", "-id", kimlik});
  return r.durum == 0 && r.cikti.find("IsViewable") != std::string::npos;
}

class DefterUctan : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xvfb", "xdotool", "xwininfo"})
      if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
    x_ = std::make_unique<destek::Xvfb>("1600x1000x24");
    ASSERT_TRUE(x_->hazir());
    // The viewer child reads these too: a loopback rendezvous address that never
    // answers keeps it away from any real server.
    ortam.koy("DISPLAY", x_->ad())
        .koy("NO_AT_BRIDGE", "1")
        .koy("PELOVARD_YEREL_YOK", "1")
        .koy("PELOVARD_SUNUCU", "127.0.0.1:9");
    fikstur = destek::defter_kur(ev.dizin() / "defter.json");
    cift.emplace(std::vector<std::string>{"--defter", (ev.dizin() / "defter.json").string()});
    cift->ortama_koy(ortam);
    const auto k = pelovard::kimlik_yukle(pelovard::kimlik_dosyasi());
    ASSERT_TRUE(k) << k.error().mesaj;
    acik = k->acik();
    const auto g = pelovard::hesap::giris("a@b.c", "pw", {acik, "masa-1", std::nullopt});
    ASSERT_TRUE(g) << g.error().mesaj;
    const auto ac =
        destek::calistir({PV_PELOVARD, "defter", "--kasa-ac"}, fikstur["kasa_sifresi"].get<std::string>() + "\n");
    ASSERT_EQ(ac.durum, 0) << ac.hata;

    // The computer the entry points at, and the entry with its password, saved in the
    // shared branch through the service as any colleague's client would.
    host.baslat();
    if (HasFatalFailure()) return;
    auto istemci = pelovard::defter::Istemci::yeni(acik);
    ASSERT_TRUE(istemci);
    ASSERT_TRUE(istemci->yukle());
    pelovard::defter::KayitIcerik icerik;
    icerik.ad = "Uzak Ofis";
    icerik.adres = host.adres();
    icerik.sifre = host.sifre;
    const auto kayit = istemci->kayit_kaydet(std::nullopt, "g-ortak", icerik);
    ASSERT_TRUE(kayit) << kayit.error().mesaj;
  }
  void TearDown() override {
    // A viewer child outlives its window: it is ended here, before its display goes.
    for (const auto& c : baglan_cocuklari()) ::kill(c.first, SIGTERM);
    const auto s = sahne.kapat();
    EXPECT_TRUE(s) << s.error().mesaj;
  }

  destek::GeciciVeri ev;
  destek::Ortam ortam;
  nlohmann::json fikstur;
  std::optional<destek::HesapCifti> cift;
  cekirdek::kimlik::AcikAnahtar acik{};
  destek::TerminalHost host;
  std::unique_ptr<destek::Xvfb> x_;
  destek::PencereSahnesi sahne;
};

}  // namespace

TEST_F(DefterUctan, KayittanBaglanirVeYildizlanir) {
  ASSERT_TRUE(sahne.ac([this](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<Arayuz>> {
    destek::PencereSahnesi::acik_tema(kit);
    Dis dis;
    dis.tara = [](Postaci, std::optional<std::uint32_t>) {};
    dis.goruntuleyici = [](std::uint64_t id, const std::string& hedef, const std::string& sifre, Postaci p) {
      return eylem::cocuk_baslat(PV_PELOVARD, id, hedef, sifre, std::move(p));
    };
    dis.one_getir = eylem::one_getir;
    auto a = std::make_unique<Arayuz>(kit, ev.veri(), std::move(dis));
    a->acik = acik;
    a->hesap = pelovard::hesap::oku();
    a->gorunum = Gorunum::Tum{};
    a->defteri_ac();
    return a;
  }));

  // The book came through the jobs, and the page draws the entry.
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return a.defter && !a.defter_mesgul && a.defter->kasa.acik; }));
  ASSERT_TRUE(sahne.yer("Uzak Ofis")) << "kayıt çizilmedi";
  const std::string id = sahne.gui([](Arayuz& a) {
    for (const auto& k : a.defter->kayitlar)
      if (k.icerik.ad == "Uzak Ofis") return k.id;
    return std::string();
  });
  ASSERT_FALSE(id.empty());
  const auto resimler = destek::test_resimleri("defter_uctan");
  if (resimler) {
    EXPECT_TRUE(sahne.resim_yaz(*resimler / "defter.png"));
  }

  // A double click starts the viewer child; the host admits it with the stored password.
  ASSERT_TRUE(sahne.cift_tikla("Uzak Ofis", [](Arayuz& a) { return !a.oturumlar.empty(); })) << "çift tık bağlanmadı";
  std::optional<std::string> bagli;
  for (auto s = host.satir(90s); s; s = host.satir(90s)) {
    if (s->starts_with("Bağlandı: ")) {
      bagli = s;
      break;
    }
  }
  ASSERT_TRUE(bagli) << "host bağlantı görmedi";
  // The child's report names the computer it reached; the window keeps it as recent.
  std::string rakamlar;
  for (const char c : host.numara)
    if (c >= '0' && c <= '9') rakamlar += c;
  const auto numara = static_cast<std::uint32_t>(std::stoul(rakamlar));
  const std::string hedef = host.adres();
  ASSERT_TRUE(sahne.bekle([&](Arayuz& a) {
    return std::ranges::any_of(a.son_baglantilar, [&](const SonBaglanti& s) {
      return s.hedef == hedef && s.numara == numara && s.ad == host.ad && s.tur == pelovard::defter::Tur::Vard;
    });
  }));
  // One child, and its password went on standard input, never on its command line.
  const auto cocuklar = baglan_cocuklari();
  ASSERT_EQ(cocuklar.size(), 1u);
  EXPECT_NE(cocuklar[0].second.find(hedef), std::string::npos);
  EXPECT_EQ(cocuklar[0].second.find(host.sifre), std::string::npos);

  // The row's star, at the list's right edge on the row's line: on, then off again.
  const auto sik = ev.veri() / "sik-kullanilanlar.json";
  const float sag = sahne.gui([](Arayuz&) {
    for (const ImGuiWindow* w : GImGui->Windows)
      if (w->WasActive && std::string_view(w->Name).find("defter-liste") != std::string_view::npos)
        return w->WorkRect.Max.x;
    return 0.0f;
  });
  ASSERT_GT(sag, 0.0f);
  // The viewer's window opened over the main window; the user brings it back.
  sahne.one_al();
  for (const bool olmali : {true, false}) {
    bool oldu = false;
    for (int deneme = 0; deneme < 3 && !oldu; ++deneme) {
      const auto p = sahne.yer("Uzak Ofis");
      ASSERT_TRUE(p);
      sahne.tikla_noktaya({sag - 20, p->y + 15});
      oldu = sahne.bekle([&](Arayuz& a) { return a.sik_kullanilanlar.contains(id) == olmali; }, 10s);
    }
    ASSERT_TRUE(oldu) << (olmali ? "yıldız eklemedi" : "yıldız çıkarmadı");
    if (resimler && olmali) {
      EXPECT_TRUE(sahne.resim_yaz(*resimler / "yildizli.png"));
    }
    std::optional<nlohmann::json> j;
    for (int i = 0; i < 200; ++i) {
      j = yildizlilar(sik);
      if (j && dosyada(*j, id) == olmali) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(j) << "sik-kullanilanlar.json yok";
    EXPECT_EQ(dosyada(*j, id), olmali) << j->dump();
  }

  // The entry opened again while its viewer is open: no second connection; the viewer's
  // window, taken off the screen by another client meanwhile, comes back to the front.
  const auto izleyici = goruntuleyici_penceresi(cocuklar[0].first);
  ASSERT_TRUE(izleyici) << "the viewer's window was not found";
  ASSERT_EQ(destek::calistir({"xdotool", "windowunmap", "--sync", *izleyici}).durum, 0);
  ASSERT_FALSE(gorunur(*izleyici));
  sahne.one_al();
  ASSERT_TRUE(sahne.cift_tikla("Uzak Ofis", [&](Arayuz&) { return gorunur(*izleyici); }))
      << "the viewer's window did not come forward";
  EXPECT_EQ(baglan_cocuklari().size(), 1u);
  EXPECT_EQ(sahne.gui([](Arayuz& a) { return a.oturumlar.size(); }), 1u);

  // Ending the child ends the session on the host and in the window.
  ::kill(cocuklar[0].first, SIGTERM);
  std::optional<std::string> bitti;
  for (auto s = host.satir(30s); s; s = host.satir(30s)) {
    if (s->starts_with("Bağlantı bitti")) {
      bitti = s;
      break;
    }
  }
  EXPECT_TRUE(bitti);
  EXPECT_TRUE(sahne.bekle([](Arayuz& a) { return a.oturumlar.empty(); }, 30s));
}
