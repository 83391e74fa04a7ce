/*
 * Runs an external file chooser as a child process and returns the paths it prints, one per line.
 * zenity_komutu builds such a command and sec runs the one it is given, blocking until the child
 * has exited.
 */
#include "pencere/dosya_secici.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace pelovard::dosya_secici {

namespace {

constexpr std::size_t yanit_siniri = 1 << 20;

// Frees the spawn actions on scope exit; a copy would destroy them twice.
struct Eylemler {
  posix_spawn_file_actions_t fa;
  Eylemler() { posix_spawn_file_actions_init(&fa); }
  ~Eylemler() { posix_spawn_file_actions_destroy(&fa); }
  Eylemler(const Eylemler&) = delete;
  Eylemler& operator=(const Eylemler&) = delete;
};

}  // namespace

// No shell is involved, so a title with spaces or quotes stays one argument. The newline separator
// is what sec splits on.
std::vector<std::string> zenity_komutu(std::string_view baslik) {
  return {"zenity", "--file-selection", "--multiple", "--separator=\n", "--title=" + std::string(baslik)};
}

// An empty list means the user cancelled; failures come back as an error.
cekirdek::Sonuc<std::vector<std::string>> sec(const std::vector<std::string>& komut) {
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
    // Actions run in the order added, so this has to follow the dup2 that still needs the pipe.
    posix_spawn_file_actions_addclosefrom_np(&e.fa, 3);
    std::vector<char*> args;
    for (const auto& a : komut) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The error number is returned, not left in errno. args points into komut.
    r = ::posix_spawnp(&pid, args[0], &e.fa, nullptr, args.data(), environ);
  }
  ::close(boru[1]);
  if (r != 0) {
    ::close(boru[0]);
    return cekirdek::hata("Dosya seçici açılamadı ({}): {}", komut[0], std::strerror(r));
  }

  std::string cikti;
  bool tasti = false;
  // Reads to the end before waiting, since a child blocked on a full pipe would never exit. End of
  // file arrives only because the write end was closed above.
  for (;;) {
    char b[4096];
    const ssize_t n = ::read(boru[0], b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the limit the rest is read and dropped, so the program can finish.
    if (cikti.size() + static_cast<std::size_t>(n) > yanit_siniri)
      tasti = true;
    else
      cikti.append(b, static_cast<std::size_t>(n));
  }
  ::close(boru[0]);

  int durum = 0;
  while (::waitpid(pid, &durum, 0) < 0) {
    if (errno != EINTR) return cekirdek::hata("Dosya seçici beklenemedi: {}", std::strerror(errno));
  }
  if (!WIFEXITED(durum)) return cekirdek::hata("Dosya seçici {} sinyaliyle kapandı", WTERMSIG(durum));
  // zenity exits with 1 on cancel.
  if (WEXITSTATUS(durum) == 1) return std::vector<std::string>{};
  if (WEXITSTATUS(durum) != 0) return cekirdek::hata("Dosya seçici {} durumuyla kapandı", WEXITSTATUS(durum));
  if (tasti) return cekirdek::hata("Dosya seçicinin yanıtı çok uzun");

  std::vector<std::string> yollar;
  std::size_t bas = 0;
  // Empty pieces are skipped: "a\nb\n" gives "a" and "b".
  while (bas <= cikti.size()) {
    auto son = cikti.find('\n', bas);
    if (son == std::string::npos) son = cikti.size();
    if (son > bas) yollar.emplace_back(cikti, bas, son - bas);
    bas = son + 1;
  }
  return yollar;
}

}  // namespace pelovard::dosya_secici
