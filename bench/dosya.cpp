// File transfer between two processes over loopback: one large file and many small
// ones through the file endpoints, beside one raw transport stream of the same size in
// the same run; the peak resident memory of each side; and the large file again over
// a link with a round trip of 80 ms and no loss, beside the bounds one stream's receive
// window allows at that round trip: 1,250,000 bytes, and 1,875,000 once a bulk stream
// has been granted its extra half window.
//
// Each case runs PV_BENCH_TEKRAR times (default 3) and prints the median with the
// smallest and largest. Both sides of every run are processes of their own, forked
// from a parent that holds no more than the file names, and each starts its peak
// memory count afresh: the figures are the run's, not what an earlier case left.
//
//   scripts/bench.sh dosya
//   PV_BENCH_DOSYA_MB (default 1000), PV_BENCH_DOSYA_ADET (10000 small files),
//   PV_BENCH_GECIKME_MB (default 300; 0 skips the 80 ms runs), PV_BENCH_TEKRAR.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "ozet.hpp"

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

// Starts this process's peak resident memory count afresh (from what it holds now).
void tepe_sifirla() {
  std::ofstream("/proc/self/clear_refs") << "5";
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

// What the sending side reports to the parent.
struct GonderenSonucu {
  double saniye = 0, gonderen_mb = 0, alan_mb = 0;
};

// The sending side, in a child process: connects, sends, and waits for the receiver's
// word that everything arrived (with its peak memory).
void gonderen_taraf(int port_oku, int bitti_oku, int sonuc_yaz, const std::vector<fs::path>& yollar,
                    std::uint64_t ham, std::chrono::microseconds tek_yon) {
  std::uint16_t port = 0;
  if (::read(port_oku, &port, sizeof port) != sizeof port) return;
  GonderenSonucu r;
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
    }(yollar, ham, hedef, bitti_oku, port_oku, r.alan_mb));
    r.saniye = std::chrono::duration<double>(Saat::now() - bas).count();
  }
  r.gonderen_mb = tepe_bellek();
  (void)!::write(sonuc_yaz, &r, sizeof r);
}

double cocuk_bekle(pid_t p) {
  int durum = 0;
  rusage r{};
  ::wait4(p, &durum, 0, &r);
  return saniye(r.ru_utime) + saniye(r.ru_stime);
}

// One transfer: `yollar` through the file endpoints, or `ham` bytes on one raw stream;
// each side in a fresh child.
Olcum aktar(const std::vector<fs::path>& yollar, std::uint64_t ham, const fs::path& alma,
            std::chrono::microseconds tek_yon = 0us) {
  int port_boru[2], bitti_boru[2], sonuc_boru[2];
  if (::pipe(port_boru) != 0 || ::pipe(bitti_boru) != 0 || ::pipe(sonuc_boru) != 0)
    throw std::runtime_error("pipe");
  fs::remove_all(alma);
  fs::create_directories(alma);
  std::fflush(nullptr);
  const pid_t alan = ::fork();
  if (alan == 0) {
    tepe_sifirla();
    alan_taraf(port_boru[1], bitti_boru[1], ham > 0, alma, yollar);
    ::_exit(0);
  }
  const pid_t gonderen = ::fork();
  if (gonderen == 0) {
    tepe_sifirla();
    gonderen_taraf(port_boru[0], bitti_boru[0], sonuc_boru[1], yollar, ham, tek_yon);
    ::_exit(0);
  }
  GonderenSonucu r;
  const bool okundu = ::read(sonuc_boru[0], &r, sizeof r) == sizeof r;
  Olcum o;
  o.gonderen_cpu = cocuk_bekle(gonderen);
  o.alan_cpu = cocuk_bekle(alan);
  for (int f : {port_boru[0], port_boru[1], bitti_boru[0], bitti_boru[1], sonuc_boru[0], sonuc_boru[1]}) ::close(f);
  if (!okundu) throw std::runtime_error("gönderen taraf sonuç vermedi");
  o.saniye = r.saniye;
  o.gonderen_mb = r.gonderen_mb;
  o.alan_mb = r.alan_mb;
  return o;
}

using bench::Ozet;
using bench::ozetle;

std::string ozet(const std::vector<double>& v, int basamak) {
  const auto o = ozetle(v);
  return fmt::format("{:.{}f} [{:.{}f}, {:.{}f}]", o.orta, basamak, o.en_az, basamak, o.en_cok, basamak);
}

// The runs of one case, and a figure of each.
struct Seri {
  std::vector<Olcum> olcumler;
  template <class F>
  std::string ne(F f, int basamak = 1) const {
    std::vector<double> v;
    for (const auto& o : olcumler) v.push_back(f(o));
    return ozet(v, basamak);
  }
};

}  // namespace

