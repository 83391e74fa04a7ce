// `pelovard baglan` as a process with its window on a private Xvfb, against a terminal
// host in test mode on loopback: the marker lines, the frame dump equal to what the X
// server shows and carrying the host's picture, keys and clicks typed with xdotool
// arriving at the host, closing the window (exit 0, the host ends the session at once),
// a file uploaded through the file panel and the file dialog arriving at the host, the
// window's events (one opening event, the order after connecting), the exit status for
// each way the connection ends, and a signed-in viewer with a password reaching a host
// by its alias or number (the account double names the number, the rendezvous double
// finds it) whose owner allowed that account no access without a password.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "cekirdek/ikili.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/yakalama.hpp"
#include "ciftler/sunucu_ciftleri.hpp"
#include "destek/arka_surec.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/dosya_penceresi.hpp"
#include "destek/goruntuleyici_sureci.hpp"
#include "destek/goruntuleyici_x11.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/oturum_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/terminal_host.hpp"
#include "destek/xvfb.hpp"
#include "pencere/goruntuleyici.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Bilgisayar = destek::PelovardEvi;

struct Ppm {
  std::size_t w = 0, h = 0;
  std::vector<std::uint32_t> p;
};
std::optional<Ppm> ppm_oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::string tur;
  std::size_t w = 0, h = 0, m = 0;
  if (!(f >> tur >> w >> h >> m) || tur != "P6" || m != 255) return std::nullopt;
  f.get();
  std::vector<unsigned char> b(w * h * 3);
  if (!f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()))) return std::nullopt;
  Ppm o{w, h, std::vector<std::uint32_t>(w * h)};
  for (std::size_t i = 0; i < w * h; ++i) o.p[i] = (b[3 * i] << 16) | (b[3 * i + 1] << 8) | b[3 * i + 2];
  return o;
}

// Whether these 1280 × 720 pixels are a picture of the synthetic screen: the frame
// whose square sits where the white pixels begin, as the capture source draws it.
bool sentetik_mi(const std::vector<std::uint32_t>& p) {
  constexpr std::uint32_t W = 1280, H = 720, kenar = 120;  // min(W, H) / 6
  if (p.size() != std::size_t{W} * H) return false;
  const auto beyaz = std::find(p.begin(), p.end(), 0xFFFFFFu);
  if (beyaz == p.end()) return false;
  const auto i = static_cast<std::uint32_t>(beyaz - p.begin());
  const std::uint32_t x = i % W, y = i / W;
  for (std::uint32_t n = 0; n < (W - kenar) * (H - kenar); ++n) {
    if ((7u * n) % (W - kenar) != x || (3u * n) % (H - kenar) != y) continue;
    const auto e = cekirdek::yakalama::SentetikKaynak(1, 0, W, H, n).resim();
    return destek::piksel(e) == p;
  }
  return false;
}

std::string girdi_satiri(cekirdek::mesaj::Girdi g) {
  return "[sınama] girdi: " + cekirdek::ikili::metin(g);
}

std::size_t kac(const std::vector<std::string>& v, std::string_view ad) {
  return static_cast<std::size_t>(std::count(v.begin(), v.end(), ad));
}
// Whether `ad` stands in `v` before `sonra` (both present).
bool once_mi(const std::vector<std::string>& v, std::string_view ad, std::string_view sonra) {
  const auto a = std::find(v.begin(), v.end(), ad), b = std::find(v.begin(), v.end(), sonra);
  return a != v.end() && b != v.end() && a < b;
}

std::string dosya_oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The viewer tests' display and host, with ImageMagick's `import` for the X server's
// own picture of the window.
class BaglanX11 : public destek::GoruntuleyiciX11 {
 protected:
  BaglanX11() { gerekenler.push_back("import"); }
};

