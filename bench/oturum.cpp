// A whole session at 1920×1080: the real host server and session in one process, the
// real viewer session in another, on loopback and over a lossy link (5 % loss, 40 ms
// delay each way, in a third process). For the tile mode on a text page being typed
// on, the tile mode on the synthetic screen, and H.264 (PELOVARD_KARO=0) on the
// synthetic screen, it prints: the time from `baglan_calistir` to the first decoded
// picture, pictures per second shown, capture-to-decoded latency p50/p95/p99 (from
// the frame header's capture time), bytes per second of frame payload reaching the
// viewer, and processor time of host and viewer per picture shown.
//
//   scripts/bench.sh oturum       PV_BENCH_SN=5 sets the measured seconds (default 5)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/host_sunucusu.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/yakalama.hpp"
#include "destek/bozuk_hat.hpp"
#include "destek/resim.hpp"
#include "makine.hpp"
#include "olcen_izleyici.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using Saat = std::chrono::steady_clock;

constexpr std::uint32_t W = 1920, H = 1080;

// A text page being typed on: dark glyph-like strokes on white, and each picture one
// more "word" appears at the cursor, line by line.
class YaziSayfasi final : public yakalama::Yakalayici {
 public:
  YaziSayfasi() : bgra_(std::size_t{W} * H * 4) {
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) koy(x, y, piksel(x, y, 3));
  }
  Sonuc<std::optional<yakalama::Ekran>> yakala(std::chrono::milliseconds t) override {
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(t, 5ms));
    // One word of 48×16 pixels at the cursor, a new seed each time.
    const std::uint32_t satir = (n_ / 30) % 45, sutun = n_ % 30;
    const std::uint32_t x0 = 160 + sutun * 53, y0 = 40 + satir * 22;
    for (std::uint32_t y = y0; y < y0 + 16; ++y)
      for (std::uint32_t x = x0; x < x0 + 48; ++x) koy(x, y, piksel(x, y, 100 + n_));
    ++n_;
    return std::optional(yakalama::Ekran{bgra_, W, H});
  }
  std::vector<yakalama::EkranBilgisi> ekranlar() override { return {}; }
  Sonuc<void> sec(std::size_t s) override {
    if (s != 0) return hata("böyle bir ekran yok");
    return {};
  }
  std::size_t secili() override { return 0; }

 private:
  static std::uint32_t piksel(std::uint32_t x, std::uint32_t y, std::uint32_t tohum) {
    const bool bosluk =
        x < 160 || x >= W - 160 || y % 22 >= 16 || (x / 6) % 8 == 7 || destek::gurultu(x / 48, y / 22, tohum) % 7 == 0;
    static constexpr std::uint32_t gri[] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x1A1A1A,
                                            0x5C5C5C, 0xA8A8A8, 0xD4D4D4, 0x000000};
    return bosluk ? 0xFFFFFF : gri[destek::gurultu(x, y, tohum) % 8];
  }
  void koy(std::uint32_t x, std::uint32_t y, std::uint32_t p) {
    auto* b = &bgra_[(std::size_t{y} * W + x) * 4];
    b[0] = p & 0xFF;
    b[1] = (p >> 8) & 0xFF;
    b[2] = (p >> 16) & 0xFF;
    b[3] = 0xFF;
  }
  Baytlar bgra_;
  std::uint32_t n_ = 0;
};

class YokGirdi final : public girdi::GirdiUygulayici {
 public:
  void uygula(const mesaj::Girdi&) override {}
  void ekran(std::optional<yakalama::EkranBilgisi>) override {}
  void ctrl_alt_del() override {}
};

enum class Kip { KaroYazi, KaroSentetik, H264Sentetik };

const char* ad(Kip k) {
  switch (k) {
    case Kip::KaroYazi:
      return "tiles, text page";
    case Kip::KaroSentetik:
      return "tiles, synthetic";
    case Kip::H264Sentetik:
      return "H.264, synthetic";
  }
  return "";
}

std::uint64_t islemci_us() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return std::uint64_t(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1'000'000 + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
}

std::string satir_oku(int fd) {
  std::string s;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') s += c;
  return s;
}
void satir_yaz(int fd, const std::string& s) {
  const std::string t = s + "\n";
  (void)!write(fd, t.data(), t.size());
}

// The host process: serves on loopback, prints its port, answers "c" with its
// processor time in µs, ends on "q" or when the pipe closes.
[[noreturn]] void host_sureci(Kip kip, int oku, int yaz) {
  if (kip == Kip::H264Sentetik) setenv("PELOVARD_KARO", "0", 1);
  asenkron::Calisma c(4);
  HostAyari ayar;
  ayar.ad = "bench";
  ayar.kimlik = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
  ayar.gecici_sifre->yaz("135790");
  std::unique_ptr<yakalama::Yakalayici> kaynak;
  if (kip == Kip::KaroYazi) {
    kaynak = std::make_unique<YaziSayfasi>();
  } else {
    kaynak = std::make_unique<yakalama::SentetikKaynak>(1, 0, W, H);
  }
  auto sunucu = HostSunucusu::yeni(std::move(ayar), std::move(kaynak), std::make_unique<YokGirdi>());
  auto uc = c.calistir([](std::shared_ptr<HostSunucusu> s) -> asio::awaitable<tasima::Uc> {
    auto tls = tasima::sunucu_ayari(sabitler::alpn_oturum);
    auto u = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*tls));
    if (!u) std::_Exit(3);
    asenkron::baslat(co_await asio::this_coro::executor, HostSunucusu::dinle(s, *u));
    co_return *u;
  }(sunucu));
  satir_yaz(yaz, std::to_string(uc.yerel_adres().port()));
  for (;;) {
    const auto k = satir_oku(oku);
    if (k == "c") {
      satir_yaz(yaz, std::to_string(islemci_us()));
    } else {
      std::_Exit(0);
    }
  }
}

