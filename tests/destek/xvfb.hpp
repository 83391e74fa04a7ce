// A private Xvfb for one test: started on a display number derived from the
// process id (so parallel tests do not meet; a number another server took first is
// given up), between 200 and 5199 or in `DISPLAY_ARALIGI`, DISPLAY set to it, stopped
// at the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ekran_araligi.hpp"

extern char** environ;

namespace destek {

class Xvfb {
 public:
  // `ekran` is the screen geometry, for example "1280x720x24"; `ek` more server
  // arguments, for example {"-extension", "MIT-SHM"}.
  explicit Xvfb(const std::string& ekran = "1280x720x24", std::vector<std::string> ek = {}) : ek_(std::move(ek)) {
    const auto aralik = ekran_araligi(200, 5199);
    for (int deneme = 0; deneme < 20 && pid_ < 0; ++deneme) {
      const int n = aralik.sec(static_cast<long>(getpid()) * 7 + deneme * 131);
      if (access(yol("/tmp/.X", n, "-lock").c_str(), F_OK) == 0) continue;
      baslat(n, ekran);
    }
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int durum = 0;
      waitpid(pid_, &durum, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool hazir() const { return pid_ > 0; }
  const std::string& ad() const { return ad_; }
  pid_t pid() const { return pid_; }

 private:
  // Appending piece by piece: g++ 12 warns falsely about `"a" + to_string(n)` when optimising.
  static std::string yol(const char* on, int n, const char* son) {
    std::string s = on;
    s += std::to_string(n);
    s += son;
    return s;
  }

  static pid_t kilit_sahibi(int n) {
    std::ifstream f(yol("/tmp/.X", n, "-lock"));
    long p = -1;
    f >> p;
    return f ? static_cast<pid_t>(p) : -1;
  }

  void baslat(int n, const std::string& ekran) {
    const std::string ad = yol(":", n, "");
    std::vector<std::string> arg = {"Xvfb",       ad,       "-screen",    "0",          ekran,
                                    "-nolisten",  "tcp",    "-noreset",   "+extension", "RANDR",
                                    "+extension", "DAMAGE", "+extension", "XFIXES"};
    arg.insert(arg.end(), ek_.begin(), ek_.end());
    std::vector<char*> argv;
    for (auto& a : arg) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0) return;
    const std::string soket = yol("/tmp/.X11-unix/X", n, "");
    // Generous: a loaded machine may take long to start a server.
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < son) {
      int durum = 0;
      if (waitpid(pid, &durum, WNOHANG) == pid) return;  // lost the number to another server
      struct stat st {};
      // The socket alone may be another test's server that took the number first: the
      // lock file names the server that owns the display.
      if (stat(soket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && kilit_sahibi(n) == pid) {
        pid_ = pid;
        ad_ = ad;
        setenv("DISPLAY", ad_.c_str(), 1);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    int durum = 0;
    waitpid(pid, &durum, 0);
  }

  std::vector<std::string> ek_;
  pid_t pid_ = -1;
  std::string ad_;
};

}  // namespace destek