TEST_F(BaglanX11, ResimGirdilerVeKapanis) {
  auto g = baslat(host.sifre + "\r\n");
  const auto s1 = g->satir();
  ASSERT_TRUE(s1) << g->hata();
  EXPECT_TRUE(std::regex_match(*s1, std::regex("@baglandi [0-9]{9} uzak"))) << *s1;
  EXPECT_EQ(g->satir(), "@yol IP ile doğrudan");

  // The dump: the whole window, the host's picture below the toolbar band, and the
  // same pixels the X server shows of the window. It is put in place whole (written
  // aside, then renamed): once it is there it can be read.
  const auto son = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(dokum()) && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(50ms);
  const auto a = ppm_oku(dokum());
  ASSERT_TRUE(a) << "no dump";
  ASSERT_EQ(a->w, 1280u);
  ASSERT_EQ(a->h, 760u);
  const std::vector<std::uint32_t> resim(a->p.begin() + 40 * 1280, a->p.end());
  EXPECT_TRUE(sentetik_mi(resim)) << "the dump does not show the host's synthetic screen";

  const auto ara = destek::calistir({"xdotool", "search", "--sync", "--name", "Pelo Vard"}, std::nullopt);
  ASSERT_EQ(ara.durum, 0) << ara.hata;
  const std::string id = ara.cikti.substr(0, ara.cikti.find('\n'));
  // The host's screen keeps moving, so the window shows later pictures than the dump:
  // with the host held still, the window on the X server shows the host's picture
  // exactly, in the dump's layout. (That the dump equals the window pixel for pixel is
  // the window's own test, with fixed pictures.)
  const auto yakalama = v.dizin / "yakalama.ppm";
  ::kill(host.p->pid(), SIGSTOP);
  std::optional<Ppm> once, b;
  bool gosterdi = false;
  for (int deneme = 0; deneme < 60 && !gosterdi; ++deneme) {
    std::this_thread::sleep_for(250ms);
    const auto im = destek::calistir({"import", "-window", id, "-depth", "8", yakalama.string()});
    once = std::move(b);
    b = ppm_oku(yakalama);
    gosterdi = im.durum == 0 && b && once && b->p == once->p && b->w == a->w && b->h == a->h &&
               sentetik_mi(std::vector<std::uint32_t>(b->p.begin() + 40 * 1280, b->p.end()));
  }
  ::kill(host.p->pid(), SIGCONT);
  EXPECT_TRUE(gosterdi) << "the window on the X server does not show the host's picture";

  // Input: a click on the picture, a letter and a key, in order at the host (the
  // test-mode host prints every event but pointer moves). The host, without a display,
  // names no keyboard layout, so the letter travels as text; Enter always as a key.
  using G = cekirdek::mesaj::GirdiTurleri;
  destek::calistir({"xdotool", "windowfocus", "--sync", id});
  destek::calistir({"xdotool", "mousemove", "--window", id, "640", "400"});
  destek::calistir({"xdotool", "click", "1"});
  destek::calistir({"xdotool", "click", "5"});
  destek::calistir({"xdotool", "key", "a", "Return"});
  const std::vector<std::string> beklenen{girdi_satiri(G::FareTus{0, true}), girdi_satiri(G::FareTus{0, false}),
                                          girdi_satiri(G::Karakter{U'a'}), girdi_satiri(G::Tus{0x1C, false, true}),
                                          girdi_satiri(G::Tus{0x1C, false, false})};
  std::vector<std::string> gelen;
  bool teker = false;
  while (gelen.size() < beklenen.size()) {
    auto s = host.satir(20s);
    if (!s) break;
    if (s->starts_with("[sınama] girdi: Teker"))
      teker = true;
    else if (s->starts_with("[sınama] girdi: "))
      gelen.push_back(*s);
  }
  EXPECT_EQ(gelen, beklenen);
  EXPECT_TRUE(teker) << "the wheel did not reach the host";

  // The opening event comes 1.5 s after start; on a loaded machine the steps above may
  // take less than that, so wait for it in the window's log before closing.
  const auto acilis_sonu = std::chrono::steady_clock::now() + 30s;
  while (kac(destek::olay_kaydi(kayit()), "Acildi") == 0 && std::chrono::steady_clock::now() < acilis_sonu)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(kac(destek::olay_kaydi(kayit()), "Acildi"), 1u) << "the window never logged its opening";

  // Closing the window: status 0, and the host learns of it from the viewer's goodbye,
  // well before its 15 s idle time-out could tell it (the bound is a hang guard with
  // room for a loaded machine, not a speed check).
  const auto kapanis = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(destek::kapat_iste(ekran(), std::stoul(id)));
  EXPECT_EQ(g->bitis(10s), 0);
  bool bitti = false;
  while (auto s = host.satir(10s)) {
    if (*s == "Bağlantı bitti") {
      bitti = true;
      break;
    }
  }
  EXPECT_TRUE(bitti) << "the host did not see the end of the session";
  EXPECT_LT(std::chrono::steady_clock::now() - kapanis, 12s) << "the host heard no goodbye";
  EXPECT_EQ(g->kalan(), "");

  // The window opened once (the opening event comes once, whatever the connection
  // does), and a standing session announced itself, its route and its readiness in
  // that order.
  const auto o = destek::olay_kaydi(kayit());
  EXPECT_EQ(kac(o, "Acildi"), 1u);
  EXPECT_EQ(kac(o, "Baglandi"), 1u);
  EXPECT_TRUE(once_mi(o, "Baglandi", "Yol") && once_mi(o, "Yol", "Hazir")) << fmt::format("{}", fmt::join(o, " "));
  EXPECT_EQ(kac(o, "Bitti"), 0u);
}

