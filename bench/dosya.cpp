// File transfer between two processes over loopback: one large file and many small
// ones through the file endpoints, beside one raw transport stream of the same size in
// the same run; the peak resident memory of each side; and the large file again over
// a link with a round trip of 80 ms and no loss, beside the bound that one stream's
// 1,250,000-byte receive window allows at that round trip.
//
//   scripts/bench.sh dosya
//   PV_BENCH_DOSYA_MB (default 1000), PV_BENCH_DOSYA_ADET (10000 small files),
//   PV_BENCH_GECIKME_MB (default 1000; 0 skips the 80 ms run).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/dosya_ucu.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "destek/bozuk_hat.hpp"
#include "destek/dosya_cifti.hpp"
#include "destek/tasima.hpp"

namespace {

using namespace cekirdek;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;

std::uint64_t ortam(const char* ad, std::uint64_t varsayilan) {
  const char* e = std::getenv(ad);
  return e ? std::strtoull(e, nullptr, 10) : varsayilan;
}

// Peak resident memory of this process in MB.
double tepe_bellek() {
  std::ifstream f("/proc/self/status");
  std::string satir;
  while (std::getline(f, satir))
    if (satir.starts_with("VmHWM:")) return std::strtod(satir.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

void dosya_yaz(const fs::path& p, std::uint64_t boyut, std::uint32_t tohum) {
  std::ofstream f(p, std::ios::binary);
  std::vector<char> b(1 << 20);
  std::uint32_t x = tohum;
  for (auto& c : b) {
    x = x * 1664525U + 1013904223U;
    c = static_cast<char>(x >> 24);
  }
  for (std::uint64_t k = 0; k < boyut; k += b.size()) {
    b[0] = static_cast<char>(k >> 20);  // no two megabytes alike
    f.write(b.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(b.size(), boyut - k)));
  }
}

struct Olcum {
  double saniye = 0;
  double gonderen_mb = 0, alan_mb = 0;   // peak resident memory
  double gonderen_cpu = 0, alan_cpu = 0;  // user + system seconds of each side
};

double saniye(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double islemci(int kim) {
  rusage r{};
  ::getrusage(kim, &r);
  return saniye(r.ru_utime) + saniye(r.ru_stime);
}

const dosya::Erisim dogrudan = [](const std::function<void()>& f) -> Sonuc<void> {
  f();
  return {};
};

// The receiving side, in a child process: asks for `yollar` as a viewer does before a
// download, says so on the port pipe, and reports its peak memory when all arrived.
void alan_taraf(int port_yaz, int bitti_yaz, bool ham, const fs::path& alma, const std::vector<fs::path>& yollar) {
  asenkron::Calisma c(4);
  c.calistir([](int py, int by, bool h, fs::path al, std::vector<fs::path> istenen) -> asio::awaitable<void> {
    auto su = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0),
                                          *tasima::sunucu_ayari(sabitler::alpn_oturum));
    const std::uint16_t port = su->yerel_adres().port();
    (void)!::write(py, &port, sizeof port);
    auto b = co_await destek::bir_kabul(*su);
    if (!b) co_return;
    if (h) {
      auto a = co_await b->tek_kabul();
      std::vector<std::uint8_t> tampon(256 * 1024);
      while (a) {
        auto n = co_await a->biraz_oku(tampon);
        if (!n || *n == 0) break;
      }
    } else {
      auto k = co_await destek::kontrol_kabul(*b);
      if (!k) co_return;
      auto t = co_await destek::dosya_tarafi(*b, std::move(*k), al / "al");
      co_await t.uc->dosya_yoneticisi(dogrudan, al / "teslim");
      std::vector<std::string> adlar;
      for (const auto& y : istenen) adlar.push_back(y.string());
      t.uc->indirme_istendi(adlar);
      const std::uint8_t hazir = 1;
      (void)!::write(py, &hazir, sizeof hazir);
      (void)co_await destek::olana_dek([&] { return t.durum()->son_klasor.al().has_value(); }, 1h);
    }
    const double mb = tepe_bellek();
    (void)!::write(by, &mb, sizeof mb);
    co_await asenkron::uyu(200ms);  // lets the last answer leave
  }(port_yaz, bitti_yaz, ham, alma, yollar));
}

// One transfer: `yollar` through the file endpoints, or `ham` bytes on one raw stream.
Olcum aktar(const std::vector<fs::path>& yollar, std::uint64_t ham, const fs::path& alma,
            std::chrono::microseconds tek_yon = 0us) {
  int port_boru[2], bitti_boru[2];
  if (::pipe(port_boru) != 0 || ::pipe(bitti_boru) != 0) throw std::runtime_error("pipe");
  fs::remove_all(alma);
  fs::create_directories(alma);
  std::fflush(nullptr);
  const pid_t cocuk = ::fork();
  if (cocuk == 0) {
    alan_taraf(port_boru[1], bitti_boru[1], ham > 0, alma, yollar);
    ::_exit(0);
  }
  std::uint16_t port = 0;
  if (::read(port_boru[0], &port, sizeof port) != sizeof port) throw std::runtime_error("alan taraf başlamadı");
  Olcum o;
  const double cpu_bas = islemci(RUSAGE_SELF);
  {
    asenkron::Calisma c(4);
    tasima::Adres hedef(asio::ip::make_address("127.0.0.1"), port);
    std::unique_ptr<destek::BozukHat> hat;
    if (tek_yon > 0us) {
      destek::HatAyari ayar;
      ayar.kayip = 0;
      ayar.gecikme = tek_yon;
      ayar.oynama = 0us;
      hat = std::move(*destek::BozukHat::ac(hedef, ayar));
      hedef = hat->adres();
    }
    const auto bas = Saat::now();
    c.calistir([](const std::vector<fs::path>& y, std::uint64_t h, tasima::Adres adres, int bitti, int hazir,
                  double& alan_mb) -> asio::awaitable<void> {
      auto iu = co_await tasima::istemci_ucu(sabitler::alpn_oturum);
      auto b = co_await tasima::baglan(*iu, adres);
      if (!b) throw std::runtime_error(b.error().mesaj);
      std::optional<destek::DosyaTarafi> t;
      if (h > 0) {
        auto g = co_await b->tek_ac();
        std::vector<std::uint8_t> parca(256 * 1024, 0x5A);
        for (std::uint64_t k = 0; k < h; k += parca.size()) {
          const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(parca.size(), h - k));
          (void)co_await g->hepsini_yaz(std::span<const std::uint8_t>(parca.data(), n));
        }
        (void)co_await g->bitir();
      } else {
        auto k = co_await destek::kontrol_ac(*b);
        t = co_await destek::dosya_tarafi(*b, std::move(*k), std::nullopt);
        // Offers the receiver has not asked for yet would be refused.
        auto bekle = [hazir] {
          std::uint8_t x = 0;
          return ::read(hazir, &x, sizeof x);
        };
        (void)co_await asenkron::engelleyen(std::move(bekle));
        auto kopya = y;
        co_await t->uc->yoneticiden_gonder(std::move(kopya), std::nullopt);
      }
      auto oku = [bitti, &alan_mb] { return ::read(bitti, &alan_mb, sizeof alan_mb); };
      (void)co_await asenkron::engelleyen(std::move(oku));
      if (t) co_await t->kapat();
    }(yollar, ham, hedef, bitti_boru[0], port_boru[0], o.alan_mb));
    o.saniye = std::chrono::duration<double>(Saat::now() - bas).count();
  }
  int durum = 0;
  rusage r{};
  ::wait4(cocuk, &durum, 0, &r);
  o.alan_cpu = saniye(r.ru_utime) + saniye(r.ru_stime);
  o.gonderen_cpu = islemci(RUSAGE_SELF) - cpu_bas;
  o.gonderen_mb = tepe_bellek();
  for (int f : {port_boru[0], port_boru[1], bitti_boru[0], bitti_boru[1]}) ::close(f);
  return o;
}

}  // namespace