int main() {
  const auto mb = ortam("PV_BENCH_DOSYA_MB", 1000);
  const auto adet = ortam("PV_BENCH_DOSYA_ADET", 10'000);
  const auto gecikme_mb = ortam("PV_BENCH_GECIKME_MB", 300);
  const auto tekrar = std::max<std::uint64_t>(ortam("PV_BENCH_TEKRAR", 3), 1);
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
  fmt::print("{} tekrar; ortanca [en az, en çok]; her taraf kendi sürecinde\n", tekrar);
  const auto mb_s = [](double bayt) { return [bayt](const Olcum& o) { return bayt / 1e6 / o.saniye; }; };
  const auto gonderen_mb = [](const Olcum& o) { return o.gonderen_mb; };
  const auto alan_mb = [](const Olcum& o) { return o.alan_mb; };
  const auto gonderen_cpu = [](const Olcum& o) { return o.gonderen_cpu; };
  const auto alan_cpu = [](const Olcum& o) { return o.alan_cpu; };

  // The large file and the raw stream take turns, so that the ratio compares runs made
  // under the same load.
  Seri ham, buyuk;
  std::vector<double> oranlar;
  for (std::uint64_t t = 0; t < tekrar; ++t) {
    ham.olcumler.push_back(aktar({}, boyut, kok / "ham"));
    buyuk.olcumler.push_back(aktar({kok / "kaynak" / "buyuk.bin"}, 0, kok / "buyuk"));
    oranlar.push_back(ham.olcumler.back().saniye / buyuk.olcumler.back().saniye);
  }
  fmt::print("tek büyük dosya {} MB: {} MB/s; ham tek akış {} MB/s; oran {} (hedef ≥ 0.90)\n", mb,
             buyuk.ne(mb_s(static_cast<double>(boyut))), ham.ne(mb_s(static_cast<double>(boyut))), ozet(oranlar, 2));
  fmt::print("  tepe bellek, MB: gönderen {}, alan {} (ham akışta {} / {})\n", buyuk.ne(gonderen_mb),
             buyuk.ne(alan_mb), ham.ne(gonderen_mb), ham.ne(alan_mb));
  fmt::print("  işlemci, s: gönderen {}, alan {} (ham akışta {} / {})\n", buyuk.ne(gonderen_cpu, 2),
             buyuk.ne(alan_cpu, 2), ham.ne(gonderen_cpu, 2), ham.ne(alan_cpu, 2));
  std::fflush(stdout);

  Seri kucuk;
  for (std::uint64_t t = 0; t < tekrar; ++t) kucuk.olcumler.push_back(aktar({kok / "kaynak" / "kucukler"}, 0, kok / "kucuk"));
  fmt::print("{} küçük dosya ({:.1f} MB): {} dosya/s, {} MB/s\n", adet, static_cast<double>(kucuk_toplam) / 1e6,
             kucuk.ne([adet](const Olcum& o) { return static_cast<double>(adet) / o.saniye; }, 0),
             kucuk.ne(mb_s(static_cast<double>(kucuk_toplam))));
  fmt::print("  tepe bellek, MB: gönderen {}, alan {}\n", kucuk.ne(gonderen_mb), kucuk.ne(alan_mb));
  std::fflush(stdout);

  if (gecikme_mb > 0) {
    fs::resize_file(kok / "kaynak" / "buyuk.bin", gecikme_mb * 1'000'000);
    const double bayt = static_cast<double>(gecikme_mb) * 1e6;
    // One window per round trip: the stream's own window, and with the half window on top.
    const double sinir = 1'250'000.0 / 0.080 / 1e6;
    const double ek_sinir = 1'875'000.0 / 0.080 / 1e6;
    Seri uzak, ham_uzak;
    for (std::uint64_t t = 0; t < tekrar; ++t) {
      uzak.olcumler.push_back(aktar({kok / "kaynak" / "buyuk.bin"}, 0, kok / "uzak", 40'000us));
      // The same bytes on one raw stream over the same link: what the transport alone reaches.
      ham_uzak.olcumler.push_back(aktar({}, gecikme_mb * 1'000'000, kok / "ham_uzak", 40'000us));
    }
    fmt::print("80 ms gidiş-dönüş, {} MB: {} MB/s\n", gecikme_mb, uzak.ne(mb_s(bayt)));
    fmt::print("  pencere sınırları: 1.0× pencere {:.1f} MB/s, 1.5× pencere {:.1f} MB/s\n", sinir, ek_sinir);
    fmt::print("  oran 1.0× sınıra {} (hedef ≥ 0.70), 1.5× sınıra {}\n",
               uzak.ne([&](const Olcum& o) { return bayt / 1e6 / o.saniye / sinir; }, 2),
               uzak.ne([&](const Olcum& o) { return bayt / 1e6 / o.saniye / ek_sinir; }, 2));
    fmt::print("  ham tek akış aynı hatta: {} MB/s (1.0× sınırın {} katı, 1.5× sınırın {} katı)\n",
               ham_uzak.ne(mb_s(bayt)), ham_uzak.ne([&](const Olcum& o) { return bayt / 1e6 / o.saniye / sinir; }, 2),
               ham_uzak.ne([&](const Olcum& o) { return bayt / 1e6 / o.saniye / ek_sinir; }, 2));
  }
  fs::remove_all(kok);
  return 0;
}
