// The main window on a private Xvfb, driven as a person would with xdotool: a typed
// number and Return queue the connection (the box empties), "Kopyala" puts the number
// and password on the clipboard and confirms for 1.5 s, "Koyu" in the theme menu
// rewrites "tema.txt" and the next frame is dark, and a viewer connected to the
// window's host shows the red strip, which "Bağlantıyı kes" ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "destek/goruntuleyici_sureci.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"
#include "gorsel/png.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A background process whose standard output and error go to files.
class Surec {
 public:
  Surec(const std::vector<std::string>& argv, const std::filesystem::path& cikti) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, cikti.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    if (posix_spawnp(&pid_, a[0], &fa, nullptr, a.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Surec() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int d = 0;
    waitpid(pid_, &d, 0);
  }
  Surec(const Surec&) = delete;
  Surec& operator=(const Surec&) = delete;

 private:
  pid_t pid_ = -1;
};

std::string oku(const std::filesystem::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Ekran {
  std::string ad;
  std::filesystem::path klasor;

  std::optional<pelovard::gorsel::Resim> goruntu() const {
    const auto yol = klasor / "ekran.png";
    if (destek::calistir({"import", "-display", ad, "-window", "root", yol.string()}).durum != 0) return std::nullopt;
    const std::string b = oku(yol);
    return pelovard::gorsel::png_coz(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
  }
  std::uint32_t piksel(std::uint32_t x, std::uint32_t y) const {
    const auto r = goruntu();
    if (!r) return 0xFFFFFFFFu;
    const auto* p = &r->rgba[(static_cast<std::size_t>(y) * r->en + x) * 4];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  // A rectangle of the screen as bytes, for comparing two moments.
  std::string bolge(std::uint32_t x, std::uint32_t y, std::uint32_t en, std::uint32_t boy) const {
    const auto r = goruntu();
    std::string s;
    if (!r) return s;
    for (std::uint32_t j = y; j < y + boy; ++j) {
      s.append(reinterpret_cast<const char*>(&r->rgba[(static_cast<std::size_t>(j) * r->en + x) * 4]), en * 4);
    }
    return s;
  }
  void xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    const auto s = destek::calistir(args);
    ASSERT_EQ(s.durum, 0) << s.hata;
  }
  void tikla(int x, int y) const {
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(150ms);
    // Pressed and released in separate frames, as a hand does it.
    xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(300ms);
    xdotool({"mouseup", "1"});
    std::this_thread::sleep_for(300ms);
  }
  // ImGui 1.86 reads keys once a frame: a press released before the next frame is lost.
  void tus(const std::string& tus_adi) const {
    // Held over several frames: a loaded machine draws slowly, and a key pressed and
    // released within one frame is not seen.
    xdotool({"keydown", tus_adi});
    std::this_thread::sleep_for(350ms);
    xdotool({"keyup", tus_adi});
    std::this_thread::sleep_for(300ms);
  }
  std::string pano() const {
    return destek::calistir({"xclip", "-display", ad, "-selection", "clipboard", "-o"}).cikti;
  }
};

template <class F>
bool bekle(F&& f, std::chrono::milliseconds sure = 20s) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (std::chrono::steady_clock::now() < son) {
    if (f()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

}  // namespace

TEST(BaglanPenceresiX11, KutuKopyaTemaVeOturumSeridi) {
  for (const char* p : {"Xvfb", "xdotool", "xclip", "import"}) {
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  }
  destek::Xvfb x("1280x800x24");
  ASSERT_TRUE(x.hazir());
  destek::PelovardEvi ev;
  const Ekran e{x.ad(), ev.dizin};
  const auto port = std::to_string(21000 + (getpid() * 17) % 20000);
  const auto log = ev.dizin / "pencere.txt";
  Surec pencere(ev.komut({"--port", port, "--sunucu-yok"}, {"DISPLAY=" + x.ad(), "PELOVARD_YEREL_YOK=1"}), log);
  // The window opens in the middle of the screen; the probes below count from its
  // corner, so it is moved there once shown, as a person would drag it.
  ASSERT_TRUE(bekle([&] {
    return destek::calistir({"xdotool", "search", "--onlyvisible", "--name", "^Pelo Vard$", "windowmove", "%@", "0",
                             "0"})
               .durum == 0;
  })) << oku(log);
  // Ready when the card shows the number: the page background at the card's edge.
  ASSERT_TRUE(bekle([&] {
    return destek::calistir({"xdotool", "search", "--name", "^Pelo Vard$"}).durum == 0 &&
           e.piksel(600, 500) == 0xFFFFFF && e.piksel(50, 700) == 0x0F1A45;
  })) << oku(log);

  // The first frames draw font sizes not baked yet with the nearest baked one, and the
  // bake takes a while: the empty box is the settled one, unchanged for 1.5 s.
  std::string bos_kutu = e.bolge(250, 160, 500, 30);
  auto sabit = std::chrono::steady_clock::now();
  ASSERT_TRUE(bekle([&] {
    std::string simdi = e.bolge(250, 160, 500, 30);
    if (simdi != bos_kutu) {
      bos_kutu = std::move(simdi);
      sabit = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - sabit >= 1500ms;
  }));

  // Type a number and Return: the box hands it on and empties (its hint is back). The
  // password dialog the window opens for an unknown number darkens the page behind it. A
  // loaded machine can drop a typed key, so the whole entry is tried up to three times.
  bool diyalog = false;
  for (int deneme = 0; deneme < 3 && !diyalog; ++deneme) {
    e.tikla(600, 174);
    e.xdotool({"keydown", "ctrl+a"});
    std::this_thread::sleep_for(350ms);
    e.xdotool({"keyup", "ctrl+a"});
    e.tus("BackSpace");
    e.xdotool({"type", "--delay", "120", "123 456 789"});
    std::this_thread::sleep_for(800ms);
    EXPECT_NE(e.bolge(250, 160, 500, 30), bos_kutu);
    e.tus("Return");
    diyalog = bekle([&] { return e.piksel(1100, 400) != 0xFFFFFF; }, 15s);
  }
  EXPECT_TRUE(diyalog);
  e.tus("Escape");
  EXPECT_TRUE(bekle([&] { return e.piksel(1100, 400) == 0xFFFFFF; }, 15s));
  e.tikla(600, 400);  // away from the box, so that its frame is the idle one again
  EXPECT_TRUE(bekle([&] { return e.bolge(250, 160, 500, 30) == bos_kutu; }, 15s));

  // "Kopyala": two lines on the clipboard, "Kopyalandı ✓" for 1.5 s.
  const std::string dugme_once = e.bolge(240, 650, 180, 40);
  e.tikla(304, 669);
  e.xdotool({"mousemove", "700", "400"});  // no hover look, no tooltip
  std::this_thread::sleep_for(200ms);
  const std::string pano = e.pano();
  EXPECT_TRUE(pano.starts_with("ID: ")) << pano;
  const auto satir = pano.find("\nŞifre: ");
  ASSERT_NE(satir, std::string::npos) << pano;
  EXPECT_EQ(satir, std::string("ID: 123 456 789").size());
  const std::string sifre = pano.substr(satir + std::string("\nŞifre: ").size());
  EXPECT_NE(e.bolge(240, 650, 180, 40), dugme_once);
  EXPECT_TRUE(bekle([&] { return e.bolge(240, 650, 180, 40) == dugme_once; }, 3s));

  // "Koyu" in the theme menu: the file and the next frame.
  const std::string menusuz = e.bolge(900, 50, 300, 80);
  e.tikla(1057, 30);
  ASSERT_TRUE(bekle([&] { return e.bolge(900, 50, 300, 80) != menusuz; }, 5s));
  std::this_thread::sleep_for(300ms);
  e.tikla(1048, 94);
  EXPECT_TRUE(bekle([&] { return oku(ev.veri() / "tema.txt") == "koyu"; }, 3s)) << oku(ev.veri() / "tema.txt");
  EXPECT_TRUE(bekle([&] { return e.piksel(600, 500) == 0x0B1020; }, 5s));
  e.tikla(600, 400);

  // A viewer on this host, on a display of its own: the red strip with its clock, then
  // "Bağlantıyı kes" ends its session from the host's side while its window stays open.
  destek::Xvfb x2("800x600x24");
  ASSERT_TRUE(x2.hazir());
  setenv("DISPLAY", x.ad().c_str(), 1);  // xdotool goes on driving the main window's display
  destek::PelovardEvi izleyici;
  destek::GoruntuleyiciSureci g(izleyici.komut({"baglan", "127.0.0.1:" + port, "--sifre-stdin", "--sunucu-yok"},
                                               {"DISPLAY=" + x2.ad(), "PELOVARD_YEREL_YOK=1"}),
                                sifre + "\n", izleyici.dizin / "hata.txt");
  const auto ilk = g.satir(30s);
  ASSERT_TRUE(ilk && ilk->starts_with("@baglandi ")) << ilk.value_or("(sessiz)") << g.hata();
  ASSERT_TRUE(bekle([&] { return e.piksel(8, 82) == 0xFF6B5E; }, 15s));
  e.tikla(1130, 82);
  EXPECT_TRUE(bekle([&] { return e.piksel(8, 82) == 0x0B1020; }, 15s)) << g.hata() << oku(log);

  EXPECT_TRUE(bekle([&] { return g.hata().find("Bağlantı bitti") != std::string::npos; }, 15s)) << g.hata();
}