// How the connection ended decides the exit status: an end in an error is 1 (the end
// line says which, the marker names the kind for the parent), a window the user closed
// is 0. An empty password, given either way, is tried nowhere: the viewer stops before
// the handshake, so the host counts no wrong guess.
TEST_F(BaglanX11, BitisNedeniVeCikisDurumu) {
  struct Durum {
    const char* ad;
    std::string girdi;
    std::vector<std::string> sifre;
    int durum;
    const char* bitis;  // the end line's text; none: the user closes the window
    const char* son;    // the "@son" marker
  };
  const Durum durumlar[] = {
      {"yanlış şifre", "yanlis\n", {"--sifre-stdin"}, 1, "Şifre yanlış", "@son SifreYanlis"},
      {"boş şifre", "", {"--sifre", ""}, 1, "Bu bilgisayara bağlanmak için şifre gerekli", "@son SifreGerekli"},
      {"boş satır", "\n", {"--sifre-stdin"}, 1, "Bu bilgisayara bağlanmak için şifre gerekli", "@son SifreGerekli"},
      {"kapatılan pencere", host.sifre + "\n", {"--sifre-stdin"}, 0, nullptr, nullptr},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    fs::remove(kayit());
    auto g = baslat(d.girdi, d.sifre);
    if (!d.bitis) {
      const auto ilk = g->satir();
      ASSERT_TRUE(ilk && ilk->starts_with("@baglandi ")) << ilk.value_or("") << g->hata();
      const auto id = destek::pencere_bul("Pelo Vard");
      ASSERT_TRUE(id);
      ASSERT_NO_FATAL_FAILURE(destek::kapat_iste(ekran(), std::stoul(*id)));
    }
    const auto durum = g->bitis(60s);
    const auto cikti = g->kalan();
    EXPECT_EQ(durum, d.durum) << g->hata();
    const auto hata = g->hata();
    if (!d.bitis) {
      EXPECT_EQ(hata.find("Bağlantı bitti"), std::string::npos) << hata;
      continue;
    }
    EXPECT_EQ(cikti, std::string(d.son) + "\n");
    EXPECT_TRUE(std::regex_search(hata, std::regex(fmt::format("(^|\n)Bağlantı bitti: {}\n$", d.bitis)))) << hata;
    EXPECT_EQ(hata.find("Hata: "), std::string::npos) << hata;  // said once, by the window
    EXPECT_FALSE(fs::exists(dokum()));
    // The end reached the window once, as the last event it applied.
    const auto o = destek::olay_kaydi(kayit());
    EXPECT_EQ(kac(o, "Bitti"), 1u);
    EXPECT_TRUE(!o.empty() && o.back() == "Bitti") << fmt::format("{}", fmt::join(o, " "));
    EXPECT_EQ(kac(o, "Baglandi"), 0u);
  }
  // Without a display the window system still runs its cycle off screen: a refused
  // password ends the process the same way.
  destek::GoruntuleyiciSureci g(v.komut({"baglan", host.adres(), "--sifre-stdin", "--sunucu-yok"}), "yanlis\n",
                                v.dizin / "ekransiz.txt");
  EXPECT_EQ(g.bitis(60s), 1) << g.hata();
  EXPECT_TRUE(std::regex_search(g.hata(), std::regex("(^|\n)(Bağlantı bitti: Şifre yanlış|Hata: [^\n]*)\n$")))
      << g.hata();
  if (!g.hata().starts_with("Hata: ")) {
    EXPECT_EQ(g.kalan(), "@son SifreYanlis\n");
  }
}

