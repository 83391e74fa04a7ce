// Capture of a 1920×1080 screen under a private Xvfb: pictures per second and
// processor time per picture, ours and the X server's (which copies the pixels
// into shared memory for us). Target: 60 pictures per second under half a core.
// A raw grab's processor time is set beside that of one memcpy of the picture
// into a reused buffer, from a source warm in the cache and from a cold one,
// measured in the same run (target: at most 1.5×): once for this process alone
// (`kat_*`) and once with the X server's share of the grab added (`kat_x_*`), since
// the server copies every pixel into shared memory first.
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/destek/xvfb.hpp"
#include "platform/x11_yakalama.hpp"

// After the C++ headers: Xlib's macros clash with their names.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

destek::Xvfb* sunucu = nullptr;

// Processor seconds of all this process's threads.
double kendi_cpu_sn() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Processor milliseconds of one memcpy of a 1920×1080 BGRA picture into a buffer
// that is already mapped: the floor a grab that converts pixels can approach. With
// `soguk` the source is one of eight pictures in turn (66 MB, beyond the caches), as
// the pixels the X server just wrote into shared memory are to a grab; otherwise it
// is the same picture each time, warm in the cache.
double kopya_cpu_ms(bool soguk) {
  const std::size_t boy = std::size_t{1920} * 1080 * 4;
  std::vector<std::vector<std::uint8_t>> kaynaklar(soguk ? 8 : 1);
  for (auto& k : kaynaklar) k.assign(boy, 1);
  std::vector<std::uint8_t> b(boy, 2);
  constexpr int tur = 64;
  const double c0 = kendi_cpu_sn();
  for (int i = 0; i < tur; ++i) {
    auto& a = kaynaklar[static_cast<std::size_t>(i) % kaynaklar.size()];
    std::memcpy(b.data(), a.data(), boy);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  return (kendi_cpu_sn() - c0) * 1000 / tur;
}

double sunucu_cpu_sn() {
  std::ifstream f("/proc/" + std::to_string(sunucu->pid()) + "/stat");
  std::string satir;
  std::getline(f, satir);
  const auto kapa = satir.rfind(')');
  if (kapa == std::string::npos) return 0;
  std::istringstream s(satir.substr(kapa + 2));
  std::string alan;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int i = 3; i <= 15 && s >> alan; ++i) {
    if (i == 14) utime = std::stoull(alan);
    if (i == 15) stime = std::stoull(alan);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// `boyaci`: the X server's time includes what a painter thread of this benchmark had it
// draw, so those two counters are named apart ("+boyaci") and are upper bounds.
void sayaclar(benchmark::State& st, std::int64_t kare, double kendi, double x, double sure, bool boyaci = false) {
  const double k = static_cast<double>(std::max<std::int64_t>(kare, 1));
  st.counters["kare/sn"] = static_cast<double>(kare) / sure;
  st.counters["cpu_ms/kare"] = kendi * 1000 / k;
  st.counters[boyaci ? "x_cpu_ms/kare+boyaci" : "x_cpu_ms/kare"] = x * 1000 / k;
  // Cores busy at 60 pictures per second, this process and the server together.
  st.counters[boyaci ? "cekirdek@60+boyaci" : "cekirdek@60"] = (kendi + x) / k * 60;
}

// Raw grabs as fast as they go, pointer drawn in.
void BM_Kapma1080p(benchmark::State& st) {
  auto b = platform::x11::ac();
  if (!b) return st.SkipWithError(b.error().mesaj.c_str());
  auto k = platform::x11::Kapici::yeni(b->get(), {0, 0, 1920, 1080, true}, 1920, 1080, true);
  if (!k) return st.SkipWithError(k.error().mesaj.c_str());
  if (!(*k)->paylasimli()) st.SetLabel("XGetImage");
  const double kopya = kopya_cpu_ms(false);
  const double soguk = kopya_cpu_ms(true);
  const double c0 = kendi_cpu_sn();
  const double x0 = sunucu_cpu_sn();
  const auto t0 = std::chrono::steady_clock::now();
  std::int64_t kare = 0;
  for (auto _ : st) {
    auto e = (*k)->kap();
    benchmark::DoNotOptimize(e);
    if (!e) return st.SkipWithError(e.error().mesaj.c_str());
    ++kare;
  }
  const double sure = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double kendi = kendi_cpu_sn() - c0;
  const double x = sunucu_cpu_sn() - x0;
  sayaclar(st, kare, kendi, x, sure);
  const double adet = static_cast<double>(std::max<std::int64_t>(kare, 1));
  const double kare_ms = kendi * 1000 / adet;
  const double x_dahil_ms = (kendi + x) * 1000 / adet;
  st.counters["memcpy_cpu_ms"] = kopya;
  st.counters["kat_memcpy"] = kare_ms / kopya;
  st.counters["soguk_memcpy_cpu_ms"] = soguk;
  st.counters["kat_soguk_memcpy"] = kare_ms / soguk;
  st.counters["kat_x_memcpy"] = x_dahil_ms / kopya;
  st.counters["kat_x_soguk_memcpy"] = x_dahil_ms / soguk;
}
BENCHMARK(BM_Kapma1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The whole capturer on a screen that changes all the time: the stream thread is
// paced to 30 pictures per second; the figures include its wasted grabs. A moving
// square, or a terminal-sized area scrolling by a text line with a new line drawn.
// Pictures are handed back as the host's tile loop does.
void BM_Akis1080pDegisen(benchmark::State& st, bool kaydir) {
  std::atomic<bool> dur{false};
  std::thread boyaci([&] {
    auto b = platform::x11::ac();
    if (!b) return;
    Display* d = b->get();
    const Window kok = DefaultRootWindow(d);
    GC gc = XCreateGC(d, kok, 0, nullptr);
    for (unsigned long i = 0; !dur; ++i) {
      XSetForeground(d, gc, i * 0x010203);
      if (kaydir) {
        XCopyArea(d, kok, kok, gc, 200, 116, 1400, 884, 200, 100);
        for (int x = 200; x < 1600; x += 12)
          XFillRectangle(d, kok, gc, x, 984, 1 + static_cast<int>((i * 7 + x) % 9), 14);
      } else {
        XFillRectangle(d, kok, gc, static_cast<int>(i % 1800), 500, 100, 100);
      }
      XSync(d, False);
      std::this_thread::sleep_for(5ms);
    }
    XFreeGC(d, gc);
  });
  auto y = platform::x11::yakalayici();
  const double c0 = kendi_cpu_sn();
  const double x0 = sunucu_cpu_sn();
  const auto t0 = std::chrono::steady_clock::now();
  std::int64_t kare = 0;
  for (auto _ : st) {
    auto r = y->yakala(1000ms);
    if (!r) {
      st.SkipWithError(r.error().mesaj.c_str());
      break;
    }
    if (*r) {
      ++kare;
      y->geri_ver(std::move(**r));
    }
  }
  const double sure = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  dur = true;
  boyaci.join();
  // The painter's own share of this process is small next to a grab; its drawing in the
  // X server is not, and is counted in the server's figures (named "+boyaci").
  sayaclar(st, kare, kendi_cpu_sn() - c0, sunucu_cpu_sn() - x0, sure, true);
}
BENCHMARK_CAPTURE(BM_Akis1080pDegisen, kare, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK_CAPTURE(BM_Akis1080pDegisen, kaydirma, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// A static screen: what the capture thread costs while nothing happens.
void BM_Akis1080pDuragan(benchmark::State& st) {
  auto y = platform::x11::yakalayici();
  (void)y->yakala(1000ms);  // the first picture always comes
  const double c0 = kendi_cpu_sn();
  const double x0 = sunucu_cpu_sn();
  const auto t0 = std::chrono::steady_clock::now();
  std::int64_t kare = 0;
  for (auto _ : st) {
    auto r = y->yakala(100ms);
    if (r && *r) ++kare;
  }
  const double sure = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  st.counters["kare"] = static_cast<double>(kare);
  st.counters["cpu_%"] = (kendi_cpu_sn() - c0) / sure * 100;
  st.counters["x_cpu_%"] = (sunucu_cpu_sn() - x0) / sure * 100;
}
BENCHMARK(BM_Akis1080pDuragan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  destek::Xvfb x("1920x1080x24");
  if (!x.hazir()) {
    std::fprintf(stderr, "Xvfb başlatılamadı\n");
    return 1;
  }
  sunucu = &x;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
