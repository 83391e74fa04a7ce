// Transport figures on loopback: one-stream bulk throughput, the delivery latency of
// frame-sized streams while a low-priority bulk transfer runs, and the same bulk size
// through Debian's ngtcp2 example pair (gtlsserver/gtlsclient) for a ratio.
//
//   scripts/derle.sh --bench && build-bench/bench/tasima_bench
//   PV_BENCH_MB=50 sets the bulk size in MB (default 50).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "../tests/destek/tasima.hpp"
#include "sessiz_surec.hpp"
#include "cekirdek/asenkron.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::tasima;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;
using std::chrono::steady_clock;

std::size_t bulk_boyutu() {
  const char* e = std::getenv("PV_BENCH_MB");
  return static_cast<std::size_t>(e ? std::atoi(e) : 50) * 1'000'000;
}

double bizim_mb_s = 0;

// Datagrams the kernel dropped at the UDP socket bound to `port` (the last column
// of /proc/net/udp and udp6), summed over both files.
std::uint64_t soket_dusen(std::uint16_t port) {
  std::uint64_t toplam = 0;
  for (const char* dosya : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream f(dosya);
    std::string satir;
    std::getline(f, satir);  // header
    while (std::getline(f, satir)) {
      std::istringstream s(satir);
      std::string sira, yerel, alan;
      s >> sira >> yerel;
      const auto iki_nokta = yerel.rfind(':');
      if (iki_nokta == std::string::npos || std::stoul(yerel.substr(iki_nokta + 1), nullptr, 16) != port) continue;
      std::string son;
      while (s >> alan) son = alan;
      toplam += std::stoull(son);
    }
  }
  return toplam;
}
std::uint64_t son_soket_dusen = 0;

// The kernel's count of UDP datagrams dropped for a full receive buffer (system-wide:
// other programs' drops count too, so a quiet machine gives the clean figure).
std::uint64_t udp_alim_tasmasi() {
  std::ifstream f("/proc/net/snmp");
  std::string baslik, degerler, satir;
  while (std::getline(f, satir)) {
    if (satir.rfind("Udp: ", 0) != 0) continue;
    if (baslik.empty()) {
      baslik = satir;
    } else {
      degerler = satir;
      break;
    }
  }
  std::istringstream b(baslik), d(degerler);
  std::string ad, deger;
  while (b >> ad && d >> deger) {
    if (ad == "RcvbufErrors") return std::stoull(deger);
  }
  return 0;
}

using destek::bir_kabul;

asio::awaitable<std::size_t> sonuna_kadar_oku(AlAkisi a) {
  std::vector<std::uint8_t> b(256 * 1024);
  std::size_t toplam = 0;
  for (;;) {
    auto n = co_await a.biraz_oku(b);
    if (!n || *n == 0) co_return toplam;
    toplam += *n;
  }
}

struct Cift {
  Uc su, iu;
  Baglanti s, i;
};

asio::awaitable<Cift> kur() {
  Cift c;
  c.su = *co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), *sunucu_ayari(sabitler::alpn_oturum));
  c.iu = *co_await istemci_ucu(sabitler::alpn_oturum);
  auto [s, i] = co_await (bir_kabul(c.su) && baglan(c.iu, c.su.yerel_adres()));
  c.s = *s;
  c.i = *i;
  co_return c;
}

// Seconds to move `boyut` bytes over one stream, handshake included.
asio::awaitable<double> bulk(std::size_t boyut) {
  const auto bas = steady_clock::now();
  auto c = co_await kur();
  auto ex = co_await asio::this_coro::executor;
  auto okuyucu = asenkron::baslat(ex, [](Baglanti s) -> asio::awaitable<std::size_t> {
    auto a = co_await s.tek_kabul();
    if (!a) co_return 0;
    co_return co_await sonuna_kadar_oku(std::move(*a));
  }(c.s));
  auto g = co_await c.i.tek_ac();
  Baytlar parca(1 << 20, 0x5A);
  for (std::size_t k = 0; k < boyut; k += parca.size()) {
    const auto n = std::min(parca.size(), boyut - k);
    (void)co_await g->hepsini_yaz(std::span<const std::uint8_t>(parca.data(), n));
  }
  (void)co_await g->bitir();
  auto alinan = co_await okuyucu.bekle();
  son_soket_dusen = soket_dusen(c.su.yerel_adres().port());
  const double sure = std::chrono::duration<double>(steady_clock::now() - bas).count();
  if (!alinan || *alinan != boyut) throw std::runtime_error("eksik aktarım");
  co_return sure;
}

