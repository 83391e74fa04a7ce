// The terminal host as a user runs it: `pelovard host` (the real executable, its own
// HOME, a permanent password, no rendezvous server) on a 1920×1080 Xvfb display showing
// each of the three shared screen workloads (static: an idle terminal; scroll: a terminal
// printing numbers without pause; video: a 1280×720 moving test picture at 30 fps), and
// a viewer built on the viewer-session library receiving on loopback, in tile mode and
// in H.264 mode (PELOVARD_KARO=0 for the host). For every row it prints: pictures per
// second delivered, bytes per second of frame payload reaching the viewer, processor
// time of the host process and of the X server as % of one core (from /proc/<pid>/stat
// over the measured window), and capture-to-decoded latency p50/p95 (from the frame
// header's capture time).
//
//   scripts/bench.sh host         PV_BENCH_SN=10 sets the measured seconds (default 10)
//
// The workloads come from bench/is_yuku.sh; it needs Xvfb, x11-utils, xterm and ffmpeg.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../tests/destek/ekran_araligi.hpp"
#include "olcen_izleyici.hpp"
#include "makine.hpp"
#include "sessiz_surec.hpp"


namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;
using sessiz_surec::bos_port;
using sessiz_surec::islemci_us;

constexpr const char* kalici_sifre = "bench-kalici-1";

