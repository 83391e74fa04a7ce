#include "temel/dosya_secici.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace pelovard::dosya_secici {

namespace {

constexpr std::size_t yanit_siniri = 1 << 20;

struct Eylemler {
  posix_spawn_file_actions_t fa;
  Eylemler() { posix_spawn_file_actions_init(&fa); }
  ~Eylemler() { posix_spawn_file_actions_destroy(&fa); }
  Eylemler(const Eylemler&) = delete;
  Eylemler& operator=(const Eylemler&) = delete;
};

// A started dialog: its process and the reading end of its standard output.
struct Cocuk {
  pid_t pid = -1;
  int fd = -1;
};

cekirdek::Sonuc<Cocuk> baslat(const std::vector<std::string>& komut) {
  if (komut.empty()) return cekirdek::hata("Dosya seçici tanımlı değil");
  int boru[2];
  if (::pipe2(boru, O_CLOEXEC) != 0) return cekirdek::hata("Dosya seçici açılamadı: {}", std::strerror(errno));

  pid_t pid = -1;
  int r = 0;
  {
    Eylemler e;
    posix_spawn_file_actions_addopen(&e.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&e.fa, boru[1], 1);
    posix_spawn_file_actions_addopen(&e.fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&e.fa, 3);
    std::vector<char*> args;
    for (const auto& a : komut) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    r = ::posix_spawnp(&pid, args[0], &e.fa, nullptr, args.data(), environ);
  }
  ::close(boru[1]);
  if (r != 0) {
    ::close(boru[0]);
    return cekirdek::hata("Dosya seçici açılamadı ({}): {}", komut[0], std::strerror(r));
  }
  return Cocuk{pid, boru[0]};
}

// The whole output up to its end, and whether it ran past the limit (the rest is read
// and dropped, so the program can finish). Closes the descriptor.
std::pair<std::string, bool> cikti_oku(int fd) {
  std::string cikti;
  bool tasti = false;
  for (;;) {
    char b[4096];
    const ssize_t n = ::read(fd, b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (cikti.size() + static_cast<std::size_t>(n) > yanit_siniri)
      tasti = true;
    else
      cikti.append(b, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {std::move(cikti), tasti};
}

// Reaps the dialog and reads its answer from its exit status and output.
cekirdek::Sonuc<std::vector<std::string>> topla(pid_t pid, const std::string& cikti, bool tasti) {
  int durum = 0;
  while (::waitpid(pid, &durum, 0) < 0) {
    if (errno != EINTR) return cekirdek::hata("Dosya seçici beklenemedi: {}", std::strerror(errno));
  }
  if (!WIFEXITED(durum)) return cekirdek::hata("Dosya seçici {} sinyaliyle kapandı", WTERMSIG(durum));
  if (WEXITSTATUS(durum) == 1) return std::vector<std::string>{};
  if (WEXITSTATUS(durum) != 0) return cekirdek::hata("Dosya seçici {} durumuyla kapandı", WEXITSTATUS(durum));
  if (tasti) return cekirdek::hata("Dosya seçicinin yanıtı çok uzun");

  std::vector<std::string> yollar;
  std::size_t bas = 0;
  while (bas <= cikti.size()) {
    auto son = cikti.find('\n', bas);
    if (son == std::string::npos) son = cikti.size();
    if (son > bas) yollar.emplace_back(cikti, bas, son - bas);
    bas = son + 1;
  }
  return yollar;
}

}  // namespace

std::vector<std::string> zenity_komutu(std::string_view baslik, bool klasor) {
  std::vector<std::string> k{"zenity", "--file-selection", "--multiple", "--separator=\n",
                             "--title=" + std::string(baslik)};
  if (klasor) {
    k.emplace_back("--directory");
    // Left to itself the folder dialog opens on the recently used files, where no
    // folder can be chosen: it starts in the home folder.
    if (const char* ev = std::getenv("HOME"); ev != nullptr && *ev == '/') k.push_back("--filename=" + std::string(ev) + "/");
  }
  return k;
}

cekirdek::Sonuc<std::vector<std::string>> sec(const std::vector<std::string>& komut) {
  auto c = baslat(komut);
  if (!c) return cekirdek::hata(c.error());
  const auto [cikti, tasti] = cikti_oku(c->fd);
  return topla(c->pid, cikti, tasti);
}

ArkaSecici::~ArkaSecici() {
  {
    std::lock_guard k(m_);
    if (acik_ && pid_ > 0 && !toplaniyor_) ::kill(pid_, SIGTERM);
  }
  if (is_.joinable()) is_.join();
}

bool ArkaSecici::ac(Yanit yanit) {
  return ac(std::move(yanit), komut_);
}

bool ArkaSecici::ac(Yanit yanit, std::vector<std::string> komut) {
  std::lock_guard k(m_);
  if (acik_) return false;
  // The thread of the last dialog has given its answer; it only has to end.
  if (is_.joinable()) is_.join();
  auto c = baslat(komut);
  if (!c) {
    yanit(cekirdek::hata(c.error()));
    return true;
  }
  acik_ = true;
  pid_ = c->pid;
  is_ = std::thread([this, c = *c, yanit = std::move(yanit)] {
    const auto [cikti, tasti] = cikti_oku(c.fd);
    {
      // From here on the process may be reaped, and its id must not be signalled.
      std::lock_guard k2(m_);
      toplaniyor_ = true;
    }
    yanit(topla(c.pid, cikti, tasti));
    std::lock_guard k2(m_);
    acik_ = false;
    pid_ = -1;
    toplaniyor_ = false;
  });
  return true;
}

}  // namespace pelovard::dosya_secici
