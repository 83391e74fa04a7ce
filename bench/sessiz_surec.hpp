// Outside programs that benchmarks time or compare against, started without a shell
// and with their output thrown away.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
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

// The same with standard output and error into the file `gunluk` (created 0600), for the
// benchmark to show when the program fails.
inline pid_t baslat(const std::vector<std::string>& argv, const std::string& gunluk) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, gunluk.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// utime + stime of a process in µs, or -1 once it is gone.
inline std::int64_t islemci_us(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  if (!std::getline(f, s)) return -1;
  const auto kapa = s.rfind(')');
  if (kapa == std::string::npos) return -1;
  std::istringstream r(s.substr(kapa + 2));
  std::string alan;
  std::int64_t ut = 0, st = 0;
  // Fields 3 … 13 come first; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 13; ++i) r >> alan;
  r >> ut >> st;
  if (!r) return -1;
  static const long tik = sysconf(_SC_CLK_TCK);
  return (ut + st) * 1'000'000 / tik;
}

// A loopback UDP port nobody holds right now.
inline std::uint16_t bos_port() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  std::uint16_t p = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    p = ntohs(a.sin_port);
  close(s);
  return p;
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