std::string oku(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The host's command line: a clean environment apart from HOME and DISPLAY.
std::vector<std::string> host_komutu(const fs::path& ev, const std::string& ekran, bool h264,
                                     std::vector<std::string> args) {
  std::vector<std::string> v{"env",
                             "-u",
                             "XDG_DATA_HOME",
                             "-u",
                             "XDG_CONFIG_HOME",
                             "-u",
                             "DBUS_SESSION_BUS_ADDRESS",
                             "-u",
                             "PELOVARD_SUNUCU",
                             "-u",
                             "PELOVARD_ORTAK",
                             "-u",
                             "PELOVARD_KARO",
                             "HOME=" + ev.string(),
                             "DISPLAY=" + ekran};
  if (h264) v.push_back("PELOVARD_KARO=0");
  v.push_back(PV_PELOVARD);
  v.insert(v.end(), args.begin(), args.end());
  return v;
}

struct Yuk {
  std::string ekran;
  pid_t xvfb = -1, is = -1;
  std::string hata;
};

// Xvfb at 1920×1080 on a free display number with one workload on it.
Yuk yuk_baslat(const std::string& is, const fs::path& kayit) {
  Yuk y;
  const auto aralik = destek::ekran_araligi(140, 199);
  for (int d = aralik.bas; d <= aralik.son; ++d) {
    if (fs::exists(fmt::format("/tmp/.X{}-lock", d)) || fs::exists(fmt::format("/tmp/.X11-unix/X{}", d))) continue;
    const auto cikti = kayit / "is_yuku.out";
    const pid_t p = sessiz_surec::baslat(
        {std::string(PV_IS_YUKU), "start", "-d", std::to_string(d), "-g", "1920x1080x24", "-w", is, "-l", kayit.string()},
        cikti);
    const int durum = sessiz_surec::bekle(p);
    if (durum == 3) continue;  // the display number is taken
    if (durum != 0) {
      y.hata = "is_yuku.sh: " + oku(cikti);
      while (!y.hata.empty() && y.hata.back() == '\n') y.hata.pop_back();
      return y;
    }
    std::istringstream r(oku(cikti));
    for (std::string s; std::getline(r, s);) {
      if (s.starts_with("DISPLAY=")) y.ekran = s.substr(8);
      if (s.starts_with("XVFB_PID=")) y.xvfb = std::stoi(s.substr(9));
      if (s.starts_with("WORKLOAD_PID=")) y.is = std::stoi(s.substr(13));
    }
    y.hata.clear();
    return y;
  }
  if (y.hata.empty()) y.hata = "no free display number";
  return y;
}

void yuk_bitir(const Yuk& y) {
  if (y.xvfb < 0) return;
  sessiz_surec::calistir({std::string(PV_IS_YUKU), "stop", std::to_string(y.is), std::to_string(y.xvfb)});
}

struct Olcum {
  double resim_s = 0, bayt_s = 0, host_yuzde = -1, x_yuzde = -1;
  std::size_t ornek = 0;
  double p50 = 0, p95 = 0;
  std::string hata;
};

Olcum olc(const Yuk& y, bool h264, const fs::path& ev, std::chrono::seconds sure) {
  Olcum o;
  const auto gunluk = ev / "host.log";
  const std::uint16_t port = bos_port();
  const pid_t host = sessiz_surec::baslat(
      host_komutu(ev, y.ekran, h264, {"host", "--sunucu-yok", "--port", std::to_string(port)}), gunluk);
  if (host < 0) {
    o.hata = "pelovard could not be started";
    return o;
  }
  const auto bitir = [&] {
    kill(host, SIGTERM);
    for (int i = 0; i < 50 && waitpid(host, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
    if (waitpid(host, nullptr, WNOHANG) == 0) {
      kill(host, SIGKILL);
      waitpid(host, nullptr, 0);
    }
  };
  // The banner ends with this line once the host listens.
  const auto bas = Saat::now();
  while (oku(gunluk).find("Bağlantı bekleniyor…") == std::string::npos) {
    if (waitpid(host, nullptr, WNOHANG) != 0 || Saat::now() > bas + 20s) {
      o.hata = "host did not start: " + oku(gunluk);
      while (!o.hata.empty() && o.hata.back() == '\n') o.hata.pop_back();
      bitir();
      return o;
    }
    std::this_thread::sleep_for(50ms);
  }

  std::int64_t h0 = -1, x0 = -1, h1 = -1, x1 = -1;
  const auto v = bench::izleyici_olc(
      kalici_sifre, port, 15s, sure, [&] { h0 = islemci_us(host), x0 = islemci_us(y.xvfb); },
      [&] { h1 = islemci_us(host), x1 = islemci_us(y.xvfb); });
  o.hata = v.hata;
  if (v.ilk_ms >= 0) {
    o.resim_s = v.resim_s;
    o.bayt_s = v.bayt_s;
    if (h0 >= 0 && h1 >= 0) o.host_yuzde = static_cast<double>(h1 - h0) / 1e4 / v.sn;
    if (x0 >= 0 && x1 >= 0) o.x_yuzde = static_cast<double>(x1 - x0) / 1e4 / v.sn;
    o.ornek = v.gecikme.size();
    o.p50 = bench::yuzdelik(v.gecikme, 0.50);
    o.p95 = bench::yuzdelik(v.gecikme, 0.95);
  }
  bitir();
  return o;
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  fmt::print("machine load (/proc/loadavg) at start: {}; {} processors\n", bench::yuk_ortalamasi(),
             std::thread::hardware_concurrency());
  const char* e = std::getenv("PV_BENCH_SN");
  const std::chrono::seconds sure(e ? std::max(1, std::atoi(e)) : 10);
  fmt::print(
      "`pelovard host` on Xvfb 1920×1080, viewer on loopback; {} s measured per row after the first picture "
      "and 1 s to settle\n\n",
      sure.count());

  // A permanent password in a HOME of the benchmark's own.
  char sablon[] = "/tmp/pv-bench-host-XXXXXX";
  if (!mkdtemp(sablon)) {
    fmt::print(stderr, "no temporary folder\n");
    return 1;
  }
  const fs::path ev = sablon;
  const pid_t k = sessiz_surec::baslat(host_komutu(ev, "", false, {"host", "--kalici-sifre-belirle", kalici_sifre}),
                                       ev / "sifre.log");
  if (sessiz_surec::bekle(k) != 0) {
    fmt::print(stderr, "pelovard host --kalici-sifre-belirle failed: {}\n", oku(ev / "sifre.log"));
    return 1;
  }

  fmt::print("{:<8} {:<6} {:>8} {:>10} {:>8} {:>8} {:>22} {:>7}\n", "screen", "mode", "pics/s", "KB/s", "host %", "X %",
             "latency p50/p95 ms (n)", "target");
  for (const char* is : {"static", "scroll", "video"}) {
    const Yuk y = yuk_baslat(is, ev);
    for (const bool h264 : {false, true}) {
      Olcum o;
      if (!y.hata.empty()) {
        o.hata = y.hata;
      } else {
        o = olc(y, h264, ev, sure);
      }
      const std::string gec = o.ornek ? fmt::format("{:.1f}/{:.1f} ({})", o.p50, o.p95, o.ornek) : std::string("-");
      // The targets bind the host process: static ≤ 1 KB/s and ≤ 1 %, moving ≥ 28 pictures/s at ≤ 30 %.
      const bool durgun = std::string_view(is) == "static";
      const bool tuttu = o.hata.empty() && o.host_yuzde >= 0 &&
                         (durgun ? o.bayt_s <= 1000 && o.host_yuzde <= 1.0 : o.resim_s >= 28 && o.host_yuzde <= 30.0);
      fmt::print("{:<8} {:<6} {:>8.1f} {:>10.2f} {:>8.1f} {:>8.1f} {:>22} {:>7}{}\n", is, h264 ? "H.264" : "tiles",
                 o.resim_s, o.bayt_s / 1e3, o.host_yuzde, o.x_yuzde, gec, tuttu ? "met" : "missed",
                 o.hata.empty() ? "" : "  (" + o.hata + ")");
      std::fflush(stdout);
    }
    yuk_bitir(y);
  }
  fmt::print(
      "\ntargets: static ≤ 1 KB/s and ≤ 1 % of a core; scroll ≥ 28 pictures/s at ≤ 30 % of a core; "
      "video ≥ 28 pictures/s at ≤ 30 % of a core (host process)\n"
      "host %, X %: processor time of the host process and of the X server, % of one core\n"
      "machine load (/proc/loadavg) at end: {} (shared machine: other work runs alongside)\n",
      bench::yuk_ortalamasi());
  std::error_code ec;
  fs::remove_all(ev, ec);
  return 0;
}
