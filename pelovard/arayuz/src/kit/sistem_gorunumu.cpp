/*
 * Asks a helper program for GNOME's color-scheme setting and reads the answer as dark (true),
 * light (false) or unknown. The program writes into a pipe that is read under a time limit; a
 * failed start, a timeout or a nonzero exit status gives nullopt.
 */
#include "arayuz/kit/sistem_gorunumu.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace pelovard::arayuz {

std::optional<bool> renk_semasi_coz(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  // Takes `'prefer-dark'` to `prefer-dark`. The size check keeps a lone quote from counting as
  // both ends.
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
  if (s == "prefer-dark") return true;
  if (s == "prefer-light" || s == "default") return false;
  return std::nullopt;
}

std::optional<bool> sistem_koyu_mu(std::string_view program, std::chrono::milliseconds sure) {
  int boru[2];
  // Close-on-exec keeps both pipe ends out of the child, apart from the copy that dup2 makes as
  // its standard output.
  if (pipe2(boru, O_CLOEXEC) != 0) return std::nullopt;
  std::string prog(program);
  std::vector<std::string> arg = {prog, "get", "org.gnome.desktop.interface", "color-scheme"};
  std::vector<char*> argv;
  for (auto& a : arg) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, boru[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // While this process held a write end itself, the read below would not see the end of the
  // output.
  close(boru[1]);
  if (r != 0) {
    close(boru[0]);
    return std::nullopt;
  }
  std::string cikti;
  bool bitti = false;
  // One fixed deadline, so interrupted calls and output in small pieces do not extend the wait.
  const auto son = std::chrono::steady_clock::now() + sure;
  while (!bitti && cikti.size() < 256) {
    const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
    if (kalan.count() <= 0) break;
    pollfd p{boru[0], POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(kalan.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char tampon[128];
    const ssize_t okunan = read(boru[0], tampon, sizeof tampon);
    if (okunan < 0 && errno == EINTR) continue;
    if (okunan <= 0) {
      bitti = true;
    } else {
      cikti.append(tampon, static_cast<std::size_t>(okunan));
    }
  }
  close(boru[0]);
  int durum = 0;
  // Also reached when the output hits 256 bytes without ending; the answer is then unknown.
  if (!bitti) {
    kill(pid, SIGKILL);  // never let a hanging helper hold the window
  }
  while (waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
  }
  if (!bitti || !WIFEXITED(durum) || WEXITSTATUS(durum) != 0) return std::nullopt;
  return renk_semasi_coz(cikti);
}

}  // namespace pelovard::arayuz
