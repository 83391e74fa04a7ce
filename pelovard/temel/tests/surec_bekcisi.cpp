// The watcher of background children: output read to the end, the child collected
// (no zombie) and its end reported once; and its own end stops the watch at once
// while a child still runs, leaving that child alone.
#include "temel/surec_bekcisi.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using pelovard::sistem::SurecBekcisi;

struct Cocuk {
  pid_t pid = -1;
  int cikti = -1;  // the read end of its standard output
};

// Starts `args` with its standard output on a pipe.
Cocuk baslat(std::vector<std::string> args) {
  int u[2];
  EXPECT_EQ(::pipe2(u, O_CLOEXEC), 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, u[1], 1);
  Cocuk c;
  EXPECT_EQ(::posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(u[1]);
  c.cikti = u[0];
  return c;
}

// What the callbacks saw, in order.
struct Gorulen {
  std::mutex m;
  std::condition_variable cv;
  std::string cikti;
  std::vector<std::string> olaylar;

  std::function<void(std::string_view)> veri() {
    return [this](std::string_view v) {
      std::lock_guard k(m);
      if (v.empty()) {
        olaylar.push_back("son");
      } else {
        cikti.append(v);
      }
    };
  }
  std::function<void(int)> bitince() {
    return [this](int durum) {
      std::lock_guard k(m);
      olaylar.push_back(WIFEXITED(durum) ? "çıktı " + std::to_string(WEXITSTATUS(durum)) : "başka");
      cv.notify_all();
    };
  }
  bool bekle(std::size_t n) {
    std::unique_lock k(m);
    return cv.wait_for(k, 20s, [&] { return olaylar.size() >= n; });
  }
};

TEST(SurecBekcisi, CiktiSonaKadarOkunurCocukToplanirSonuBirKezBildirilir) {
  SurecBekcisi bekci;
  struct Durum {
    std::vector<std::string> args;
    std::string cikti;
    int kod;
  };
  const Durum durumlar[] = {
      {{"printf", "bir\\niki\\n"}, "bir\niki\n", 0},
      {{"printf", "sonsuz satır"}, "sonsuz satır", 0},
      {{"false"}, "", 1},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.args.front() + " " + (d.args.size() > 1 ? d.args[1] : ""));
    Gorulen g;
    const auto c = baslat(d.args);
    ASSERT_TRUE(bekci.izle({c.pid, {{c.cikti, g.veri()}}, g.bitince()}));
    ASSERT_TRUE(g.bekle(2));
    std::lock_guard k(g.m);
    EXPECT_EQ(g.cikti, d.cikti);
    EXPECT_EQ(g.olaylar, (std::vector<std::string>{"son", "çıktı " + std::to_string(d.kod)}));
    // Collected by the watcher: nothing is left to wait for.
    EXPECT_EQ(::waitpid(c.pid, nullptr, WNOHANG), -1);
  }
  EXPECT_EQ(bekci.izlenen(), 0u);
}

TEST(SurecBekcisi, SonuCalisanCocuguBeklemezDokunmaz) {
  const auto c = baslat({"sleep", "30"});
  Gorulen g;
  {
    SurecBekcisi bekci;
    ASSERT_TRUE(bekci.izle({c.pid, {{c.cikti, g.veri()}}, g.bitince()}));
    EXPECT_EQ(bekci.izlenen(), 1u);
  }
  // The watch ended without a report, and the child still runs.
  {
    std::lock_guard k(g.m);
    EXPECT_TRUE(g.olaylar.empty());
  }
  EXPECT_EQ(::waitpid(c.pid, nullptr, WNOHANG), 0);
  ::kill(c.pid, SIGKILL);
  EXPECT_EQ(::waitpid(c.pid, nullptr, 0), c.pid);
}

}  // namespace