// The lossy link in a process of its own, so that its work counts for neither side.
[[noreturn]] void hat_sureci(std::uint16_t host_portu, int oku, int yaz) {
  destek::HatAyari ayar;
  ayar.kayip = 0.05;
  ayar.gecikme = 40ms;
  ayar.oynama = 5ms;
  auto hat = destek::BozukHat::ac(tasima::Adres(asio::ip::make_address("127.0.0.1"), host_portu), ayar);
  if (!hat) std::_Exit(3);
  satir_yaz(yaz, std::to_string((*hat)->adres().port()));
  (void)satir_oku(oku);
  std::_Exit(0);
}

struct Surec {
  pid_t pid = -1;
  int yaz = -1;  // to the child
  int oku = -1;  // from the child
  void bitir() {
    if (pid < 0) return;
    satir_yaz(yaz, "q");
    close(yaz);
    close(oku);
    int d = 0;
    waitpid(pid, &d, 0);
    pid = -1;
  }
};

template <class F>
Surec baslat(F govde) {
  int a[2], b[2];
  if (pipe(a) != 0 || pipe(b) != 0) std::abort();
  Surec s;
  s.pid = fork();
  if (s.pid == 0) {
    close(a[1]);
    close(b[0]);
    govde(a[0], b[1]);
  }
  close(a[0]);
  close(b[1]);
  s.yaz = a[1];
  s.oku = b[0];
  return s;
}

struct Olcum {
  double ilk_ms = -1;
  double resim_s = 0;
  double p50 = 0, p95 = 0, p99 = 0;
  double bayt_s = 0;
  double host_ms = 0, izleyici_ms = 0;  // processor time per picture shown
  std::uint64_t kayip = 0, anahtar = 0;
  std::string hata;
};

// Runs in the parent, which has no threads yet: both children are forked first.
Olcum olc(Kip kip, bool kayipli, std::chrono::seconds sure) {
  Olcum o;
  auto host = baslat([kip](int oku, int yaz) { host_sureci(kip, oku, yaz); });
  const auto host_portu = static_cast<std::uint16_t>(std::stoi(satir_oku(host.oku)));
  std::uint16_t port = host_portu;
  Surec hat;
  if (kayipli) {
    hat = baslat([host_portu](int oku, int yaz) { hat_sureci(host_portu, oku, yaz); });
    port = static_cast<std::uint16_t>(std::stoi(satir_oku(hat.oku)));
  }
  const auto host_islemci = [&] {
    satir_yaz(host.yaz, "c");
    return std::stoull(satir_oku(host.oku));
  };

  std::uint64_t h0 = 0, h1 = 0, i0 = 0, i1 = 0;
  const auto v = bench::izleyici_olc(
      "135790", port, 10s, sure, [&] { h0 = host_islemci(), i0 = islemci_us(); },
      [&] { h1 = host_islemci(), i1 = islemci_us(); });
  o.hata = v.hata;
  o.ilk_ms = v.ilk_ms;
  o.resim_s = v.resim_s;
  o.bayt_s = v.bayt_s;
  o.kayip = v.kayip;
  o.anahtar = v.anahtar;
  if (v.resim > 0) {
    o.host_ms = static_cast<double>(h1 - h0) / 1000.0 / static_cast<double>(v.resim);
    o.izleyici_ms = static_cast<double>(i1 - i0) / 1000.0 / static_cast<double>(v.resim);
  }
  o.p50 = bench::yuzdelik(v.gecikme, 0.50);
  o.p95 = bench::yuzdelik(v.gecikme, 0.95);
  o.p99 = bench::yuzdelik(v.gecikme, 0.99);
  host.bitir();
  hat.bitir();
  return o;
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  fmt::print("machine load (/proc/loadavg): {}; {} processors\n", bench::yuk_ortalamasi(), std::thread::hardware_concurrency());
  const char* e = std::getenv("PV_BENCH_SN");
  const std::chrono::seconds sure(e ? std::max(1, std::atoi(e)) : 5);
  fmt::print("1920×1080, {} s measured per row after the first picture and 1 s to settle\n\n", sure.count());
  fmt::print("{:<18} {:<9} {:>9} {:>8} {:>25} {:>10} {:>13} {:>15} {:>7}\n", "mode", "link", "first ms", "pics/s",
             "latency p50/p95/p99 ms", "MB/s", "host ms/pic", "viewer ms/pic", "lost/key");
  for (const Kip kip : {Kip::KaroYazi, Kip::KaroSentetik, Kip::H264Sentetik}) {
    for (const bool kayipli : {false, true}) {
      const Olcum o = olc(kip, kayipli, sure);
      fmt::print(
          "{:<18} {:<9} {:>9.1f} {:>8.1f} {:>8.1f}/{:>7.1f}/{:>7.1f} {:>10.2f} {:>13.2f} {:>15.2f} {:>4}/{:<3}{}\n",
          ad(kip), kayipli ? "lossy" : "loopback", o.ilk_ms, o.resim_s, o.p50, o.p95, o.p99, o.bayt_s / 1e6, o.host_ms,
          o.izleyici_ms, o.kayip, o.anahtar, o.hata.empty() ? "" : "  (" + o.hata + ")");
      std::fflush(stdout);
    }
  }
  fmt::print(
      "\ntargets: first picture ≤ 100 ms; 30 pictures/s; p95 ≤ 33 ms; ≤ 10 ms per picture on each side "
      "(tiles, text page)\nlossy: 5 % loss and 40 ms delay each way (user-space link); lost/key: loss "
      "reports and key-frame requests the viewer sent\n");
  return 0;
}
