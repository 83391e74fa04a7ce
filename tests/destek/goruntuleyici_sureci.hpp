#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace destek {

// A viewer process (`pelovard baglan` with its window): standard input written once and
// closed, standard output read line by line (or, `okunur` false, its reading end closed
// before the child can write: a parent that went away), standard error kept in a file;
// its exit awaited, never forced unless the test ends first.
class GoruntuleyiciSureci {
 public:
  GoruntuleyiciSureci(const std::vector<std::string>& argv, const std::string& girdi, std::filesystem::path hata,
                      bool okunur = true)
      : hata_(std::move(hata)) {
    int gir[2], cik[2];
    if (::pipe2(gir, O_CLOEXEC) != 0 || ::pipe2(cik, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, gir[0], 0);
    posix_spawn_file_actions_adddup2(&fa, cik[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, hata_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int r = ::posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(gir[0]);
    ::close(cik[1]);
    if (okunur) {
      cikti_ = cik[0];
    } else {
      ::close(cik[0]);
    }
    if (r != 0) throw std::runtime_error("spawn");
    (void)!::write(gir[1], girdi.data(), girdi.size());
    ::close(gir[1]);
  }
  ~GoruntuleyiciSureci() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int d = 0;
      ::waitpid(pid_, &d, 0);
    }
    if (cikti_ >= 0) ::close(cikti_);
  }
  std::optional<std::string> satir(std::chrono::milliseconds sure = std::chrono::seconds(30)) {
    const auto son = std::chrono::steady_clock::now() + sure;
    for (;;) {
      if (cikti_ < 0) return std::nullopt;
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
  // The rest of standard output until it closes.
  std::string kalan() {
    std::string s;
    while (auto l = satir(std::chrono::seconds(10))) s += *l + "\n";
    return s + std::exchange(tampon_, {});
  }
  // The exit status within `sure`, or nothing (the process still runs).
  std::optional<int> bitis(std::chrono::milliseconds sure) {
    const auto son = std::chrono::steady_clock::now() + sure;
    for (;;) {
      int d = 0;
      if (::waitpid(pid_, &d, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(d) ? WEXITSTATUS(d) : -1;
      }
      if (std::chrono::steady_clock::now() >= son) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The process id while it has not been waited for, else -1.
  pid_t pid() const { return pid_; }
  std::string hata() const {
    std::ifstream f(hata_, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

 private:
  pid_t pid_ = -1;
  int cikti_ = -1;
  std::string tampon_;
  std::filesystem::path hata_;
};

// The events the viewer's window applied, one a line, from its event log
// (PELOVARD_OLAY_KAYDI).
inline std::vector<std::string> olay_kaydi(const std::filesystem::path& kayit) {
  std::ifstream f(kayit);
  std::vector<std::string> v;
  for (std::string s; std::getline(f, s);) v.push_back(s);
  return v;
}

}  // namespace destek