void BM_TekAkisToplu(benchmark::State& st) {
  const auto boyut = bulk_boyutu();
  const auto tasma_once = udp_alim_tasmasi();
  for (auto _ : st) {
    asenkron::Calisma c(2);
    const double sure = c.calistir(bulk(boyut));
    st.SetIterationTime(sure);
    bizim_mb_s = std::max(bizim_mb_s, static_cast<double>(boyut) / 1e6 / sure);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * boyut));
  st.counters["MB/s"] = bizim_mb_s;
  // Datagrams the receiving socket could not take: 0 with our buffer sizes.
  st.counters["RcvbufErrors"] = static_cast<double>(udp_alim_tasmasi() - tasma_once);
  st.counters["soket_dusen"] = static_cast<double>(son_soket_dusen);  // the receiving socket's own
}
BENCHMARK(BM_TekAkisToplu)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// 30 frame streams of 250 KB per second at priority 0 while a bulk stream at -5 runs.
asio::awaitable<std::vector<double>> kare_yuku() {
  auto c = co_await kur();
  auto ex = co_await asio::this_coro::executor;
  constexpr int kare_sayisi = 90;
  constexpr std::size_t kare_boyu = 250'000;
  auto zamanlar = std::make_shared<std::vector<Zaman>>(kare_sayisi + 1);
  auto gecikmeler = std::make_shared<std::vector<double>>();
  // Receiver: stream 0 is the bulk one; each frame stream starts with its index.
  auto alici =
      asenkron::baslat(ex, [](Baglanti s, decltype(zamanlar) z, decltype(gecikmeler) g) -> asio::awaitable<void> {
        std::vector<asenkron::Gorev<void>> gorevler;
        for (int i = 0; i <= kare_sayisi; ++i) {
          auto a = co_await s.tek_kabul();
          if (!a) break;
          auto ex2 = co_await asio::this_coro::executor;
          gorevler.push_back(
              asenkron::baslat(ex2, [](AlAkisi al, decltype(z) zz, decltype(g) gg) -> asio::awaitable<void> {
                std::uint8_t sira = 0;
                if (!co_await al.tam_oku({&sira, 1})) co_return;
                (void)co_await sonuna_kadar_oku(std::move(al));
                if (sira > 0)
                  gg->push_back(std::chrono::duration<double, std::milli>(steady_clock::now() - (*zz)[sira]).count());
              }(std::move(*a), z, g)));
        }
        for (auto& gr : gorevler) co_await gr.bekle();
      }(c.s, zamanlar, gecikmeler));
  // Bulk at -5, written in the background for the whole run.
  auto toplu = co_await c.i.tek_ac();
  toplu->oncelik(-5);
  auto yazici = asenkron::baslat(ex, [](GonderAkisi g, Baglanti b) -> asio::awaitable<void> {
    const std::uint8_t sifir = 0;
    (void)co_await g.hepsini_yaz({&sifir, 1});
    Baytlar parca(1 << 20, 0x11);
    while (!b.kapanis_nedeni()) {
      if (!co_await g.hepsini_yaz(parca)) break;
    }
  }(std::move(*toplu), c.i));
  Baytlar kare(kare_boyu, 0x22);
  auto sonraki = steady_clock::now();
  for (int i = 1; i <= kare_sayisi; ++i) {
    sonraki += std::chrono::microseconds(1'000'000 / 30);
    asio::steady_timer t(ex, sonraki);
    co_await t.async_wait(asio::use_awaitable);
    (*zamanlar)[i] = steady_clock::now();
    auto g = co_await c.i.tek_ac();
    if (!g) break;
    kare[0] = static_cast<std::uint8_t>(i);
    (void)co_await g->hepsini_yaz(kare);
    (void)co_await g->bitir();
  }
  // Let the last frames land, then stop the bulk stream with the connection.
  co_await asenkron::uyu(std::chrono::milliseconds(300));
  c.i.kapat(0, "bitti");
  co_await yazici.bekle();
  co_await alici.bekle();
  std::vector<double> sonuc = *gecikmeler;
  std::sort(sonuc.begin(), sonuc.end());
  co_return sonuc;
}

