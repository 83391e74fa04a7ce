// The address book's costs: one new vault key (Argon2id 65536 KiB, 3 passes, 1 lane)
// in time and peak memory beside the `argon2` program, sealing and opening 10,000
// entries, opening a book of 10,000 entries (`Istemci::ac`), and importing 10,000 rows
// against the account-service double (sealing and requests).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cekirdek/kimlik.hpp"
#include "defter/istemci.hpp"
#include "defter/kasa.hpp"
#include "defter/yerel.hpp"
#include "hesap/giris.hpp"
#include "temel/kodlama_metin.hpp"
#include "makine.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;
using pelovard::defter::KayitIcerik;

constexpr std::size_t kayit_sayisi = 10'000;
constexpr int tekrar = 5;

double ms(Saat::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of this thread: on a loaded machine it tells more than the wall clock.
double islemci_ms() {
  // The clock counts the calling thread alone, so work handed to other threads would not show in
  // this figure.
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Takes a copy because it sorts, and needs at least one value. With an even count it returns the
// upper of the two middle values: of ten, the sixth smallest.
double ortanca(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct SurecOlcumu {
  double ms = 0;
  double islemci_ms = 0;  // user and system time of the program
  double tepe_mb = 0;
  // The program's exit code, or the negative signal number if a signal ended it; -1 also stands
  // for a run that could not be measured. Callers accept only 0.
  int durum = -1;
};

// Runs a program with `girdi_dosyasi` as its standard input and its output thrown away;
// wall time and the program's own peak resident memory. A small Python process starts
// and reaps it: a child spawned straight from this large process would report this
// process's memory as its peak (the address space it replaced at exec).
constexpr const char* olcucu = R"(
import os, resource, subprocess, sys, time
with open(sys.argv[1], "rb") as girdi:
    bas = time.monotonic()
    c = subprocess.Popen(sys.argv[2:], stdin=girdi, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, durum, ru = os.wait4(c.pid, 0)
    print("%f %f %d %d" % ((time.monotonic() - bas) * 1000, (ru.ru_utime + ru.ru_stime) * 1000, ru.ru_maxrss,
                           os.waitstatus_to_exitcode(durum)))
)";

// Starts Python with the script above, which runs `argv` and prints one line of four numbers; that
// line comes back through a pipe and is parsed here.
SurecOlcumu olc(const std::vector<std::string>& argv, const std::string& girdi_dosyasi) {
  // With -c, Python's sys.argv[0] is "-c", so the input file lands in sys.argv[1] and the measured
  // command starts at sys.argv[2].
  std::vector<std::string> tam{"/usr/bin/python3", "-c", olcucu, girdi_dosyasi};
  tam.insert(tam.end(), argv.begin(), argv.end());
  std::vector<char*> a;
  // The pointers go into the strings of `tam`, which must not change until the spawn is done.
  for (auto& s : tam) a.push_back(s.data());
  a.push_back(nullptr);
  int boru[2];
  SurecOlcumu o;
  if (::pipe2(boru, O_CLOEXEC) != 0) return o;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Both pipe ends close on exec, but the copy made on descriptor 1 does not, so Python keeps only
  // its standard output.
  posix_spawn_file_actions_adddup2(&fa, boru[1], 1);
  pid_t pid = -1;
  if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(boru[1]);
  std::string cikti;
  char t[256];
  // Ends when the last writer closes the pipe, which is why this process gave up its own write end
  // first. After a failed spawn pid is -1 and nothing is read.
  for (ssize_t n; pid > 0 && (n = ::read(boru[0], t, sizeof t)) > 0;) cikti.append(t, static_cast<std::size_t>(n));
  ::close(boru[0]);
  int durum = 0;
  if (pid > 0) ::waitpid(pid, &durum, 0);
  long kb = 0;
  // If Python fails before printing, fewer than four values are found and the run counts as
  // failed, whatever was stored so far.
  if (std::sscanf(cikti.c_str(), "%lf %lf %ld %d", &o.ms, &o.islemci_ms, &kb, &o.durum) != 4) o.durum = -1;
  // Linux gives ru_maxrss in KiB, so 65536 becomes 64.0: the "MB" printed later are units of 1024
  // KiB.
  o.tepe_mb = static_cast<double>(kb) / 1024.0;
  return o;
}

// Builds entry i the same way each time. The remainders by 3, 5 and 7 mix the optional fields and
// kinds: entry 0 is Rdp with both user name and password, entry 1 has neither.
KayitIcerik ornek(std::size_t i) {
  KayitIcerik c;
  c.tur = i % 7 == 0 ? pelovard::defter::Tur::Rdp : pelovard::defter::Tur::Vard;
  // 7919 shares no factor with 10,000, so the names are all different but out of order: entry 1
  // gets 7919, entry 2 gets 5838.
  c.ad = fmt::format("Mağaza {} kasası", (i * 7919) % kayit_sayisi);
  c.adres = fmt::format("{:03} {:03} {:03}", i / 1000000 % 1000, i / 1000 % 1000, i % 1000);
  if (i % 3 == 0) c.kullanici = "yönetici";
  c.etiketler = {"Yazarkasa"};
  if (i % 5 == 0) c.sifre = "kayıtlı bağlantı şifresi";
  return c;
}

// Runs this very program with --tek-kasa and the `argon2` program in turn, through the same `olc`,
// so that both figures include process start and both see a similar machine load.
void yeni_kasa_anahtari(const char* kendisi, const fs::path& kok) {
  fmt::print("\n1. one new vault key (Argon2id 65536 KiB, 3 passes, 1 lane), {} runs each, median\n", tekrar);
  const std::string parola = "bench kasa şifresi";
  const std::string girdi = (kok / "parola").string();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // first run opens it. No newline is written, because `argon2` would take it as part of the
  // password.
  std::ofstream(girdi) << parola;
  std::vector<double> biz, onlar, biz_cpu, onlar_cpu, ic;
  double biz_mb = 0, onlar_mb = 0;
  for (int i = 0; i < tekrar; ++i) {
    const auto b = olc({kendisi, "--tek-kasa"}, girdi);
    // -m is a power of two in KiB: 16 means 65536 KiB. With -t 3 and -p 1 this is the same work as
    // our derivation; other values would make the ratio meaningless.
    const auto o = olc({"argon2", "tuzlu-tuz-16bayt", "-id", "-t", "3", "-m", "16", "-p", "1", "-l", "32", "-r"}, girdi);
    if (b.durum != 0 || o.durum != 0) {
      fmt::print("   a run failed (ours {}, argon2 {}); is the argon2 program installed?\n", b.durum, o.durum);
      return;
    }
    biz.push_back(b.ms);
    onlar.push_back(o.ms);
    biz_cpu.push_back(b.islemci_ms);
    onlar_cpu.push_back(o.islemci_ms);
    // Memory keeps the highest peak of the runs, while the times are reduced to a median.
    biz_mb = std::max(biz_mb, b.tepe_mb);
    onlar_mb = std::max(onlar_mb, o.tepe_mb);
    // The same call without a process around it, which shows how much of the first figure is start
    // and exit.
    const auto bas = Saat::now();
    auto k = pelovard::defter::kasa::yeni_kasa(parola);
    ic.push_back(ms(Saat::now() - bas));
    if (!k) fmt::print("   yeni_kasa: {}\n", k.error().mesaj);
  }
  fmt::print("   process, start to exit:  ours {:8.1f} ms  peak {:6.1f} MB | argon2 program {:8.1f} ms  peak {:6.1f} MB\n",
             ortanca(biz), biz_mb, ortanca(onlar), onlar_mb);
  fmt::print("   processor time:          ours {:8.1f} ms                | argon2 program   {:8.1f} ms\n",
             ortanca(biz_cpu), ortanca(onlar_cpu));
  fmt::print("   ratio ours / argon2: time {:.3f}, processor time {:.3f}, peak memory {:.3f} (target: time within 1.1)\n",
             ortanca(biz) / ortanca(onlar), ortanca(biz_cpu) / ortanca(onlar_cpu), biz_mb / onlar_mb);
  fmt::print("   in process (yeni_kasa: derivation, random key, wrapping): {:.1f} ms\n", ortanca(ic));
}

void muhurle_ac() {
  fmt::print("\n2. sealing and opening {} entries under one key (XChaCha20-Poly1305, compact JSON)\n", kayit_sayisi);
  pelovard::defter::kasa::Anahtar k{};
  k.fill(7);
  std::vector<KayitIcerik> kayitlar;
  // The entries are built before any clock starts, so only sealing and opening are timed.
  for (std::size_t i = 0; i < kayit_sayisi; ++i) kayitlar.push_back(ornek(i));
  std::vector<double> kilit, ac, kilit_cpu, ac_cpu;
  std::vector<std::string> muhurler(kayit_sayisi);
  for (int t = 0; t < tekrar; ++t) {
    auto bas = Saat::now();
    double cpu = islemci_ms();
    // Each round overwrites the seals, and the opening below reads those of the same round.
    for (std::size_t i = 0; i < kayit_sayisi; ++i) muhurler[i] = pelovard::defter::kasa::kilitle_json(k, kayitlar[i]);
    kilit.push_back(ms(Saat::now() - bas));
    kilit_cpu.push_back(islemci_ms() - cpu);
    bas = Saat::now();
    cpu = islemci_ms();
    std::size_t acilan = 0;
    // Adds 1 for each seal that opens, so a seal that fails shows up in the check below rather
    // than passing as a fast run.
    for (const auto& m : muhurler) acilan += pelovard::defter::kasa::ac_json<KayitIcerik>(k, m).has_value();
    ac.push_back(ms(Saat::now() - bas));
    ac_cpu.push_back(islemci_ms() - cpu);
    if (acilan != kayit_sayisi) fmt::print("   only {} opened\n", acilan);
  }
  fmt::print("   seal {:.1f} ms ({:.1f} ms processor), open {:.1f} ms ({:.1f} ms processor); median of {}\n",
             ortanca(kilit), ortanca(kilit_cpu), ortanca(ac), ortanca(ac_cpu), tekrar);
}

// Builds a sealed book in memory, stores its two keys under a private HOME and times repeated
// opening. Clearing XDG_DATA_HOME also matters to `toplu_ekleme`, which runs later and sets only
// HOME.
void defteri_ac(const fs::path& kok) {
  fmt::print("\n3. Istemci::ac on a book of {} entries in 20 branches (one private)\n", kayit_sayisi);
  ::setenv("HOME", (kok / "ev-ac").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  pelovard::defter::kasa::Anahtar firma{}, ozel{};
  firma.fill(1);
  ozel.fill(2);
  pelovard::defter::Ham ham;
  ham.kasa = pelovard::defter::HamKasa{
      "",
      {},
      "",
      3,
      pelovard::defter::kasa::kilitle_json(firma, pelovard::defter::Meta{pelovard::defter::varsayilan_etiketler()})};
  for (int g = 0; g < 20; ++g) {
    pelovard::defter::HamGrup hg{fmt::format("g{}", g), "", 3, std::nullopt};
    // Branch g0 is the private one and has its own key. Its entries further down must be sealed
    // with the same key, or they would not open.
    const auto& anahtar = g == 0 ? ozel : firma;
    if (g == 0) hg.ozel = pelovard::defter::Ozel{true, {}, "", {}, ""};
    // Names run against the order of the ids, g0 being "Şube 19" and g19 "Şube 0", so the branches
    // do not arrive sorted by name.
    hg.blob =
        pelovard::defter::kasa::kilitle_json(anahtar, pelovard::defter::GrupIcerik{fmt::format("Şube {}", 19 - g)});
    ham.gruplar.push_back(std::move(hg));
  }
  for (std::size_t i = 0; i < kayit_sayisi; ++i) {
    // 21 remainders for 20 branches: 20 means no branch. Entry 20 has none and uses the company
    // key, entry 21 is back in g0 and uses the private key.
    const int g = static_cast<int>(i % 21);
    ham.kayitlar.push_back({fmt::format("k{}", i), g == 20 ? std::nullopt : std::optional(fmt::format("g{}", g)),
                            pelovard::defter::kasa::kilitle_json(g == 0 ? ozel : firma, ornek(i))});
  }
  pelovard::defter::Anahtarlar a;
  a.firma = {3, pelovard::kodlama::base64_yaz(firma)};
  a.gruplar["g0"] = {3, pelovard::kodlama::base64_yaz(ozel)};
  fs::create_directories(kok / "ev-ac" / ".local" / "share" / "PeloVard");
  // `ac` is given no keys as arguments; they are stored here under "firma-1", the id the client
  // below is created with, so the two must match.
  pelovard::defter::anahtarlar_yaz("firma-1", a);
  pelovard::defter::Istemci ist{"", "", "firma-1", std::move(ham)};
  std::vector<double> v, cpu;
  std::size_t acilan = 0;
  for (int t = 0; t < 2 * tekrar; ++t) {
    const auto bas = Saat::now();
    const double c = islemci_ms();
    const auto d = ist.ac();
    // The clock is read while `d` still lives, so freeing the opened book is not part of the
    // figure.
    v.push_back(ms(Saat::now() - bas));
    cpu.push_back(islemci_ms() - c);
    acilan = d.kayitlar.size();
  }
  fmt::print("   {:.1f} ms ({:.1f} ms processor), median of {} ({} entries opened; target at most 100 ms)\n", ortanca(v),
             ortanca(cpu), 2 * tekrar, acilan);
}

// The account-service double on loopback; its first line names its address.
struct Cift {
  pid_t pid = -1;
  std::string api;
  // Stops and reaps the double on each way out of the owner's scope, including when it started but
  // its first line could not be read.
  ~Cift() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int d = 0;
      ::waitpid(pid, &d, 0);
    }
  }
};

// Starts the double on the given book file and waits for its first line, a JSON object whose "api"
// becomes c.api. On false c.api is not usable.
bool cift_baslat(Cift& c, const fs::path& defter) {
  int boru[2];
  if (::pipe2(boru, O_CLOEXEC) != 0) return false;
  const std::string betik = std::string(PV_KAYNAK_DIZINI) + "/tests/ciftler/hesap_cifti.py";
  std::vector<std::string> argv{"/usr/bin/python3", betik, "--defter", defter.string()};
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, boru[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const int r = posix_spawn(&c.pid, a[0], &fa, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(boru[1]);
  if (r != 0) {
    // After a failed spawn the value of pid is not defined; -1 keeps the destructor from
    // signalling some other process.
    c.pid = -1;
    ::close(boru[0]);
    return false;
  }
  std::string satir;
  char ch;
  while (::read(boru[0], &ch, 1) == 1 && ch != '\n') satir += ch;
  // The double logs every request on this pipe: drain it so that it never blocks.
  std::thread([fd = boru[0]] {
    char t[65536];
    while (::read(fd, t, sizeof t) > 0) {
    }
    ::close(fd);
  }).detach();
  // A double that exits early leaves an empty line, which fails to parse; a missing "api" fails in
  // the conversion to a string. Both end here as false.
  try {
    c.api = nlohmann::json::parse(satir)["api"];
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Goes through the client's real sequence: sign in, load, set up the vault, then import. Only the
// import is timed. The fresh HOME keeps it apart from the keys stored by `defteri_ac`.
void toplu_ekleme(const fs::path& kok) {
  fmt::print("\n4. importing {} rows against the account-service double (sealing, 20 requests, reload)\n",
             kayit_sayisi);
  ::setenv("HOME", (kok / "ev-toplu").c_str(), 1);
  // The double starts from a book with no vault, branches or entries; the file is closed at the
  // end of this statement, before the double is started on it.
  std::ofstream(kok / "bos.json") << R"({"kasa":null,"kasaYonetebilir":true,"gruplar":[],"kayitlar":[]})";
  Cift c;
  if (!cift_baslat(c, kok / "bos.json")) {
    fmt::print("   the double did not start\n");
    return;
  }
  ::setenv("PELOVARD_API", c.api.c_str(), 1);
  const auto kimlik = cekirdek::kimlik::Kimlik::baytlardan(std::array<std::uint8_t, 32>{9});
  const auto g = pelovard::hesap::giris("a@b.c", "pw", {kimlik.acik(), "bench", std::nullopt});
  auto ist = pelovard::defter::Istemci::yeni(kimlik.acik());
  // The order matters: `ist` is checked before it is used, and the first step that fails skips the
  // rest.
  if (!g || !ist || !ist->yukle() || !ist->kasa_kur("bench kasa şifresi")) {
    fmt::print("   sign-in or vault set-up failed\n");
    return;
  }
  std::vector<pelovard::defter::CsvSatiri> satirlar;
  // Odd rows carry "Merkez" and even rows an empty string, 5,000 of each, all built before the
  // clock starts.
  for (std::size_t i = 0; i < kayit_sayisi; ++i) satirlar.emplace_back(i % 2 ? "Merkez" : "", ornek(i));
  const auto bas = Saat::now();
  const auto n = ist->toplu_ekle(satirlar);
  const double toplam = ms(Saat::now() - bas);
  if (!n) {
    fmt::print("   import failed: {}\n", n.error().mesaj);
    return;
  }
  fmt::print("   {} rows added in {:.0f} ms ({:.1f} rows/ms), including the reload and opening of the book\n", *n,
             toplam, static_cast<double>(*n) / toplam);
}

}  // namespace

int main(int argc, char** argv) {
  // The child mode used by `yeni_kasa_anahtari`. It comes before all other work because the whole
  // process is measured; its exit code ends up in SurecOlcumu::durum.
  if (argc > 1 && std::string_view(argv[1]) == "--tek-kasa") {
    std::string parola;
    std::getline(std::cin, parola);
    return pelovard::defter::kasa::yeni_kasa(parola) ? 0 : 1;
  }
  // A write to a connection the other side has closed then returns an error instead of ending the
  // benchmark.
  std::signal(SIGPIPE, SIG_IGN);
  ::unsetenv("PELOVARD_API_SERTIFIKA");
  fmt::print("machine load (/proc/loadavg): {}; {} processors\n", bench::yuk_ortalamasi(), std::thread::hardware_concurrency());
  const fs::path kok = fs::temp_directory_path() / fmt::format("pv-bench-defter-{}", ::getpid());
  fs::create_directories(kok);
  // The link gives this program's full path whatever argv[0] held, and the temporary path lives
  // until the call returns.
  yeni_kasa_anahtari(fs::read_symlink("/proc/self/exe").c_str(), kok);
  muhurle_ac();
  defteri_ac(kok);
  toplu_ekleme(kok);
  std::error_code ec;
  // With the error_code form a folder that cannot be removed does not throw. The double has
  // already stopped, since its owner was local to `toplu_ekleme`.
  fs::remove_all(kok, ec);
}