// The file panel's upload button opens the file dialog; the file typed into it goes to
// the folder the panel shows on the host, byte for byte.
TEST_F(BaglanX11, PaneldenYuklenenDosyaHostaUlasir) {
  if (!destek::program_var("zenity")) GTEST_SKIP() << "zenity yok";
  const fs::path gelen = host.b.dizin / "gelen";
  fs::create_directories(gelen);
  const fs::path kaynak = v.dizin / "yuklenecek.bin";
  std::string icerik(300 * 1024 + 17, '\0');
  std::mt19937 r(7);
  for (auto& c : icerik) c = static_cast<char>(r());
  std::ofstream(kaynak, std::ios::binary) << icerik;

  auto g = baslat(host.sifre + "\n", {"--sifre-stdin"}, {"PELOVARD_DOSYALAR=" + gelen.string()});
  const auto s1 = g->satir();
  ASSERT_TRUE(s1) << g->hata();
  ASSERT_TRUE(s1->starts_with("@baglandi ")) << *s1;
  // The panel opens on the folder by itself once the session is ready; its listing
  // arrives as a `Dizin` event.
  const auto son = std::chrono::steady_clock::now() + 30s;
  while (kac(destek::olay_kaydi(kayit()), "Dizin") == 0 && std::chrono::steady_clock::now() < son)
    std::this_thread::sleep_for(100ms);
  ASSERT_EQ(kac(destek::olay_kaydi(kayit()), "Dizin"), 1u);

  // Where the upload button lies in a 1280 × 760 window at scale 1, from the window's
  // own layout.
  pelovard::pencere::arac_cubugu::Alan yukle{};
  {
    namespace gor = pelovard::goruntuleyici;
    pelovard::pencere::Goruntuleyici yerlesim("x", "x", {}, nullptr, pelovard::pencere::Saat::now());
    yerlesim.pencere_var(true);
    ::setenv("PELOVARD_DOSYALAR", gelen.c_str(), 1);
    yerlesim.hazir(true);
    ::unsetenv("PELOVARD_DOSYALAR");
    yerlesim.dizin(gelen.string(), {}, std::nullopt);
    yerlesim.ciz(1280, 760);
    for (const auto& [ad, a] : yerlesim.panel.dugmeler)
      if (ad == "yukle") yukle = a;
  }
  ASSERT_GT(yukle.en, 0);

  const auto id = destek::pencere_bul("Pelo Vard");
  ASSERT_TRUE(id);
  destek::calistir({"xdotool", "mousemove", "--window", *id,
                    fmt::format("{}", static_cast<int>(yukle.x + yukle.en / 2)),
                    fmt::format("{}", static_cast<int>(yukle.y + yukle.boy / 2))});
  destek::calistir({"xdotool", "click", "1"});
  const auto secici = destek::pencere_bul("Karşıya yüklenecek dosyalar");
  ASSERT_TRUE(secici) << "the file dialog did not open";
  // The window goes on with its events (its ticks, every 500 ms) while the dialog is open.
  {
    const auto once = destek::olay_kaydi(kayit()).size();
    const auto sinir = std::chrono::steady_clock::now() + 10s;
    while (destek::olay_kaydi(kayit()).size() <= once + 2 && std::chrono::steady_clock::now() < sinir)
      std::this_thread::sleep_for(100ms);
    EXPECT_GT(destek::olay_kaydi(kayit()).size(), once + 2) << "the window stood still while the file dialog was open";
  }
  // The dialog as a user drives it: the location field, the path, Return.
  ASSERT_TRUE(destek::dosya_penceresinde_sec("Karşıya yüklenecek dosyalar", kaynak.string()))
      << "the file dialog did not take the path";

  const fs::path varis = gelen / kaynak.filename();
  const auto bitis = std::chrono::steady_clock::now() + 30s;
  while (!(fs::exists(varis) && fs::file_size(varis) == icerik.size() && dosya_oku(varis) == icerik) &&
         std::chrono::steady_clock::now() < bitis)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(fs::exists(varis)) << "nothing arrived in " << gelen;
  EXPECT_TRUE(dosya_oku(varis) == icerik) << "the file arrived with other bytes";
  // The panel lists the folder again by itself, so that the new file shows.
  const auto liste = std::chrono::steady_clock::now() + 10s;
  while (kac(destek::olay_kaydi(kayit()), "Dizin") < 2 && std::chrono::steady_clock::now() < liste)
    std::this_thread::sleep_for(100ms);
  EXPECT_GE(kac(destek::olay_kaydi(kayit()), "Dizin"), 2u) << "the folder was not listed again after the upload";

  ASSERT_NO_FATAL_FAILURE(destek::kapat_iste(ekran(), std::stoul(*id)));
  EXPECT_EQ(g->bitis(10s), 0) << g->hata();
}

