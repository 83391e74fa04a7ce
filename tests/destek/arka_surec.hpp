// A program running beside the test (a server double), read line by line from its
// standard output; stopped with SIGTERM when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace destek {

class ArkaSurec {
 public:
  explicit ArkaSurec(const std::vector<std::string>& argv) {
    int boru[2];
    if (::pipe2(boru, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, boru[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int r = ::posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(boru[1]);
    cikti_ = boru[0];
    if (r != 0) {
      ::close(cikti_);
      throw std::runtime_error("spawn " + argv[0]);
    }
  }
  ArkaSurec(const ArkaSurec&) = delete;
  ArkaSurec& operator=(const ArkaSurec&) = delete;
  ~ArkaSurec() {
    durdur();
    ::close(cikti_);
  }

  // The next line of standard output, or nothing at its end or after `sure`.
  std::optional<std::string> satir(std::chrono::milliseconds sure = std::chrono::seconds(20)) {
    const auto son = std::chrono::steady_clock::now() + sure;
    for (;;) {
      if (const auto n = tampon_.find('\n'); n != std::string::npos) {
        std::string s = tampon_.substr(0, n);
        tampon_.erase(0, n + 1);
        return s;
      }
      const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
      pollfd p{cikti_, POLLIN, 0};
      if (kalan.count() <= 0 || ::poll(&p, 1, static_cast<int>(kalan.count())) <= 0) return std::nullopt;
      char b[4096];
      const ssize_t n = ::read(cikti_, b, sizeof b);
      if (n <= 0) return std::nullopt;
      tampon_.append(b, static_cast<std::size_t>(n));
    }
  }

  // What the program wrote that no `satir` took, read up to its end or until nothing
  // comes for `sure`: for the message of a failed check.
  std::string kalan_cikti(std::chrono::milliseconds sure = std::chrono::seconds(1)) {
    std::string s;
    while (auto l = satir(sure)) s += *l + "\n";
    s += tampon_;
    tampon_.clear();
    return s;
  }

  // The program's process id while it has not been waited for, else -1.
  pid_t pid() const { return pid_; }

  // The exit status once the program has ended by itself within `sure` (it is sent no
  // signal); nothing while it still runs. -1 when a signal ended it.
  std::optional<int> bitis(std::chrono::milliseconds sure) {
    const auto son = std::chrono::steady_clock::now() + sure;
    while (pid_ > 0) {
      int durum = 0;
      const pid_t r = ::waitpid(pid_, &durum, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        durum_ = WIFEXITED(durum) ? WEXITSTATUS(durum) : -1;
        break;
      }
      if (r < 0 && errno != EINTR) return std::nullopt;
      if (std::chrono::steady_clock::now() >= son) return std::nullopt;
      ::usleep(20'000);
    }
    return durum_;
  }

  // Sends SIGTERM and waits; returns the exit status.
  int durdur() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int durum = 0;
      while (::waitpid(pid_, &durum, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      durum_ = WIFEXITED(durum) ? WEXITSTATUS(durum) : -1;
    }
    return durum_;
  }

 private:
  pid_t pid_ = -1;
  int cikti_ = -1;
  int durum_ = -1;
  std::string tampon_;
};

}  // namespace destek
