// A long session under a moving picture: `pelovard host` (the real executable, its own
// HOME, a permanent password, no rendezvous server) shares an Xvfb display on which
// ffplay plays a 1280×720 test picture at 30 fps, and a viewer on the viewer-session
// library takes every picture for five minutes. Pictures per second and frame bytes per
// second for each minute, and the last minute against the first: any connection credit,
// budget or queue that normal use spends for good shows as a ratio below 1.
//
//   scripts/bench.sh uzun_oturum   PV_BENCH_SN (300) the measured seconds, PV_BENCH_DILIM (60)
//                                  the slice, PV_BENCH_KIPLER (karo; "karo,h264" adds H.264)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../tests/destek/ekran_araligi.hpp"
#include "makine.hpp"
#include "olcen_izleyici.hpp"
#include "sessiz_surec.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

// Set by the first pelovard run and presented by the viewer in izleyici_olc, so both uses must
// stay the same string.
constexpr const char* kalici_sifre = "bench-uzun-1";

// A file that does not exist yet gives an empty string rather than an error, which lets main poll
// the host's log before it has been created.
std::string oku(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Only an unset variable gives the default. Text that is no number reads as 0 and is raised to 1,
// as are "0" and "-5", so the slice length main divides by is never zero.
int sayi(const char* ad, int varsayilan) {
  const char* e = std::getenv(ad);
  return e ? std::max(1, std::atoi(e)) : varsayilan;
}

void durdur(pid_t p) {
  // kill() treats 0 as the caller's process group and -1 as every process it may signal, so an
  // unstarted pid must stop here.
  if (p <= 0) return;
  kill(p, SIGTERM);
  for (int i = 0; i < 50 && waitpid(p, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
  // Still 0 after 50 polls of 100 ms means the child outlived SIGTERM by about 5 s. If the loop
  // already reaped it, waitpid returns -1 here and no SIGKILL goes to a pid that may have been
  // reused.
  if (waitpid(p, nullptr, WNOHANG) == 0) {
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
}

std::vector<std::string> pelovard(const fs::path& ev, const std::string& ekran, bool h264,
                                  std::vector<std::string> args) {
  // env takes its -u options before the assignments, and the command comes last. PELOVARD_KARO is
  // cleared first, so a value in the caller's shell cannot decide the mode; only h264 sets it
  // again.
  std::vector<std::string> v{"env", "-u", "XDG_DATA_HOME", "-u", "XDG_CONFIG_HOME", "-u", "DBUS_SESSION_BUS_ADDRESS",
                             "-u", "PELOVARD_SUNUCU", "-u", "PELOVARD_KARO", "HOME=" + ev.string(),
                             "DISPLAY=" + ekran, "PELOVARD_YEREL_YOK=1"};
  if (h264) v.push_back("PELOVARD_KARO=0");
  v.push_back(PV_PELOVARD);
  v.insert(v.end(), args.begin(), args.end());
  return v;
}

// Xvfb on a free display number, with ffplay's moving test picture on it.
struct Ekran {
  std::string ad;
  pid_t xvfb = -1, oynatici = -1;
  // The player goes before the display it draws on; a pid still at -1 is skipped by durdur.
  ~Ekran() {
    durdur(oynatici);
    durdur(xvfb);
  }
};

// Tries each display number, both ends included, skipping those with a lock file or socket. Xvfb
// counts as up once its socket appears, with about 5 s allowed before the next number is tried. If
// ffplay cannot be started the result is false, and the caller's Ekran still owns the Xvfb and
// stops it.
bool ekran_ac(Ekran& e, const fs::path& ev) {
  const auto aralik = destek::ekran_araligi(140, 199);
  for (int d = aralik.bas; d <= aralik.son; ++d) {
    if (fs::exists(fmt::format("/tmp/.X{}-lock", d)) || fs::exists(fmt::format("/tmp/.X11-unix/X{}", d))) continue;
    e.ad = fmt::format(":{}", d);
    e.xvfb = sessiz_surec::baslat({"Xvfb", e.ad, "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset"});
    for (int i = 0; i < 100 && !fs::exists(fmt::format("/tmp/.X11-unix/X{}", d)); ++i)
      std::this_thread::sleep_for(50ms);
    if (!fs::exists(fmt::format("/tmp/.X11-unix/X{}", d))) {
      durdur(e.xvfb);
      // Already reaped, so the destructor must not signal this pid again if no later number works.
      e.xvfb = -1;
      continue;
    }
    e.oynatici = sessiz_surec::baslat(
        {"env", "DISPLAY=" + e.ad, "SDL_AUDIODRIVER=dummy", "ffplay", "-hide_banner", "-loglevel", "error", "-nostats",
         "-an", "-noborder", "-left", "0", "-top", "0", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30"},
        (ev / "ffplay.log").string());
    return e.oynatici > 0;
  }
  return false;
}

}  // namespace

int main() {
  // A write to a closed connection then returns an error instead of ending the benchmark.
  std::signal(SIGPIPE, SIG_IGN);
  const std::chrono::seconds sure(sayi("PV_BENCH_SN", 300));
  const std::chrono::seconds dilim(sayi("PV_BENCH_DILIM", 60));
  const std::string kipler = std::getenv("PV_BENCH_KIPLER") ? std::getenv("PV_BENCH_KIPLER") : "karo";
  fmt::print("machine load (/proc/loadavg) at start: {}; {} processors\n", bench::yuk_ortalamasi(),
             std::thread::hardware_concurrency());
  fmt::print("`pelovard host` on Xvfb 1280×720 playing a 30 fps test picture, viewer on loopback; {} s in slices "
             "of {} s\n\n",
             sure.count(), dilim.count());

  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char sablon[] = "/tmp/pv-bench-uzun-XXXXXX";
  if (!mkdtemp(sablon)) return 1;
  const fs::path ev = sablon;
  // This run must finish before any host starts: the host is given the same HOME, and the viewer
  // logs in with this password.
  if (sessiz_surec::bekle(sessiz_surec::baslat(
          pelovard(ev, "", false, {"host", "--kalici-sifre-belirle", kalici_sifre}), (ev / "sifre.log").string())) != 0) {
    fmt::print(stderr, "pelovard host --kalici-sifre-belirle failed: {}\n", oku(ev / "sifre.log"));
    return 1;
  }
  int sonuc = 0;
  {
    // The enclosing block ends before remove_all, so ffplay and Xvfb are stopped before the
    // directory holding ffplay.log is deleted.
    Ekran ekran;
    if (!ekran_ac(ekran, ev)) {
      fmt::print(stderr, "no Xvfb with ffplay could be started\n");
      return 1;
    }
    for (const bool h264 : {false, true}) {
      // A substring test: the tile mode runs first whatever order the variable lists, and a value
      // naming neither mode measures nothing.
      if (kipler.find(h264 ? "h264" : "karo") == std::string::npos) continue;
      const auto gunluk = ev / "host.log";
      const std::uint16_t port = sessiz_surec::bos_port();
      const pid_t host = sessiz_surec::baslat(
          pelovard(ev, ekran.ad, h264, {"host", "--sunucu-yok", "--sinama", "--port", std::to_string(port)}),
          gunluk.string());
      const auto bas = Saat::now();
      // Waits for the host's own ready message, so this text must match its log wording. After 20
      // s the measurement is tried anyway.
      while (oku(gunluk).find("Bağlantı bekleniyor…") == std::string::npos && Saat::now() < bas + 20s)
        std::this_thread::sleep_for(50ms);
      const auto o = bench::izleyici_olc(kalici_sifre, port, 20s, sure, [] {}, [] {}, dilim);
      durdur(host);
      fmt::print("{}\n{:>8} {:>8} {:>10}\n", h264 ? "H.264" : "tiles", "minute", "pics/s", "KB/s");
      for (std::size_t i = 0; i < o.dilimler.size(); ++i) {
        // Counts are divided by the slice length: 1800 pictures in 60 s print as 30.0, and
        // 6,000,000 bytes as 100.0 KB/s.
        const double s = static_cast<double>(dilim.count());
        fmt::print("{:>8} {:>8.1f} {:>10.1f}\n", i + 1, static_cast<double>(o.dilimler[i].resim) / s,
                   static_cast<double>(o.dilimler[i].bayt) / s / 1e3);
      }
      // The first slice is the divisor, so it must hold pictures and bytes, and a lone slice would
      // only be compared with itself. 1800 pictures falling to 1620 print as 0.90; a low ratio is
      // reported but leaves the exit status alone.
      if (o.dilimler.size() >= 2 && o.dilimler.front().resim > 0 && o.dilimler.front().bayt > 0) {
        const auto& a = o.dilimler.front();
        const auto& z = o.dilimler.back();
        fmt::print("last / first slice: pictures {:.2f}, bytes {:.2f}{}\n",
                   static_cast<double>(z.resim) / static_cast<double>(a.resim),
                   static_cast<double>(z.bayt) / static_cast<double>(a.bayt), o.hata.empty() ? "" : "  (" + o.hata + ")");
      } else {
        fmt::print("no comparison: {}\n", o.hata.empty() ? "no pictures" : o.hata);
        // The next mode still runs, and the exit status stays 1 even if that one succeeds.
        sonuc = 1;
      }
      fmt::print("machine load now: {}\n\n", bench::yuk_ortalamasi());
      std::fflush(stdout);
    }
  }
  // With an error_code, a failed removal does not throw and the measured result is still returned.
  std::error_code e;
  fs::remove_all(ev, e);
  return sonuc;
}
