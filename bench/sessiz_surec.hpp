// Outside programs that benchmarks time or compare against, started without a shell
// and with their output thrown away.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace sessiz_surec {

// The child's process id, or -1 when it could not be started.
inline pid_t baslat(const std::vector<std::string>& argv) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// The child's exit status, or -1 when it did not exit normally or never started.
inline int bekle(pid_t pid) {
  if (pid < 0) return -1;
  int durum = 0;
  while (waitpid(pid, &durum, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(durum) ? WEXITSTATUS(durum) : -1;
}

inline int calistir(const std::vector<std::string>& argv) {
  return bekle(baslat(argv));
}

}  // namespace sessiz_surec
