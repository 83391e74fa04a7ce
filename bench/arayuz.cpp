// The main-window kit: one headless frame of the demonstration page and of the main
// window's connect view (layout and drawing lists, no rasterising; target <= 2 ms), and
// real windows' processor use under a private Xvfb: the demonstration page idle (only
// the 2 s refresh) and with the brand mark animating, and `pelovard` itself idle with its
// host running (target: at most 0.5 % of a core), with the frames each drew.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
// frames are counted from the window runner's trace lines.
void ana_pencere_olc(const std::string& ekran, double saniye) {
  const auto ev = std::filesystem::temp_directory_path() / ("pv-bench-ev-" + std::to_string(::getpid()));
  std::filesystem::create_directories(ev);
  const auto iz = ev / "iz.txt";
  const std::vector<std::string> args = {
      "env",         "-u",           "XDG_DATA_HOME",          "-u",        "PELOVARD_SUNUCU",
      "HOME=" + ev.string(), "DISPLAY=" + ekran, "PELOVARD_YEREL_YOK=1", "PELOVARD_IZ=1", PV_PELOVARD,
      "--port",      "0",            "--sunucu-yok"};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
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
  auto kareler = [&] {
    std::ifstream f(iz);
    std::string s;
    std::uint64_t n = 0;
    while (std::getline(f, s)) n += s.starts_with("pencere: kare");
    return n;
  };
  // The brand mark runs its light for 3.4 s out of every 10.4 s from the first frame
  // (about 1 s after the start): from 5 s to 10 s the window is at rest.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  {
    const double c0 = islemci_sn(pid);
    const auto n0 = kareler();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double c = islemci_sn(pid) - c0;
    const auto n = kareler() - n0;
    std::printf("pencere %-30s %6.1f sn  kare %5llu (%.2f/sn)  islemci %.3f sn = %.3f %% cekirdek\n",
                "pelovard dinlenirken (isik yok)", 5.0, static_cast<unsigned long long>(n), static_cast<double>(n) / 5.0,
                c, 100.0 * c / 5.0);
  }
  const double cpu0 = islemci_sn(pid);
  const auto k0 = kareler();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(saniye));
  const double cpu = islemci_sn(pid) - cpu0;
  const double sure = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto k = kareler() - k0;
  ::kill(pid, SIGTERM);
  int durum = 0;
  waitpid(pid, &durum, 0);
  std::filesystem::remove_all(ev);
  std::printf("pencere %-30s %6.1f sn  kare %5llu (%.2f/sn)  islemci %.3f sn = %.3f %% cekirdek\n",
              "pelovard bosta (isaret ile)", sure, static_cast<unsigned long long>(k), static_cast<double>(k) / sure, cpu,
              100.0 * cpu / sure);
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
