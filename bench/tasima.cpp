// Transport figures on loopback.
//
// Bulk: one stream of PV_BENCH_MIB MiB (default 1024) from a sender process to a receiver
// process, three ways in each repetition: our transport, Debian's ngtcp2 example pair
// (gtlsserver/gtlsclient, the same QUIC library) and TLS over TCP (socat with OPENSSL).
// Every sender reads the same file (a hole of the given size, read from the page cache);
// every receiver writes what it gets to /dev/null. The example pair runs with a preloaded
// library (pv_soket_tamponu) that gives its UDP sockets the 4 MiB buffers ours take. Time
// is from starting the sender until both processes have exited (handshake included);
// processor time is user + sys of each process, from wait4, per GB. The repetitions
// (PV_BENCH_TEKRAR, default 5) are interleaved; medians are printed with min and max, and
// the ratios are medians of the per-repetition ratios.
//
// Latency: 90 frame-sized streams at 30 per second, each on a stream of its own at the
// default priority, while a bulk stream at a lower priority fills the connection; both
// ends in this process. Printed as p50, p90 and the largest of each run.
//
//   scripts/derle.sh --bench && build-bench/bench/bench_tasima
//   bench_tasima alici | gonderici PORT BYTES FILE   (the two roles of our own pair)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "../tests/destek/tasima.hpp"
#include "cekirdek/asenkron.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "makine.hpp"
#include "ozet.hpp"

extern char** environ;

namespace {

using namespace cekirdek;
using namespace cekirdek::tasima;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using std::chrono::steady_clock;

std::size_t ortam_sayisi(const char* ad, std::size_t varsayilan) {
  const char* e = std::getenv(ad);
  const long v = e ? std::atol(e) : 0;
  return v > 0 ? static_cast<std::size_t>(v) : varsayilan;
}

// ---------------------------------------------------------------- our two roles

int null_fd() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

// Receiver: prints its port, takes one connection and one stream, writes the stream to
// /dev/null, answers its end with one byte and waits for the sender to close.
asio::awaitable<int> alici() {
  auto su = co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), *sunucu_ayari(sabitler::alpn_oturum));
  if (!su) co_return 2;
  std::printf("%u\n", static_cast<unsigned>(su->yerel_adres().port()));
  std::fflush(stdout);
  auto b = co_await destek::bir_kabul(*su);
  if (!b) co_return 3;
  auto a = co_await b->cift_kabul();
  if (!a) co_return 4;
  std::vector<std::uint8_t> tampon(256 * 1024);
  std::uint64_t toplam = 0;
  for (;;) {
    auto n = co_await a->al.biraz_oku(tampon);
    if (!n) co_return 5;
    if (*n == 0) break;
    if (::write(null_fd(), tampon.data(), *n) < 0) co_return 6;
    toplam += *n;
  }
  const std::uint8_t tamam = 1;
  if (!co_await a->gonder.hepsini_yaz({&tamam, 1}) || !co_await a->gonder.bitir()) co_return 7;
  co_await (b->kapanis() || asenkron::uyu(std::chrono::seconds(2)));
  std::printf("%llu\n", static_cast<unsigned long long>(toplam));
  co_return 0;
}

