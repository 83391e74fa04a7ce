// The processes that hold passwords are not dumpable in a release build: no core file
// of them, and no other process of their user may read their memory. The test tree
// keeps dumps (and the sanitizers' ptrace), so the check runs a second executable built
// from the same entry point with the release setting, next to the ordinary one.
//
// What is seen from outside: the kernel shows a process that is not dumpable with
// /proc/PID owned by root. The programs run as `nobody`, so that root stands out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "destek/arka_surec.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"

#ifndef PV_PELOVARD_DOKUMSUZ
#error "PV_PELOVARD_DOKUMSUZ names the executable built with the release setting"
#endif

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uid_t hic_kimse = 65534;

// The owner of /proc/PID/status, or nothing once the process is gone.
std::optional<uid_t> sahip(pid_t pid) {
  struct stat st {};
  if (::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &st) != 0) return std::nullopt;
  return st.st_uid;
}

// `pelovard args…` in `ev` as nobody, through `exe` (the ordinary or the release-setting
// executable).
std::vector<std::string> hic_kimse_olarak(const destek::PelovardEvi& ev, const std::string& exe,
                                          std::vector<std::string> args) {
  // The account service, should a command call it, is a closed loopback port.
  auto v = ev.komut(std::move(args), {"PELOVARD_YEREL_YOK=1", "PELOVARD_API=http://127.0.0.1:9/api"},
                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  for (auto& a : v) {
    if (a == PV_PELOVARD) a = exe;
  }
  return v;
}

// A home nobody may write in.
void hic_kimseye_ver(const destek::PelovardEvi& ev) {
  ASSERT_EQ(::chown(ev.dizin.c_str(), hic_kimse, hic_kimse), 0);
}

// The terminal host: once its banner is out, main has long set what it sets.
std::optional<uid_t> host_sahibi(const std::string& exe) {
  destek::PelovardEvi ev;
  hic_kimseye_ver(ev);
  destek::ArkaSurec p(hic_kimse_olarak(ev, exe, {"host", "--sentetik", "--sinama", "--sunucu-yok", "--port", "0"}));
  if (!destek::afis_oku(p)) return std::nullopt;
  return sahip(p.pid());
}

bool kok_degil() {
  return ::geteuid() != 0;
}

TEST(Dokumsuz, ParolaTutanSureclerSurumdeDokulemez) {
  if (kok_degil()) GTEST_SKIP() << "running as another user needs root";
  if (!destek::program_var("setpriv")) GTEST_SKIP() << "setpriv yok";

  // The test tree's own executable stays dumpable: its /proc is the user's.
  EXPECT_EQ(host_sahibi(PV_PELOVARD), hic_kimse);
  // The release setting: the host is not.
  EXPECT_EQ(host_sahibi(PV_PELOVARD_DOKUMSUZ), 0u);

  // The viewer and the account sign-in, each waiting for a password on
  // standard input (a pipe held open), are not dumpable either: they are marked before
  // they read it.
  const std::vector<std::vector<std::string>> komutlar = {
      {"baglan", "127.0.0.1:9", "--sifre-stdin", "--sunucu-yok"},
      {"giris", "kisi@ornek.com"},
  };
  for (const auto& komut : komutlar) {
    SCOPED_TRACE(komut[0]);
    destek::PelovardEvi ev;
    hic_kimseye_ver(ev);
    const auto argv = hic_kimse_olarak(ev, PV_PELOVARD_DOKUMSUZ, komut);
    int boru[2];
    ASSERT_EQ(::pipe2(boru, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, boru[0], 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int r = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(boru[0]);
    ASSERT_EQ(r, 0);
    // setpriv and env come first and are nobody's; the command's start then marks it.
    std::optional<uid_t> s;
    const auto son = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < son) {
      s = sahip(pid);
      if (!s || *s == 0) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(s, 0u) << "the command waiting for its password is dumpable";
    ::close(boru[1]);  // an empty password: the command ends by itself
    int durum = 0;
    ::waitpid(pid, &durum, 0);
  }
}

}  // namespace