void BM_KareGecikmesi(benchmark::State& st) {
  std::vector<double> g;
  for (auto _ : st) {
    asenkron::Calisma c(2);
    g = c.calistir(kare_yuku());
  }
  if (g.empty()) {
    st.SkipWithError("kare gelmedi");
    return;
  }
  auto yuzde = [&](double p) { return g[std::min(g.size() - 1, static_cast<std::size_t>(p * g.size()))]; };
  st.counters["kare"] = static_cast<double>(g.size());
  st.counters["p50_ms"] = yuzde(0.50);
  st.counters["p99_ms"] = yuzde(0.99);
  st.counters["en_cok_ms"] = g.back();
}
BENCHMARK(BM_KareGecikmesi)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the example pair

using sessiz_surec::baslat;
using sessiz_surec::bekle;

std::uint16_t bos_port() {
  asio::io_context io;
  asio::ip::udp::socket s(io, Adres(asio::ip::make_address("127.0.0.1"), 0));
  return s.local_endpoint().port();
}

// Seconds for gtlsclient to fetch `boyut` bytes from gtlsserver, or a negative value.
double ornek_cift(std::size_t boyut) {
  namespace fs = std::filesystem;
  const fs::path dizin = fs::temp_directory_path() / fmt::format("pv-bench-{}", getpid());
  fs::create_directories(dizin / "htdocs");
  fs::create_directories(dizin / "indir");
  {
    std::ofstream f(dizin / "htdocs" / "veri", std::ios::binary);
    std::vector<char> parca(1 << 20, 'x');
    for (std::size_t k = 0; k < boyut; k += parca.size())
      f.write(parca.data(), static_cast<std::streamsize>(std::min(parca.size(), boyut - k)));
  }
  const auto anahtar = (dizin / "anahtar.pem").string(), sertifika = (dizin / "sertifika.pem").string();
  if (bekle(baslat({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", anahtar, "-out", sertifika, "-days", "1", "-subj", "/CN=pelovard"})) != 0) {
    fs::remove_all(dizin);
    return -1;
  }
  const auto port = std::to_string(bos_port());
  const pid_t sunucu = baslat({"gtlsserver", "-q", "--cc=bbr", "--htdocs=" + (dizin / "htdocs").string(), "127.0.0.1",
                               port, anahtar, sertifika});
  if (sunucu < 0) {
    fs::remove_all(dizin);
    return -1;
  }
  usleep(300'000);
  const auto bas = steady_clock::now();
  const int rc = bekle(
      baslat({"gtlsclient", "-q", "--cc=bbr", "--exit-on-all-streams-close", "--download=" + (dizin / "indir").string(),
              "127.0.0.1", port, "https://127.0.0.1:" + port + "/veri"}));
  const double sure = std::chrono::duration<double>(steady_clock::now() - bas).count();
  kill(sunucu, SIGTERM);
  bekle(sunucu);
  std::error_code ec;
  const auto alinan = fs::file_size(dizin / "indir" / "veri", ec);
  fs::remove_all(dizin);
  if (rc != 0 || ec || alinan != boyut) return -1;
  return sure;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto boyut = bulk_boyutu();
  double en_iyi = -1;
  for (int i = 0; i < 3; ++i) {
    const double s = ornek_cift(boyut);
    if (s > 0) en_iyi = en_iyi < 0 ? s : std::min(en_iyi, s);
  }
  if (en_iyi < 0) {
    fmt::print("örnek çift (gtlsserver/gtlsclient) çalıştırılamadı\n");
    return 0;
  }
  const double onlarin = static_cast<double>(boyut) / 1e6 / en_iyi;
  fmt::print("toplu aktarım {} MB: bizim {:.1f} MB/s, örnek çift {:.1f} MB/s, oran {:.2f}\n", boyut / 1'000'000,
             bizim_mb_s, onlarin, onlarin > 0 ? bizim_mb_s / onlarin : 0.0);
  return 0;
}
