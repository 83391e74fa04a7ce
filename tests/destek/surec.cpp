/*
 * Runs a child process with its three standard streams on pipes and moves the data in one poll
 * loop on the calling thread: input goes out in pieces as the child takes it, while both outputs
 * are collected. The child is reaped after that loop, so its status is read once the streams are
 * done. The PATH lookup and the temporary directory share no state with it.
 */
#include "destek/surec.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace destek {

namespace {

// A program that exits without reading its input must not end the test with SIGPIPE:
// the signal is held on this thread for the write (the child, spawned earlier, keeps
// the usual mask) and a pending one is taken away before it is released.
ssize_t sinyalsiz_yaz(int fd, std::string_view veri) {
  sigset_t boru;
  sigset_t eski;
  sigemptyset(&boru);
  sigaddset(&boru, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &boru, &eski);
  const ssize_t n = write(fd, veri.data(), veri.size());
  // EPIPE means the write also raised SIGPIPE, now pending on this thread. The zero time-out takes
  // it without waiting, and errno is set again because sigtimedwait may change it.
  if (n < 0 && errno == EPIPE) {
    const timespec hemen{};
    while (sigtimedwait(&boru, nullptr, &hemen) < 0 && errno == EINTR) {
    }
    errno = EPIPE;
  }
  pthread_sigmask(SIG_SETMASK, &eski, nullptr);
  return n;
}

}  // namespace

SurecSonucu calistir(const std::vector<std::string>& argv, const std::optional<std::string>& girdi) {
  SurecSonucu s;
  int gir[2], cik[2], hat[2];
  // Close-on-exec leaves the child only the copies made by dup2. If it inherited the write end of
  // its own input, it would never see that input end.
  if (pipe2(gir, O_CLOEXEC) || pipe2(cik, O_CLOEXEC) || pipe2(hat, O_CLOEXEC)) return s;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, gir[0], 0);
  posix_spawn_file_actions_adddup2(&fa, cik[1], 1);
  posix_spawn_file_actions_adddup2(&fa, hat[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The child's ends must be closed here too: while this process holds a write end, reading the
  // outputs never reaches end of file.
  close(gir[0]);
  close(cik[1]);
  close(hat[1]);
  if (r != 0) {
    close(gir[1]);
    close(cik[0]);
    close(hat[0]);
    s.hata = "spawn failed";
    return s;
  }
  // Feed standard input and drain both outputs together so that no pipe fills up.
  std::string_view yazilacak = girdi ? std::string_view(*girdi) : std::string_view{};
  if (yazilacak.empty()) {
    close(gir[1]);
    gir[1] = -1;
  } else {
    // A blocking write larger than the free pipe space would stall here while the child stalls on
    // a full output pipe, and neither would move again.
    fcntl(gir[1], F_SETFL, O_NONBLOCK);
  }
  std::array<char, 65536> tampon;
  bool cik_acik = true, hat_acik = true;
  while (cik_acik || hat_acik || gir[1] >= 0) {
    // poll skips negative descriptors and leaves their revents zero, so a finished stream drops
    // out without reordering the array.
    pollfd p[3] = {{cik_acik ? cik[0] : -1, POLLIN, 0}, {hat_acik ? hat[0] : -1, POLLIN, 0}, {gir[1], POLLOUT, 0}};
    if (poll(p, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe with nothing left may report POLLHUP without POLLIN; the read then returns 0
      // and marks that stream finished.
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(p[i].fd, tampon.data(), tampon.size());
      if (n > 0) {
        (i == 0 ? s.cikti : s.hata).append(tampon.data(), static_cast<std::size_t>(n));
      } else {
        (i == 0 ? cik_acik : hat_acik) = false;
      }
    }
    if (gir[1] >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = sinyalsiz_yaz(gir[1], yazilacak);
      if (n > 0) yazilacak.remove_prefix(static_cast<std::size_t>(n));
      // Closing is what tells the child its input is over. A child that stopped reading ends the
      // feeding only; its outputs are still drained.
      if (n < 0 || yazilacak.empty()) {
        close(gir[1]);
        gir[1] = -1;
      }
    }
  }
  close(cik[0]);
  close(hat[0]);
  int durum = 0;
  while (waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
  }
  s.durum = WIFEXITED(durum) ? WEXITSTATUS(durum) : -1;
  return s;
}

bool program_var(const std::string& ad) {
  const char* yol = std::getenv("PATH");
  if (!yol) return false;
  std::string_view k(yol);
  while (!k.empty()) {
    const auto i = k.find(':');
    const auto dizin = k.substr(0, i);
    if (access((std::string(dizin) + "/" + ad).c_str(), X_OK) == 0) return true;
    // With "/usr/bin:/bin", the first pass tries /usr/bin and leaves "/bin"; the second finds no
    // colon and empties the view, which ends the loop.
    k = i == std::string_view::npos ? std::string_view{} : k.substr(i + 1);
  }
  return false;
}

std::string gecici_dizin() {
  std::string sablon = (std::filesystem::temp_directory_path() / "pvtest-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so the returned string is the real directory
  // name.
  if (!mkdtemp(sablon.data())) std::abort();
  return sablon;
}

}  // namespace destek
