// The main-window kit: one headless frame of the demonstration page and of the main
// window's connect view (layout and drawing lists, no rasterising; target <= 2 ms), and
// real windows' processor use under a private Xvfb: the demonstration page idle (only
// the 2 s refresh) and with the brand mark animating, and `pelovard` itself with its
// host running: idle over 60 s with its brand mark's periodic light (target at most 3 %
// of a core), with the pointer resting on the mark (at most 10 %), minimised (no frame),
// with the frames each drew (full frames and frames of the live regions alone); then the
// time from a click on "Giriş yap" to the sign-in dialog on screen; and with a session
// being opened, its strip's spinner turning (at most 5 %).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/destek/xvfb.hpp"
#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/kit/ornek.hpp"

// Last: Xlib's macros stay out of the other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace pelovard::arayuz;

extern char** environ;

namespace {

void BM_BasliksizKare(benchmark::State& st) {
  Basliksiz b(st.range(0) ? Tercih::Koyu : Tercih::Acik);
  b.kare([](Kit& k) { ornek_kok_ciz(k); }, false);  // bakes the sizes the page uses
  b.kare([](Kit& k) { ornek_kok_ciz(k); }, false);
  int kose = 0;
  for (auto _ : st) {
    b.bekle(1.0 / 60);
    kose = b.kare([](Kit& k) { ornek_kok_ciz(k); }, false).kose;
  }
  st.counters["kose"] = kose;
}
BENCHMARK(BM_BasliksizKare)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The main window's whole frame on the connect view (top bar, notifications, the view),
// its state without host or runtime, in a private data folder.
void BM_BaglanSayfasiKare(benchmark::State& st) {
  const auto ev = std::filesystem::temp_directory_path() / ("pv-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(ev);
  {
    Basliksiz b(st.range(0) ? Tercih::Koyu : Tercih::Acik);
    Arayuz a(b.kit(), ev);
    a.numara = 123456789;
    auto kare = [&](Kit& k) { a.ui(k); };
    b.kare(kare);  // bakes the sizes the view uses
    b.kare(kare);
    int kose = 0;
    for (auto _ : st) {
      b.bekle(1.0 / 60);
      kose = b.kare(kare).kose;
    }
    st.counters["kose"] = kose;
  }
  std::filesystem::remove_all(ev);
}
BENCHMARK(BM_BaglanSayfasiKare)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The window runs in a child process (GLFW wants the main thread, and the figure must
// be that process's own), which reports through a pipe.
bool pencere_olc(const OrnekAyari& ayar, OrnekOlcumu& olcum) {
  int boru[2];
  if (pipe(boru) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(boru[0]);
    const auto s = ornek_penceresi(ayar);
    const OrnekOlcumu o = s ? *s : OrnekOlcumu{};
    const ssize_t n = write(boru[1], &o, sizeof o);
    _exit(s && n == static_cast<ssize_t>(sizeof o) ? 0 : 1);
  }
  close(boru[1]);
  const ssize_t n = read(boru[0], &olcum, sizeof olcum);
  close(boru[0]);
  int durum = 0;
  waitpid(pid, &durum, 0);
  return n == static_cast<ssize_t>(sizeof olcum) && WIFEXITED(durum) && WEXITSTATUS(durum) == 0;
}

double islemci_sn(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string satir;
  std::getline(f, satir);
  // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
  std::istringstream s(satir.substr(satir.rfind(')') + 2));
  std::string alan;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && s >> alan; ++i) {
    if (i == 14) utime = std::stod(alan);
    if (i == 15) stime = std::stod(alan);
  }
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// `pelovard` with its host (no server, no scan) idle for `saniye` after a warm-up; its
// frames are counted from the window runner's trace lines. With `hedef`, the window starts
// a session to it (`--hedef`) and only that state is measured: the session strip's
// spinner turning (target at most 5 % of a core, like the other idle rows).
void ana_pencere_olc(const std::string& ekran, double saniye, const std::string& hedef = {}) {
  const auto ev = std::filesystem::temp_directory_path() / ("pv-bench-ev-" + std::to_string(::getpid()));
  std::filesystem::create_directories(ev);
  const auto iz = ev / "iz.txt";
  const std::vector<std::string> args = {
      "env",         "-u",           "XDG_DATA_HOME",          "-u",        "PELOVARD_SUNUCU",
      "HOME=" + ev.string(), "DISPLAY=" + ekran, "PELOVARD_YEREL_YOK=1", "PELOVARD_IZ=1", PV_PELOVARD,
      "--port",      "0",            "--sunucu-yok"};
  std::vector<std::string> tum = args;
  if (!hedef.empty()) tum.insert(tum.end(), {"--hedef", hedef});
  std::vector<char*> argv;
  for (const auto& a : tum) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, iz.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int e = posix_spawnp(&pid, "env", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (e != 0) {
    std::printf("ana pencere: başlatılamadı\n");
    return;
  }
  // Full frames and frames that redrew the live regions alone, from the trace.
  auto kareler = [&](const char* tur) {
    std::ifstream f(iz);
    std::string s;
    std::uint64_t n = 0;
    while (std::getline(f, s)) n += s.starts_with(tur);
    return n;
  };
  auto yuk = [] {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
  };
  auto olc = [&](const char* ad, double sn) {
    const double c0 = islemci_sn(pid);
    const auto k0 = kareler("pencere: kare"), z0 = kareler("pencere: canli"), m0 = kareler("pencere: simgede");
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(sn));
    const double c = islemci_sn(pid) - c0;
    const double sure = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("pencere %-30s %6.1f sn  tam kare %5llu  canli kare %5llu  simgede kare %3llu  islemci %.3f sn = %.2f %% cekirdek"
                "  (yuk %s)\n",
                ad, sure, static_cast<unsigned long long>(kareler("pencere: kare") - k0),
                static_cast<unsigned long long>(kareler("pencere: canli") - z0),
                static_cast<unsigned long long>(kareler("pencere: simgede") - m0), c, 100.0 * c / sure, yuk().c_str());
    std::fflush(stdout);
  };
  Display* d = XOpenDisplay(ekran.c_str());
  Window w = 0;
  for (int i = 0; d && i < 300 && !w; ++i) {
    Window kok = 0, ust = 0, *cocuklar = nullptr;
    unsigned n = 0;
    XQueryTree(d, DefaultRootWindow(d), &kok, &ust, &cocuklar, &n);
    for (unsigned j = 0; j < n && !w; ++j) {
      char* ad = nullptr;
      if (XFetchName(d, cocuklar[j], &ad) && ad) {
        if (std::strcmp(ad, "Pelo Vard") == 0) w = cocuklar[j];
        XFree(ad);
      }
    }
    if (cocuklar) XFree(cocuklar);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Where the window is on the screen, read when the pointer is aimed: the window is
  // placed in the middle of the screen after it was found, not where it was created.
  int wx = 0, wy = 0;
  auto konum = [&] {
    if (!w) return;
    Window c = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &wx, &wy, &c);
  };
  auto imlec = [&](int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XSync(d, False);
  };
  if (d) imlec(1590, 990);  // off the window
  // The brand mark runs its light for 3.4 s out of every 10.4 s from the first frame.
  std::this_thread::sleep_for(std::chrono::seconds(hedef.empty() ? 5 : 2));
  olc(hedef.empty() ? "pelovard bosta (isaret ile)" : "oturum acilirken (donen ile)", saniye);
  if (d && w && hedef.empty()) {
    konum();
    imlec(wx + 37, wy + 31);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    olc("imlec isaretin uzerinde", 20);
    imlec(1590, 990);
    // What a window manager writes when it minimises the window.
    const Atom a = XInternAtom(d, "WM_STATE", False);
    long v[2] = {IconicState, 0};
    XChangeProperty(d, w, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char*>(v), 2);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    olc("simge durumunda", 20);
    v[0] = NormalState;
    XChangeProperty(d, w, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char*>(v), 2);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // A click on "Giriş yap" until the dialog's backdrop darkens the page.
    auto piksel = [&](int x, int y) {
      XImage* i = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
      const unsigned long p = i ? XGetPixel(i, 0, 0) : 0;
      if (i) XDestroyImage(i);
      return p;
    };
    std::vector<double> sureler;
    for (int i = 0; i < 8; ++i) {
      const unsigned long bos = piksel(600, 400);
      imlec(wx + 1138, wy + 29);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const auto t0 = std::chrono::steady_clock::now();
      XTestFakeButtonEvent(d, 1, True, 0);
      XTestFakeButtonEvent(d, 1, False, 0);
      XSync(d, False);
      double ms = -1;
      while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10)) {
        if (piksel(600, 400) != bos) {
          ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      sureler.push_back(ms);
      const KeyCode esc = XKeysymToKeycode(d, XK_Escape);
      XTestFakeKeyEvent(d, esc, True, 0);
      XSync(d, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      XTestFakeKeyEvent(d, esc, False, 0);
      XSync(d, False);
      for (int j = 0; j < 500 && piksel(600, 400) != bos; ++j) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    std::printf("pencere tiklamadan giris penceresine (ms):");
    for (double ms : sureler) std::printf(" %.0f", ms);
    std::sort(sureler.begin(), sureler.end());
    std::printf("  ortanca %.0f  (yuk %s)\n", sureler[sureler.size() / 2], yuk().c_str());
  }
  if (d) XCloseDisplay(d);
  ::kill(pid, SIGTERM);
  int durum = 0;
  waitpid(pid, &durum, 0);
  std::filesystem::remove_all(ev);
  std::fflush(stdout);
}

void pencere_raporu() {
  destek::Xvfb x("1600x1000x24");
  if (!x.hazir()) {
    std::printf("Xvfb yok: pencere ölçümleri atlandı\n");
    return;
  }
  struct Olcu {
    const char* ad;
    OrnekAyari ayar;
  };
  const Olcu olculer[] = {
      {"bosta (yalnız 2 sn yenileme)", {.koyu = true, .isaret = false, .saniye = 60, .isinma = 2}},
      {"isaret canlandirmasi ile", {.koyu = true, .isaret = true, .saniye = 20.8, .isinma = 2}},
  };
  for (const auto& o : olculer) {
    OrnekOlcumu m;
    if (!pencere_olc(o.ayar, m)) {
      std::printf("%s: pencere açılamadı\n", o.ad);
      continue;
    }
    std::printf("pencere %-30s %6.1f sn  kare %5llu (%.2f/sn)  islemci %.3f sn = %.3f %% cekirdek\n", o.ad, m.sure_sn,
                static_cast<unsigned long long>(m.kareler), static_cast<double>(m.kareler) / m.sure_sn, m.islemci_sn,
                100.0 * m.islemci_sn / m.sure_sn);
  }
  std::fflush(stdout);
  ana_pencere_olc(x.ad(), 60);
  // A session being opened to a loopback port that takes the packets and never answers:
  // the strip shows "… bağlanıyor…" with its spinner for as long as the viewer waits.
  const int sessiz = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in adres{};
  adres.sin_family = AF_INET;
  adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t uzunluk = sizeof adres;
  if (sessiz >= 0 && ::bind(sessiz, reinterpret_cast<sockaddr*>(&adres), sizeof adres) == 0 &&
      ::getsockname(sessiz, reinterpret_cast<sockaddr*>(&adres), &uzunluk) == 0) {
    ana_pencere_olc(x.ad(), 8, "127.0.0.1:" + std::to_string(ntohs(adres.sin_port)));
  } else {
    std::printf("oturum olcumu: yerel soket acilamadi\n");
  }
  if (sessiz >= 0) ::close(sessiz);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything starts a thread: the window runs in a forked child.
  bool pencere = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pencere-yok") == 0) pencere = false;
  }
  if (pencere) pencere_raporu();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
