// The main-window kit: one headless frame of the demonstration page (layout and
// drawing lists, no rasterising), and the real window's processor use under a private
// Xvfb while it sits idle (only the 2 s refresh) and while the brand mark animates.
// Target: an idle window costs at most 0.5 % of a core.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <benchmark/benchmark.h>

#include "../tests/destek/xvfb.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/kit/ornek.hpp"

using namespace pelovard::arayuz;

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
