// The clipboard of a test's X server as another program uses it: through xclip.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "destek/surec.hpp"

extern char** environ;

namespace destek {

// xclip puts the data on the clipboard and stays in the background serving it until
// another client takes the selection or the server goes; its output goes nowhere, so
// nothing waits for it. Returns once xclip owns the clipboard.
inline void xclip_koy(const std::string& ekran, const std::string& hedef, const std::filesystem::path& dosya) {
  const std::vector<std::string> arg = {"xclip", "-display", ekran, "-selection",  "clipboard",
                                        "-t",    hedef,      "-i",  dosya.string()};
  std::vector<char*> argv;
  for (const auto& a : arg) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (const int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, "xclip", &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  int durum = 0;
  waitpid(pid, &durum, 0);
  // The background copy takes the selection on its own time.
  const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < son) {
    const auto s = calistir({"xclip", "-display", ekran, "-selection", "clipboard", "-o", "-t", "TARGETS"});
    // xclip offers TARGETS and its one target; our owner also offers TIMESTAMP.
    if (s.durum == 0 && s.cikti.find(hedef) != std::string::npos && s.cikti.find("TIMESTAMP") == std::string::npos) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << "xclip did not take the clipboard";
}

inline SurecSonucu xclip_al(const std::string& ekran, const std::string& hedef) {
  return calistir({"xclip", "-display", ekran, "-selection", "clipboard", "-o", "-t", hedef});
}

}  // namespace destek