// Sender: reads `dosya` as the other senders do and writes it on one stream.
asio::awaitable<int> gonderici(std::uint16_t port, std::uint64_t boyut, std::string dosya) {
  const int fd = ::open(dosya.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) co_return 8;
  auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
  if (!iu) co_return 2;
  auto b = co_await baglan(*iu, Adres(asio::ip::make_address("127.0.0.1"), port));
  if (!b) co_return 3;
  auto a = co_await b->cift_ac();
  if (!a) co_return 4;
  Baytlar parca(1 << 20);
  for (std::uint64_t k = 0; k < boyut;) {
    const auto n = ::read(fd, parca.data(), static_cast<std::size_t>(std::min<std::uint64_t>(parca.size(), boyut - k)));
    if (n <= 0) co_return 8;
    if (!co_await a->gonder.hepsini_yaz(std::span<const std::uint8_t>(parca.data(), static_cast<std::size_t>(n))))
      co_return 5;
    k += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  if (!co_await a->gonder.bitir()) co_return 6;
  std::uint8_t tamam = 0;
  if (!co_await a->al.tam_oku({&tamam, 1}) || tamam != 1) co_return 7;
  b->kapat(0, "bitti");
  (void)co_await b->kapanis();
  co_return 0;
}

// ---------------------------------------------------------------- child processes

struct Cocuk {
  pid_t pid = -1;
  int cikis = -1;  // read end of its stdout when asked for
};

struct Bitis {
  int durum = -1;      // exit status, -1 when killed or not started
  double islemci = 0;  // user + sys seconds
};

// Starts `argv` with stdin from `girdi` (a path; /dev/null when empty) and its stdout to
// /dev/null or, with `cikis_oku`, to a pipe the caller reads; `ortam` is added to the
// environment.
Cocuk baslat(const std::vector<std::string>& argv, const std::string& girdi = {}, bool cikis_oku = false,
             const std::vector<std::string>& ortam = {}) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& s : ortam) env.push_back(const_cast<char*>(s.c_str()));
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(nullptr);
  int boru[2] = {-1, -1};
  if (cikis_oku && ::pipe2(boru, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, girdi.empty() ? "/dev/null" : girdi.c_str(), O_RDONLY, 0);
  if (cikis_oku) {
    posix_spawn_file_actions_adddup2(&fa, boru[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  Cocuk c;
  if (posix_spawnp(&c.pid, a[0], &fa, nullptr, a.data(), env.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  if (cikis_oku) {
    ::close(boru[1]);
    c.cikis = boru[0];
  }
  return c;
}

Bitis bekle(pid_t pid) {
  Bitis b;
  if (pid < 0) return b;
  int durum = 0;
  rusage ru{};
  while (::wait4(pid, &durum, 0, &ru) < 0) {
    if (errno != EINTR) return b;
  }
  b.durum = WIFEXITED(durum) ? WEXITSTATUS(durum) : -1;
  auto sn = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  b.islemci = sn(ru.ru_utime) + sn(ru.ru_stime);
  return b;
}

// One line from a child's stdout pipe.
std::optional<std::string> satir_oku(int fd) {
  std::string s;
  char c = 0;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return s;
    s += c;
  }
  return std::nullopt;
}

// Whether a socket of the protocol listens on (TCP) or is bound to (UDP) 127.0.0.1:port.
bool portta_dinleyen(const char* dosya, std::uint16_t port, bool tcp) {
  std::ifstream f(dosya);
  std::string satir;
  std::getline(f, satir);
  const std::string yerel = fmt::format("0100007F:{:04X}", port);
  while (std::getline(f, satir)) {
    std::istringstream s(satir);
    std::string sira, adres, uzak, durum;
    s >> sira >> adres >> uzak >> durum;
    if (adres == yerel && (!tcp || durum == "0A")) return true;
  }
  return false;
}

bool dinleyeni_bekle(const char* dosya, std::uint16_t port, bool tcp) {
  for (int i = 0; i < 500; ++i) {
    if (portta_dinleyen(dosya, port, tcp)) return true;
    ::usleep(10'000);
  }
  return false;
}

template <class Soket>
std::uint16_t bos_port() {
  asio::io_context io;
  Soket s(io, typename Soket::protocol_type::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return s.local_endpoint().port();
}

struct Olcum {
  double saniye = 0;
  double gonderen = 0, alan = 0;  // processor seconds of each process
  double islemci() const { return gonderen + alan; }
};

double saniye_beri(steady_clock::time_point t) {
  return std::chrono::duration<double>(steady_clock::now() - t).count();
}

// Our pair: this program in its two roles.
std::optional<Olcum> bizim_cift(const std::string& kendim, std::uint64_t boyut, const std::string& veri) {
  auto alan = baslat({kendim, "alici"}, {}, true);
  if (alan.pid < 0) return std::nullopt;
  const auto port = satir_oku(alan.cikis);
  if (!port) {
    bekle(alan.pid);
    return std::nullopt;
  }
  const auto bas = steady_clock::now();
  auto gonderen = baslat({kendim, "gonderici", *port, std::to_string(boyut), veri});
  const auto g = bekle(gonderen.pid);
  const auto alinan = satir_oku(alan.cikis);
  const auto a = bekle(alan.pid);
  const double sure = saniye_beri(bas);
  ::close(alan.cikis);
  if (g.durum != 0 || a.durum != 0 || !alinan || *alinan != std::to_string(boyut)) {
    fmt::print("  bizim çift başarısız: gönderici {}, alıcı {}, alınan {}\n", g.durum, a.durum, alinan.value_or("?"));
    return std::nullopt;
  }
  return Olcum{sure, g.islemci, a.islemci};
}

struct Ortam {
  fs::path dizin;
  std::string anahtar, sertifika, veri;
  std::string tampon_kitapligi;  // pv_soket_tamponu beside this program
};

std::vector<std::string> ornek_ortami(const Ortam& o, const std::string& kayit = {}) {
  std::vector<std::string> e{"LD_PRELOAD=" + o.tampon_kitapligi};
  if (!kayit.empty()) e.push_back("PV_SOKET_TAMPONU_KAYIT=" + kayit);
  return e;
}

// gtlsclient fetches the file from gtlsserver and writes it into the download directory,
// where its name is a link to /dev/null.
std::optional<Olcum> ornek_cift(const Ortam& o, bool dogrula = false) {
  const auto port = bos_port<asio::ip::udp::socket>();
  const auto ps = std::to_string(port);
  const std::string kayit = dogrula ? (o.dizin / "tamponlar").string() : std::string{};
  auto sunucu = baslat({"gtlsserver", "-q", "--cc=bbr", "--htdocs=" + (o.dizin / "htdocs").string(), "127.0.0.1", ps,
                        o.anahtar, o.sertifika},
                       {}, false, ornek_ortami(o, kayit));
  if (sunucu.pid < 0 || !dinleyeni_bekle("/proc/net/udp", port, false)) {
    if (sunucu.pid >= 0) ::kill(sunucu.pid, SIGKILL), bekle(sunucu.pid);
    return std::nullopt;
  }
  const auto indir = o.dizin / (dogrula ? "dogrula" : "indir");
  const std::string ad = dogrula ? "kucuk" : "veri";
  const auto bas = steady_clock::now();
  auto istemci = baslat({"gtlsclient", "-q", "--cc=bbr", "--exit-on-all-streams-close", "--download=" + indir.string(),
                         "127.0.0.1", ps, "https://127.0.0.1:" + ps + "/" + ad},
                        {}, false, ornek_ortami(o, kayit));
  const auto i = bekle(istemci.pid);
  const double sure = saniye_beri(bas);
  ::kill(sunucu.pid, SIGTERM);
  const auto s = bekle(sunucu.pid);
  if (i.durum != 0) return std::nullopt;
  return Olcum{sure, s.islemci, i.islemci};
}

// socat with OPENSSL on both ends: the client reads the same cached file, the server
// writes to /dev/null.
std::optional<Olcum> tls_tcp(const Ortam& o) {
  const auto port = bos_port<asio::ip::tcp::socket>();
  const auto ps = std::to_string(port);
  const std::string blok = "262144";
  auto sunucu =
      baslat({"socat", "-b", blok, "-u",
              "OPENSSL-LISTEN:" + ps + ",bind=127.0.0.1,reuseaddr,verify=0,cert=" + o.sertifika + ",key=" + o.anahtar,
              "OPEN:/dev/null,wronly"});
  if (sunucu.pid < 0 || !dinleyeni_bekle("/proc/net/tcp", port, true)) {
    if (sunucu.pid >= 0) ::kill(sunucu.pid, SIGKILL), bekle(sunucu.pid);
    return std::nullopt;
  }
  const auto bas = steady_clock::now();
  auto istemci =
      baslat({"socat", "-b", blok, "-u", "OPEN:" + o.veri + ",rdonly", "OPENSSL:127.0.0.1:" + ps + ",verify=0"});
  const auto i = bekle(istemci.pid);
  const auto s = bekle(sunucu.pid);
  const double sure = saniye_beri(bas);
  if (i.durum != 0 || s.durum != 0) return std::nullopt;
  return Olcum{sure, i.islemci, s.islemci};
}

std::optional<Ortam> ortam_kur(std::uint64_t boyut, const std::string& kendim) {
  Ortam o;
  o.tampon_kitapligi = (fs::path(kendim).parent_path() / "libpv_soket_tamponu.so").string();
  o.dizin = fs::temp_directory_path() / fmt::format("pv-bench-tasima-{}", ::getpid());
  fs::create_directories(o.dizin / "htdocs");
  fs::create_directories(o.dizin / "indir");
  fs::create_directories(o.dizin / "dogrula");
  o.veri = (o.dizin / "htdocs" / "veri").string();
  // A file with a hole reads as zeros from the page cache, without touching the disk.
  if (::truncate(o.veri.c_str(), 0) != 0) {
    std::ofstream(o.veri).close();
  }
  if (::truncate(o.veri.c_str(), static_cast<off_t>(boyut)) != 0) return std::nullopt;
  std::error_code ec;
  fs::create_symlink("/dev/null", o.dizin / "indir" / "veri", ec);
  if (ec) return std::nullopt;
  {
    std::ofstream f(o.dizin / "htdocs" / "kucuk", std::ios::binary);
    const std::string s(1 << 20, 'x');
    f << s;
  }
  o.anahtar = (o.dizin / "anahtar.pem").string();
  o.sertifika = (o.dizin / "sertifika.pem").string();
  auto r = baslat({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                   "-keyout", o.anahtar, "-out", o.sertifika, "-days", "1", "-subj", "/CN=pelovard"});
  if (bekle(r.pid).durum != 0) return std::nullopt;
  // Warm the page cache so that no sender pays for the first read.
  if (auto f = std::ifstream(o.veri, std::ios::binary)) {
    std::vector<char> b(1 << 20);
    while (f.read(b.data(), static_cast<std::streamsize>(b.size()))) {
    }
  }
  return o;
}

// ---------------------------------------------------------------- statistics

using bench::Ozet;
using bench::ozetle;

// Nearest-rank percentile of a sorted sample.
double yuzdelik(const std::vector<double>& sirali, double p) {
  const auto sira = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sirali.size())));
  return sirali[std::clamp<std::size_t>(sira, 1, sirali.size()) - 1];
}

// ---------------------------------------------------------------- frame latency

asio::awaitable<std::vector<double>> kare_yuku() {
  auto su = *co_await sunucu_ucu(Adres(asio::ip::make_address("127.0.0.1"), 0), *sunucu_ayari(sabitler::alpn_oturum));
  auto iu = *co_await istemci_ucu(sabitler::alpn_oturum);
  auto [ss, is] = co_await (destek::bir_kabul(su) && baglan(iu, su.yerel_adres()));
  Baglanti s = *ss, i = *is;
  auto ex = co_await asio::this_coro::executor;
  constexpr int kare_sayisi = 90;
  constexpr std::size_t kare_boyu = 250'000;
  auto zamanlar = std::make_shared<std::vector<steady_clock::time_point>>(kare_sayisi + 1);
  auto gecikmeler = std::make_shared<std::vector<double>>();
  auto sonuna_kadar = [](AlAkisi a) -> asio::awaitable<void> {
    std::vector<std::uint8_t> b(256 * 1024);
    for (;;) {
      auto n = co_await a.biraz_oku(b);
      if (!n || *n == 0) co_return;
    }
  };
  // Receiver: stream 0 is the bulk one; each frame stream starts with its index.
  auto alici = asenkron::baslat(
      ex,
      [](Baglanti b, decltype(zamanlar) z, decltype(gecikmeler) g,
         decltype(sonuna_kadar) oku) -> asio::awaitable<void> {
        std::vector<asenkron::Gorev<void>> gorevler;
        for (int k = 0; k <= kare_sayisi; ++k) {
          auto a = co_await b.tek_kabul();
          if (!a) break;
          auto ex2 = co_await asio::this_coro::executor;
          gorevler.push_back(asenkron::baslat(
              ex2, [](AlAkisi al, decltype(z) zz, decltype(g) gg, decltype(oku) o) -> asio::awaitable<void> {
                std::uint8_t sira = 0;
                if (!co_await al.tam_oku({&sira, 1})) co_return;
                co_await o(std::move(al));
                if (sira > 0)
                  gg->push_back(std::chrono::duration<double, std::milli>(steady_clock::now() - (*zz)[sira]).count());
              }(std::move(*a), z, g, oku)));
        }
        for (auto& gr : gorevler) co_await gr.bekle();
      }(s, zamanlar, gecikmeler, sonuna_kadar));
  auto toplu = co_await i.tek_ac();
  toplu->oncelik(-5);
  auto yazici = asenkron::baslat(ex, [](GonderAkisi g, Baglanti b) -> asio::awaitable<void> {
    const std::uint8_t sifir = 0;
    (void)co_await g.hepsini_yaz({&sifir, 1});
    Baytlar parca(1 << 20, 0x11);
    while (!b.kapanis_nedeni()) {
      if (!co_await g.hepsini_yaz(parca)) break;
    }
  }(std::move(*toplu), i));
  Baytlar kare(kare_boyu, 0x22);
  auto sonraki = steady_clock::now();
  for (int k = 1; k <= kare_sayisi; ++k) {
    sonraki += std::chrono::microseconds(1'000'000 / 30);
    asio::steady_timer t(ex, sonraki);
    co_await t.async_wait(asio::use_awaitable);
    (*zamanlar)[k] = steady_clock::now();
    auto g = co_await i.tek_ac();
    if (!g) break;
    kare[0] = static_cast<std::uint8_t>(k);
    (void)co_await g->hepsini_yaz(kare);
    (void)co_await g->bitir();
  }
  co_await asenkron::uyu(std::chrono::milliseconds(300));
  i.kapat(0, "bitti");
  co_await yazici.bekle();
  co_await alici.bekle();
  std::vector<double> sonuc = *gecikmeler;
  std::sort(sonuc.begin(), sonuc.end());
  co_return sonuc;
}

// What the preloaded library says the example pair's sockets got, as "alma/gönderme" KiB.
std::string ornek_tamponlari(const Ortam& o) {
  std::ifstream f(o.dizin / "tamponlar");
  std::string s;
  for (long alma = 0, gonderme = 0; f >> alma >> gonderme;) {
    if (!s.empty()) s += ", ";
    s += fmt::format("{}/{} KiB", alma / 1024, gonderme / 1024);
  }
  return s.empty() ? "ayarlanamadı (kitaplık yüklenmedi)" : s;
}

int surucu(const std::string& kendim) {
  const std::uint64_t boyut = static_cast<std::uint64_t>(ortam_sayisi("PV_BENCH_MIB", 1024)) << 20;
  const std::size_t tekrar = ortam_sayisi("PV_BENCH_TEKRAR", 5);
  fmt::print("makine yükü (/proc/loadavg) başta: {}\n", bench::yuk_ortalamasi());
  fmt::print("toplu aktarım: tek akış, {} MiB, {} tekrar, alıcılar /dev/null'a yazar\n", boyut >> 20, tekrar);
  auto ortam = ortam_kur(boyut, kendim);
  if (!ortam) {
    fmt::print("geçici dizin ya da sertifika hazırlanamadı\n");
    return 1;
  }
  bool ornek_var = false;
  if (auto d = ornek_cift(*ortam, true)) {
    std::error_code ec;
    ornek_var = fs::file_size(ortam->dizin / "dogrula" / "kucuk", ec) == (1u << 20) && !ec;
  }
  if (!ornek_var) {
    fmt::print("örnek çift (gtlsserver/gtlsclient) çalıştırılamadı\n");
  } else {
    fmt::print("örnek çiftin UDP soket tamponları (alma/gönderme, çekirdeğin verdiği): {}\n", ornek_tamponlari(*ortam));
  }
  struct Seri {
    const char* ad;
    std::vector<double> hiz, gonderen, alan, islemci;  // MB/s; processor seconds per GB
  };
  Seri bizim{"bizim"}, ornek{"örnek çift"}, tls{"TLS/TCP (socat)"};
  std::vector<double> oran_ornek, oran_tls, oran_islemci_tls, oran_gonderen_tls, oran_alan_tls;
  const double gb = static_cast<double>(boyut) / 1e9;
  auto ekle = [&](Seri& s, const std::optional<Olcum>& o) {
    if (!o) return;
    s.hiz.push_back(gb * 1e3 / o->saniye);
    s.gonderen.push_back(o->gonderen / gb);
    s.alan.push_back(o->alan / gb);
    s.islemci.push_back(o->islemci() / gb);
  };
  for (std::size_t t = 0; t < tekrar; ++t) {
    const auto b = bizim_cift(kendim, boyut, ortam->veri);
    const auto e = ornek_var ? ornek_cift(*ortam) : std::nullopt;
    const auto c = tls_tcp(*ortam);
    ekle(bizim, b);
    ekle(ornek, e);
    ekle(tls, c);
    if (b && e) oran_ornek.push_back(e->saniye / b->saniye);
    if (b && c) {
      oran_tls.push_back(c->saniye / b->saniye);
      oran_islemci_tls.push_back(b->islemci() / c->islemci());
      oran_gonderen_tls.push_back(b->gonderen / c->gonderen);
      oran_alan_tls.push_back(b->alan / c->alan);
    }
    fmt::print("  tekrar {}: bizim {:.0f} MB/s, örnek {:.0f} MB/s, TLS/TCP {:.0f} MB/s\n", t + 1,
               b ? gb * 1e3 / b->saniye : 0.0, e ? gb * 1e3 / e->saniye : 0.0, c ? gb * 1e3 / c->saniye : 0.0);
  }
  fmt::print("ortanca [en az, en çok]; işlemci: user + sys saniyesi / GB, her süreç kendi\n");
  fmt::print("{:<18} {:>20} {:>22} {:>22} {:>22}\n", "", "MB/s", "gönderen s/GB", "alan s/GB", "ikisi s/GB");
  for (const auto* s : {&bizim, &ornek, &tls}) {
    if (s->hiz.empty()) {
      fmt::print("{:<18} ölçülemedi\n", s->ad);
      continue;
    }
    auto yaz = [](const std::vector<double>& v, int basamak) {
      const auto o = ozetle(v);
      return fmt::format("{:.{}f} [{:.{}f}, {:.{}f}]", o.orta, basamak, o.en_az, basamak, o.en_cok, basamak);
    };
    fmt::print("{:<18} {:>20} {:>22} {:>22} {:>22}\n", s->ad, yaz(s->hiz, 0), yaz(s->gonderen, 2), yaz(s->alan, 2),
               yaz(s->islemci, 2));
  }
  auto oran_yaz = [](const char* ad, const std::vector<double>& v, const char* hedef) {
    if (v.empty()) return;
    const auto o = ozetle(v);
    fmt::print("{}: {:.2f} [{:.2f}, {:.2f}] (hedef {})\n", ad, o.orta, o.en_az, o.en_cok, hedef);
  };
  oran_yaz("hız oranı bizim / örnek çift", oran_ornek, "≥ 1.5");
  oran_yaz("hız oranı bizim / TLS-TCP", oran_tls, "≥ 0.8");
  oran_yaz("işlemci/GB oranı bizim / TLS-TCP (ikisi)", oran_islemci_tls, "≤ 1.5");
  oran_yaz("  gönderen", oran_gonderen_tls, "≤ 1.5");
  oran_yaz("  alan", oran_alan_tls, "≤ 1.5");
  std::error_code ec;
  fs::remove_all(ortam->dizin, ec);

  const std::size_t kare_tekrar = ortam_sayisi("PV_BENCH_KARE_TEKRAR", 3);
  fmt::print("\nkare gecikmesi (90 kare × 250 KB, 30/s, arkada düşük öncelikli toplu akış), ms:\n");
  for (std::size_t t = 0; t < kare_tekrar; ++t) {
    asenkron::Calisma c(2);
    const auto g = c.calistir(kare_yuku());
    if (g.empty()) {
      fmt::print("  tekrar {}: kare gelmedi\n", t + 1);
      continue;
    }
    fmt::print("  tekrar {}: {} kare, p50 {:.1f}, p90 {:.1f}, en çok {:.1f}\n", t + 1, g.size(), yuzdelik(g, 50),
               yuzdelik(g, 90), g.back());
  }
  fmt::print("makine yükü sonda: {}\n", bench::yuk_ortalamasi());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string rol = argc > 1 ? argv[1] : "";
  if (rol == "alici") {
    asenkron::Calisma c(1);
    return c.calistir(alici());
  }
  if (rol == "gonderici" && argc == 5) {
    asenkron::Calisma c(1);
    return c.calistir(gonderici(static_cast<std::uint16_t>(std::stoul(argv[2])), std::stoull(argv[3]), argv[4]));
  }
  if (!rol.empty()) {
    std::fprintf(stderr, "kullanım: %s [alici | gonderici PORT BAYT DOSYA]\n", argv[0]);
    return 2;
  }
  return surucu(fs::read_symlink("/proc/self/exe").string());
}