// A folder goes up as a person sends it: the folder button, the folder dialog, the
// folder's path; it arrives on the host with its tree, its bytes and its modes.
TEST_F(BaglanX11, PaneldenKlasorYuklenir) {
  if (!destek::program_var("zenity")) GTEST_SKIP() << "zenity yok";
  const fs::path gelen = host.b.dizin / "gelen";
  fs::create_directories(gelen);
  const fs::path kaynak = v.dizin / "proje";
  fs::create_directories(kaynak / "alt" / "derin");
  fs::create_directories(kaynak / "bos");
  const std::vector<std::pair<fs::path, std::string>> dosyalar{
      {"okubeni.txt", "klasörün ilk dosyası\n"},
      {"alt/veri.bin", std::string(70 * 1024 + 3, '\x5a')},
      {"alt/derin/calistir.sh", "#!/bin/sh\necho merhaba\n"},
  };
  for (const auto& [ad, icerik] : dosyalar) std::ofstream(kaynak / ad, std::ios::binary) << icerik;
  fs::permissions(kaynak / "alt/derin/calistir.sh", fs::perms::owner_all | fs::perms::group_read);

  auto g = baslat(host.sifre + "\n", {"--sifre-stdin"}, {"PELOVARD_DOSYALAR=" + gelen.string()});
  const auto s1 = g->satir();
  ASSERT_TRUE(s1 && s1->starts_with("@baglandi ")) << g->hata();
  const auto son = std::chrono::steady_clock::now() + 30s;
  while (kac(destek::olay_kaydi(kayit()), "Dizin") == 0 && std::chrono::steady_clock::now() < son)
    std::this_thread::sleep_for(100ms);
  ASSERT_EQ(kac(destek::olay_kaydi(kayit()), "Dizin"), 1u);

  pelovard::pencere::arac_cubugu::Alan klasor{};
  {
    namespace gor = pelovard::goruntuleyici;
    pelovard::pencere::Goruntuleyici yerlesim("x", "x", {}, nullptr, pelovard::pencere::Saat::now());
    yerlesim.pencere_var(true);
    ::setenv("PELOVARD_DOSYALAR", gelen.c_str(), 1);
    yerlesim.hazir(true);
    ::unsetenv("PELOVARD_DOSYALAR");
    yerlesim.dizin(gelen.string(), {}, std::nullopt);
    yerlesim.ciz(1280, 760);
    for (const auto& [ad, a] : yerlesim.panel.dugmeler)
      if (ad == "klasor") klasor = a;
  }
  ASSERT_GT(klasor.en, 0);
  const auto id = destek::pencere_bul("Pelo Vard");
  ASSERT_TRUE(id);
  destek::calistir({"xdotool", "mousemove", "--window", *id,
                    fmt::format("{}", static_cast<int>(klasor.x + klasor.en / 2)),
                    fmt::format("{}", static_cast<int>(klasor.y + klasor.boy / 2))});
  destek::calistir({"xdotool", "click", "1"});
  ASSERT_TRUE(destek::pencere_bul("Karşıya yüklenecek klasörler")) << "the folder dialog did not open";
  ASSERT_TRUE(destek::dosya_penceresinde_sec("Karşıya yüklenecek klasörler", kaynak.string()))
      << "the folder dialog did not take the path";

  const fs::path varis = gelen / "proje";
  const auto tamam = [&] {
    for (const auto& [ad, icerik] : dosyalar)
      if (!fs::exists(varis / ad) || dosya_oku(varis / ad) != icerik) return false;
    return fs::is_directory(varis / "bos");
  };
  const auto bitis = std::chrono::steady_clock::now() + 30s;
  while (!tamam() && std::chrono::steady_clock::now() < bitis) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(tamam()) << "the folder did not arrive whole in " << gelen;
  EXPECT_EQ(fs::status(varis / "alt/derin/calistir.sh").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read);
  ASSERT_NO_FATAL_FAILURE(destek::kapat_iste(ekran(), std::stoul(*id)));
  EXPECT_EQ(g->bitis(10s), 0) << g->hata();
}

}  // namespace