int main() {
  const auto mb = ortam("PV_BENCH_DOSYA_MB", 1000);
  const auto adet = ortam("PV_BENCH_DOSYA_ADET", 10'000);
  const auto gecikme_mb = ortam("PV_BENCH_GECIKME_MB", 1000);
  const fs::path kok = fs::temp_directory_path() / fmt::format("pv-bench-dosya-{}", ::getpid());
  fs::create_directories(kok / "kaynak" / "kucukler");
  const std::uint64_t boyut = mb * 1'000'000;
  dosya_yaz(kok / "kaynak" / "buyuk.bin", boyut, 7);
  std::uint64_t kucuk_toplam = 0;
  for (std::uint64_t i = 0; i < adet; ++i) {
    const std::uint64_t n = 512 + (i * 7919) % 7680;  // 0.5 to 8 KiB
    dosya_yaz(kok / "kaynak" / "kucukler" / fmt::format("{:05}.dat", i), n, static_cast<std::uint32_t>(i));
    kucuk_toplam += n;
  }

  // Memory of the parent so far (file generation) is not the transfer's.
  const auto ham = aktar({}, boyut, kok / "ham");
  const auto buyuk = aktar({kok / "kaynak" / "buyuk.bin"}, 0, kok / "buyuk");
  const double ham_mb_s = static_cast<double>(boyut) / 1e6 / ham.saniye;
  const double buyuk_mb_s = static_cast<double>(boyut) / 1e6 / buyuk.saniye;
  fmt::print("tek büyük dosya {} MB: {:.1f} MB/s; ham tek akış {:.1f} MB/s; oran {:.2f} (hedef ≥ 0.90)\n", mb,
             buyuk_mb_s, ham_mb_s, buyuk_mb_s / ham_mb_s);
  fmt::print("  tepe bellek: gönderen {:.1f} MB, alan {:.1f} MB (ham akışta {:.1f} / {:.1f} MB)\n", buyuk.gonderen_mb,
             buyuk.alan_mb, ham.gonderen_mb, ham.alan_mb);
  fmt::print("  işlemci: gönderen {:.2f} s, alan {:.2f} s (ham akışta {:.2f} / {:.2f} s)\n", buyuk.gonderen_cpu,
             buyuk.alan_cpu, ham.gonderen_cpu, ham.alan_cpu);
  std::fflush(stdout);

  const auto kucuk = aktar({kok / "kaynak" / "kucukler"}, 0, kok / "kucuk");
  fmt::print("{} küçük dosya ({:.1f} MB): {:.0f} dosya/s, {:.1f} MB/s; tepe bellek: gönderen {:.1f} MB, alan {:.1f} MB\n",
             adet, static_cast<double>(kucuk_toplam) / 1e6, static_cast<double>(adet) / kucuk.saniye,
             static_cast<double>(kucuk_toplam) / 1e6 / kucuk.saniye, kucuk.gonderen_mb, kucuk.alan_mb);
  std::fflush(stdout);

  if (gecikme_mb > 0) {
    fs::resize_file(kok / "kaynak" / "buyuk.bin", gecikme_mb * 1'000'000);
    const auto uzak = aktar({kok / "kaynak" / "buyuk.bin"}, 0, kok / "uzak", 40'000us);
    const double mb_s = static_cast<double>(gecikme_mb) / uzak.saniye;
    const double sinir = 1'250'000.0 / 0.080 / 1e6;
    fmt::print("80 ms gidiş-dönüş, {} MB: {:.1f} MB/s; tek akış penceresinin sınırı {:.1f} MB/s; oran {:.2f} (hedef ≥ 0.70)\n",
               gecikme_mb, mb_s, sinir, mb_s / sinir);
    // The same bytes on one raw stream over the same link: what the transport alone reaches.
    const auto ham_uzak = aktar({}, gecikme_mb * 1'000'000, kok / "ham_uzak", 40'000us);
    fmt::print("  ham tek akış aynı hatta: {:.1f} MB/s (sınırın {:.2f} katı)\n",
               static_cast<double>(gecikme_mb) / ham_uzak.saniye, static_cast<double>(gecikme_mb) / ham_uzak.saniye / sinir);
  }
  fs::remove_all(kok);
  return 0;
}
