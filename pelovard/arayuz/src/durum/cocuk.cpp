#include "arayuz/durum/cocuk.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <utf8.h>

#include "cekirdek/kimlik.hpp"
#include "goruntuleyici/surucu.hpp"
#include "temel/satir.hpp"
#include "temel/surec_bekcisi.hpp"

extern char** environ;

namespace pelovard::arayuz::eylem {

namespace {

std::string sistem_metni(int kod) {
  return std::system_category().message(kod);
}

// One end of a pipe, closed when it goes.
class Uc {
 public:
  Uc() = default;
  explicit Uc(int fd) : fd_(fd) {}
  Uc(Uc&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Uc& operator=(Uc&& o) noexcept {
    if (this != &o) {
      kapat();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Uc() { kapat(); }
  int fd() const { return fd_; }
  int birak() { return std::exchange(fd_, -1); }
  void kapat() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Boru {
  Uc oku, yaz;
};

cekirdek::Sonuc<Boru> boru_ac() {
  int u[2];
  if (::pipe2(u, O_CLOEXEC) != 0) return cekirdek::hata("{}", sistem_metni(errno));
  return Boru{Uc(u[0]), Uc(u[1])};
}

// Splits a stream into lines as its bytes come and hands each to `satir`. Text that
// is not UTF-8 (or a line beyond the limit) ends the reading; the rest is taken and
// dropped, so that the child never blocks on us.
class SatirBolucu {
 public:
  explicit SatirBolucu(std::function<void(std::string_view)> satir) : satir_(std::move(satir)) {}

  void ekle(std::string_view parca) {
    if (!okuyor_) return;
    birikim_.append(parca);
    std::size_t bas = 0;
    for (std::size_t son; okuyor_ && (son = birikim_.find('\n', bas)) != std::string::npos; bas = son + 1) {
      std::string_view s(birikim_.data() + bas, son - bas);
      if (s.ends_with('\r')) s.remove_suffix(1);
      if (!utf8::is_valid(s.begin(), s.end())) {
        okuyor_ = false;
        break;
      }
      satir_(s);
    }
    birikim_.erase(0, bas);
    if (birikim_.size() > satir_siniri) okuyor_ = false;
    if (!okuyor_) birikim_.clear();
  }

  // A last line without a terminator still counts.
  void bitir() {
    if (okuyor_ && !birikim_.empty() && utf8::is_valid(birikim_.begin(), birikim_.end())) {
      std::string_view s(birikim_);
      if (s.ends_with('\r')) s.remove_suffix(1);
      satir_(s);
    }
    okuyor_ = false;
    birikim_.clear();
  }

 private:
  std::function<void(std::string_view)> satir_;
  std::string birikim_;
  bool okuyor_ = true;
};

// The watches of the viewer children. The process's watcher: the window hands the
// starting of children around as a plain function, so there is no window object to
// own them; its end (at exit) still stops the watch and joins its thread.
sistem::SurecBekcisi& izleyiciler() {
  return sistem::arka_plan_bekcisi();
}

// Feeds a pipe's bytes to `b`; the empty view at the end finishes it.
std::function<void(std::string_view)> besle(std::shared_ptr<SatirBolucu> b) {
  return [b = std::move(b)](std::string_view v) {
    if (v.empty()) {
      b->bitir();
    } else {
      b->ekle(v);
    }
  };
}

// Writes the password line, and the identity's after it, without ever blocking the
// window (a pipe holds far more than both) and without dying of SIGPIPE when the child
// has gone already.
void sifreyi_ver(Uc giris, const std::string& sifre, const cekirdek::kimlik::Kimlik* kimlik) {
  std::string satir;
  satir.reserve(sifre.size() + 2 * sizeof(cekirdek::kimlik::Tohum) + 2);  // one buffer, wiped below
  satir += sifre;
  satir += '\n';
  if (kimlik) {
    auto tohum = kimlik->tohum();
    char hex[2 * sizeof tohum + 1];
    sodium_bin2hex(hex, sizeof hex, tohum.data(), tohum.size());
    satir.append(hex, 2 * sizeof tohum);
    satir += '\n';
    sodium_memzero(hex, sizeof hex);
    sodium_memzero(tohum.data(), tohum.size());
  }
  (void)::fcntl(giris.fd(), F_SETFL, O_NONBLOCK);
  sigset_t boru_sinyali, eski;
  sigemptyset(&boru_sinyali);
  sigaddset(&boru_sinyali, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &boru_sinyali, &eski);
  std::size_t yazilan = 0;
  bool kirik = false;
  while (yazilan < satir.size()) {
    const ssize_t n = ::write(giris.fd(), satir.data() + yazilan, satir.size() - yazilan);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      kirik = errno == EPIPE;
      break;
    }
    yazilan += static_cast<std::size_t>(n);
  }
  if (kirik) {
    // Take the pending signal away before it is unblocked.
    const timespec hemen{0, 0};
    (void)sigtimedwait(&boru_sinyali, nullptr, &hemen);
  }
  pthread_sigmask(SIG_SETMASK, &eski, nullptr);
  ::explicit_bzero(satir.data(), satir.size());
  giris.kapat();
}

// Starts a desktop program without waiting for it; the process's watcher collects it.
cekirdek::Sonuc<void> arkada_baslat(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> kopya = args;
  for (auto& a : kopya) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = -1;
  const int r = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0) return cekirdek::hata("{}", sistem_metni(r));
  (void)sistem::arka_plan_bekcisi().izle({pid, {}, {}});
  return {};
}

bool ascii_harf_rakam(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string yuzde_kodla(std::string_view s) {
  std::string o;
  for (const char c : s) {
    if (ascii_harf_rakam(c) || std::string_view("-._~:[]@").find(c) != std::string_view::npos) {
      o += c;
    } else {
      o += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return o;
}

// Characters a host name, an IP address (with brackets and a zone) or a user name
// needs; nothing a shell or the terminal's own parser would read as syntax.
bool sunucu_parcasi_gecerli(std::string_view s) {
  if (s.empty() || s.front() == '-') return false;
  for (const char c : s) {
    if (!ascii_harf_rakam(c) && std::string_view(".-_:[]%").find(c) == std::string_view::npos) return false;
  }
  return true;
}
bool kullanici_gecerli(std::string_view s) {
  if (s.empty() || s.front() == '-') return false;
  for (const char c : s) {
    if (!ascii_harf_rakam(c) && std::string_view("._-").find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::optional<Mesaj> cikti_satiri(std::uint64_t id, std::string_view satir) {
  if (satir == "@kalici") return Mesaj{Mesaj::KaliciKullanildi{id}};
  constexpr std::string_view onek = "@baglandi ";
  if (!satir.starts_with(onek)) return std::nullopt;
  const std::string_view kalan = satir.substr(onek.size());
  const auto bosluk = kalan.find(' ');
  if (bosluk == std::string_view::npos) return std::nullopt;
  std::string_view sayi = kalan.substr(0, bosluk);
  if (sayi.starts_with('+')) sayi.remove_prefix(1);
  std::uint32_t numara = 0;
  const auto [son, hata] = std::from_chars(sayi.data(), sayi.data() + sayi.size(), numara);
  if (sayi.empty() || hata != std::errc() || son != sayi.data() + sayi.size()) numara = 0;
  return Mesaj{Mesaj::Baglandi{id, numara, tek_satir(kalan.substr(bosluk + 1))}};
}

std::optional<std::string> neden_satiri(std::string_view satir) {
  for (const std::string_view onek : {std::string_view("Hata: "), std::string_view("Bağlantı bitti: ")}) {
    if (satir.starts_with(onek)) return tek_satir(satir.substr(onek.size()));
  }
  return std::nullopt;
}

std::string oturum_sonu_metni(std::string_view kim, std::string_view hedef, std::string_view metin) {
  std::vector<std::string> bicimler{std::string(hedef)};
  std::string rakamlar;
  for (const char c : hedef) {
    if (c >= '0' && c <= '9') rakamlar += c;
    else if (c != ' ') {
      rakamlar.clear();
      break;
    }
  }
  std::uint32_t n = 0;
  const auto [son, ec] = std::from_chars(rakamlar.data(), rakamlar.data() + rakamlar.size(), n);
  if (!rakamlar.empty() && ec == std::errc{} && son == rakamlar.data() + rakamlar.size()) {
    bicimler.push_back(rakamlar);
    bicimler.push_back(cekirdek::kimlik::numara_metni(n));
  }
  for (const auto& b : bicimler) {
    if (!b.empty() && metin.find(b) != std::string_view::npos) return std::string(metin);
  }
  return fmt::format("{}: {}", kim, metin);
}

namespace {

// The viewer children by session, as process descriptors: a signal never reaches a
// process that merely took over a dead child's number. `duruyor` once the child has
// reported its session (its handler is in place by then).
struct CocukKaydi {
  int pidfd = -1;
  bool duruyor = false;
};
std::mutex cocuklar_kilidi;
std::map<std::uint64_t, CocukKaydi>& cocuklar() {
  static std::map<std::uint64_t, CocukKaydi> m;
  return m;
}

}  // namespace

bool one_getir(std::uint64_t id) {
  std::lock_guard k(cocuklar_kilidi);
  const auto it = cocuklar().find(id);
  if (it == cocuklar().end() || !it->second.duruyor || it->second.pidfd < 0) return false;
  return ::syscall(SYS_pidfd_send_signal, it->second.pidfd, SIGUSR1, nullptr, 0) == 0;
}

std::vector<std::string> cocuk_bayraklari(const std::vector<std::string>& args) {
  // The same precedence as the window's own choice: "--sunucu-yok" wins.
  if (std::find(args.begin(), args.end(), "--sunucu-yok") != args.end()) return {"--sunucu-yok"};
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--sunucu") return {"--sunucu", args[i + 1]};
  }
  return {};
}

cekirdek::Sonuc<void> pelo_vard(std::uint64_t id, const std::string& hedef, const std::string& sifre, Postaci p,
                                const cekirdek::kimlik::Kimlik* kimlik, const std::vector<std::string>& ek) {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return cekirdek::hata("{}", ec.message());
  return cocuk_baslat(program, id, hedef, sifre, std::move(p), kimlik, ek);
}

cekirdek::Sonuc<void> cocuk_baslat(const std::filesystem::path& program, std::uint64_t id, const std::string& hedef,
                                   const std::string& sifre, Postaci p, const cekirdek::kimlik::Kimlik* kimlik,
                                   const std::vector<std::string>& ek) {
  // A book entry's address must not reach the child as one of its options.
  if (hedef.starts_with('-')) return cekirdek::hata("{}", adres_gecersiz_metni);
  // A password with a line feed in it would put its rest in the identity's line: that
  // child asks the key store, as before.
  if (sifre.find('\n') != std::string::npos) kimlik = nullptr;
  auto giris = boru_ac();
  auto cikis = boru_ac();
  auto hata_borusu = boru_ac();
  if (!giris) return cekirdek::hata(giris.error());
  if (!cikis) return cekirdek::hata(cikis.error());
  if (!hata_borusu) return cekirdek::hata(hata_borusu.error());

  std::vector<std::string> argumanlar{program.string(), "baglan", hedef, "--sifre-stdin"};
  if (kimlik) argumanlar.emplace_back("--kimlik-stdin");
  argumanlar.insert(argumanlar.end(), ek.begin(), ek.end());
  std::vector<char*> argv;
  for (auto& a : argumanlar) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string& yol = argumanlar.front();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, giris->oku.fd(), 0);
  posix_spawn_file_actions_adddup2(&fa, cikis->yaz.fd(), 1);
  posix_spawn_file_actions_adddup2(&fa, hata_borusu->yaz.fd(), 2);
  // Nothing else of the window (its host's sockets, the display) reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // A session of its own: what ends the window's process group (Ctrl-C or a hang-up
  // of the terminal it was started from, a launcher ending its group) does not take
  // the sessions' windows with it; each ends with its own window.
  posix_spawnattr_t ozellik;
  posix_spawnattr_init(&ozellik);
  posix_spawnattr_setflags(&ozellik, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int r = ::posix_spawn(&pid, yol.c_str(), &fa, &ozellik, argv.data(), environ);
  posix_spawnattr_destroy(&ozellik);
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0) return cekirdek::hata("{}", sistem_metni(r));
  giris->oku.kapat();
  cikis->yaz.kapat();
  hata_borusu->yaz.kapat();
  {
    std::lock_guard k(cocuklar_kilidi);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    cocuklar()[id] = CocukKaydi{pidfd, false};
  }

  sifreyi_ver(std::move(giris->yaz), sifre, kimlik);

  // The watcher's thread calls all three, one at a time: the reason needs no lock.
  auto neden = std::make_shared<std::optional<std::string>>();
  auto hata_satirlari = std::make_shared<SatirBolucu>([neden](std::string_view s) {
    if (auto n = neden_satiri(s)) *neden = std::move(n);
  });
  auto postaci = std::make_shared<Postaci>(std::move(p));
  auto son = std::make_shared<cekirdek::OturumSonu>(cekirdek::OturumSonu::Diger);
  auto cikti_satirlari = std::make_shared<SatirBolucu>([postaci, id, son](std::string_view s) {
    if (auto n = goruntuleyici::son_satirindan(s)) *son = *n;
    if (s.starts_with("@baglandi ")) {
      std::lock_guard k(cocuklar_kilidi);
      if (auto it = cocuklar().find(id); it != cocuklar().end()) it->second.duruyor = true;
    }
    if (auto m = cikti_satiri(id, s)) postaci->gonder(std::move(*m));
  });
  sistem::Izlem izlem;
  izlem.pid = pid;
  izlem.borular.push_back({cikis->oku.birak(), besle(std::move(cikti_satirlari))});
  izlem.borular.push_back({hata_borusu->oku.birak(), besle(std::move(hata_satirlari))});
  izlem.bitince = [neden, postaci, id, son](int) {
    {
      std::lock_guard k(cocuklar_kilidi);
      if (auto it = cocuklar().find(id); it != cocuklar().end()) {
        if (it->second.pidfd >= 0) ::close(it->second.pidfd);
        cocuklar().erase(it);
      }
    }
    auto n = std::exchange(*neden, std::nullopt);
    if (n == "kapatıldı") n.reset();
    postaci->gonder(Mesaj::OturumBitti{id, std::move(n), *son});
  };
  return izleyiciler().izle(std::move(izlem));
}

std::string rdp_baglantisi(std::string_view adres, std::optional<std::uint16_t> port,
                           const std::optional<std::string>& kullanici) {
  std::string tam(adres);
  if (port && *port != rdp_varsayilan_portu) tam += fmt::format(":{}", *port);
  std::string link = "rdp://full%20address=s:" + yuzde_kodla(tam);
  if (kullanici && !kullanici->empty()) link += "&username=s:" + yuzde_kodla(*kullanici);
  return link;
}

cekirdek::Sonuc<std::vector<std::string>> ssh_argumanlari(std::string_view adres, std::optional<std::uint16_t> port,
                                                          const std::optional<std::string>& kullanici) {
  std::string hedef(adres);
  if (kullanici && !kullanici->empty() && adres.find('@') == std::string_view::npos) hedef = *kullanici + "@" + hedef;
  const auto at = hedef.find('@');
  const bool gecerli = at == std::string::npos ? sunucu_parcasi_gecerli(hedef)
                                               : hedef.find('@', at + 1) == std::string::npos &&
                                                     kullanici_gecerli(std::string_view(hedef).substr(0, at)) &&
                                                     sunucu_parcasi_gecerli(std::string_view(hedef).substr(at + 1));
  if (!gecerli) return cekirdek::hata("{}", adres_gecersiz_metni);
  return std::vector<std::string>{
      "x-terminal-emulator", "-e", "ssh", "-p", std::to_string(port.value_or(ssh_varsayilan_portu)), "--", hedef};
}

cekirdek::Sonuc<void> rdp(std::string_view adres, std::optional<std::uint16_t> port,
                          const std::optional<std::string>& kullanici) {
  if (auto r = arkada_baslat({"xdg-open", rdp_baglantisi(adres, port, kullanici)}); !r) {
    return cekirdek::hata("Uzak Masaüstü açılamadı: {}", r.error().mesaj);
  }
  return {};
}

cekirdek::Sonuc<void> ssh(std::string_view adres, std::optional<std::uint16_t> port,
                          const std::optional<std::string>& kullanici) {
  auto args = ssh_argumanlari(adres, port, kullanici);
  if (!args) return cekirdek::hata(args.error());
  if (auto r = arkada_baslat(*args); !r) return cekirdek::hata("SSH açılamadı: {}", r.error().mesaj);
  return {};
}

}  // namespace pelovard::arayuz::eylem