// A window closed while the host is still deciding (here: waiting for its user's
// approval) ends the process with status 0, and the host is free at once, not after
// its approval wait of 32 s. The window opened once meanwhile, with no session standing.
TEST(BaglanX11Onay, OnayBeklenirkenKapatilanPencereHostuBirakir) {
  using namespace destek;
  for (const char* p : {"Xvfb", "xdotool"})
    if (!program_var(p)) GTEST_SKIP() << p << " yok";
  Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());

  asenkron::Calisma calisma{3};
  auto [og, oa] = asenkron::sinirsiz_kanal<HostOlayi>();
  std::atomic<bool> soruldu{false};
  std::vector<asenkron::TekGonderici<bool>> yanitsiz;  // held: the user never answers
  std::mutex m;
  HostAyari ayar;
  ayar.ad = "onayli";
  ayar.kimlik = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
  ayar.olaylar = std::move(og);
  ayar.gecici_sifre->yaz("246810");
  ayar.onay_sor = [&](std::string, std::uint32_t) {
    auto [g, a] = asenkron::tek<bool>();
    std::lock_guard k(m);
    yanitsiz.push_back(std::move(g));
    soruldu = true;
    return std::move(a);
  };
  auto sunucu =
      HostSunucusu::yeni(std::move(ayar), std::make_unique<DonanKaynak>(std::make_shared<DonanKaynak::Durum>()),
                         std::make_unique<KayitGirdi>(std::make_shared<GirdiKaydi>()), HostSureleri{});
  tasima::Uc uc;
  calisma.calistir([](tasima::Uc& u, std::shared_ptr<HostSunucusu> s) -> asio::awaitable<void> {
    auto ay = tasima::sunucu_ayari(sabitler::alpn_oturum);
    auto r = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ay));
    if (!r) throw std::runtime_error(r.error().mesaj);
    u = std::move(*r);
    asenkron::baslat(co_await asio::this_coro::executor, HostSunucusu::dinle(s, u));
  }(uc, sunucu));

  Bilgisayar v;
  destek::GoruntuleyiciSureci g(
      v.komut(
          {"baglan", fmt::format("127.0.0.1:{}", uc.yerel_adres().port()), "--sifre-stdin"},
          {"DISPLAY=" + x.ad(), "SDL_VIDEODRIVER=x11", "PELOVARD_OLAY_KAYDI=" + (v.dizin / "olaylar.txt").string()}),
      "246810\n", v.dizin / "hata.txt");
  const auto son = std::chrono::steady_clock::now() + 30s;
  while (!soruldu && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(soruldu) << g.hata();
  EXPECT_TRUE(sunucu->mesgul());
  // The window opens once while the session is still waiting.
  const auto acildi = std::chrono::steady_clock::now() + 10s;
  while (kac(destek::olay_kaydi(v.dizin / "olaylar.txt"), "Acildi") == 0 && std::chrono::steady_clock::now() < acildi)
    std::this_thread::sleep_for(50ms);
  const auto ara = calistir({"xdotool", "search", "--sync", "--name", "Pelo Vard"});
  ASSERT_EQ(ara.durum, 0) << ara.hata;
  ASSERT_NO_FATAL_FAILURE(destek::kapat_iste(x.ad(), std::stoul(ara.cikti.substr(0, ara.cikti.find('\n')))));
  EXPECT_EQ(g.bitis(10s), 0) << g.hata();
  EXPECT_EQ(g.kalan(), "");  // no marker line: no session stood
  const auto bos = std::chrono::steady_clock::now() + 5s;
  while (sunucu->mesgul() && std::chrono::steady_clock::now() < bos) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sunucu->mesgul()) << "the host still holds the closed viewer: " << g.hata();
  const auto o = destek::olay_kaydi(v.dizin / "olaylar.txt");
  EXPECT_EQ(kac(o, "Acildi"), 1u);
  EXPECT_EQ(kac(o, "Baglandi"), 0u);
  uc.kapat();
  calisma.durdur();
}

// A signed-in user connects with the computer's password, by its alias (the account
// double resolves it to the number and key) and by its number typed with spaces: the
// rendezvous double finds it, and the session stands on the punched path. The host's
// owner allows account access, but not to this user: a ticket would be refused there,
// so the viewer, holding a password, asks for none and the password decides.
TEST(BaglanX11Ad, SifreyleTakmaAdaVeNumarayaUlasilir) {
  for (const char* p : {"Xvfb", "xdotool"})
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());

  auto ciftler_ = ciftler::sunucu_ciftleri_ac(314159265);
  ASSERT_TRUE(ciftler_) << ciftler_.error().mesaj;
  auto& sinyal = ciftler_->sinyal;
  const auto sunucu = ciftler_->adres();

  destek::TerminalHost host;
  ASSERT_NO_FATAL_FAILURE(host.baslat({"--sunucu", sunucu}));
  std::string acik;
  for (int i = 0; i < 300 && acik.empty(); ++i) {
    for (const auto& o : sinyal->olaylar())
      if (o.value("olay", "") == "kayitli") acik = o.value("acik", "");
    if (acik.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(acik.size(), 64u) << "the host did not register";

  Bilgisayar v;
  const auto defter = v.dizin / "defter.json";
  destek::yaz(defter, nlohmann::json({{"adlar", {{"ofis@firma", {{"numara", 314159265}, {"acik", acik}}}}}}).dump());
  destek::HesapCifti cift({"--defter", defter.string()});
  const std::vector<std::string> api{"PELOVARD_API=" + cift.api(), "PELOVARD_API_ANAHTARI=" + cift.anahtar(),
                                     "PELOVARD_YEREL_YOK=1"};
  const auto giris = destek::calistir(v.komut({"giris", "a@b.c"}, api), "pw\n");
  ASSERT_EQ(giris.durum, 0) << giris.hata;

  auto ortam = api;
  ortam.insert(ortam.end(), {"DISPLAY=" + x.ad(), "SDL_VIDEODRIVER=x11"});
  for (const char* hedef : {" Ofis@Firma", "314 159 265"}) {
    SCOPED_TRACE(hedef);
    destek::GoruntuleyiciSureci g(v.komut({"baglan", hedef, "--sifre-stdin", "--sunucu", sunucu}, ortam),
                                  host.sifre + "\n", v.dizin / "hata.txt");
    // The resolution's own line, then the marker lines.
    const auto s1 = g.satir();
    ASSERT_TRUE(s1) << g.hata();
    EXPECT_TRUE(
        std::regex_match(*s1, std::regex(R"(Sunucu üzerinden bulundu: uzak · Doğrudan \(127\.0\.0\.1:[0-9]+\))")))
        << *s1;
    EXPECT_EQ(g.satir(), "@baglandi 314159265 uzak") << g.hata();
    EXPECT_EQ(g.satir(), "@yol Doğrudan") << g.hata();

    const auto id = destek::pencere_bul("Pelo Vard");
    ASSERT_TRUE(id);
    ASSERT_NO_FATAL_FAILURE(destek::kapat_iste(x.ad(), std::stoul(*id)));
    EXPECT_EQ(g.bitis(10s), 0) << g.hata();
    // The host renews its temporary password after a session: the next one uses that.
    while (const auto s = host.p->satir(10s)) {
      if (s->starts_with("Yeni şifre: ")) {
        host.sifre = s->substr(std::string_view("Yeni şifre: ").size());
        break;
      }
    }
  }
  cift.bosalt();
  EXPECT_EQ(cift.sayi("/api/vard/ad/ofis@firma"), 1u);
  EXPECT_EQ(cift.sayi("/api/vard/bilet"), 0u);  // a password given: no ticket asked for
}
