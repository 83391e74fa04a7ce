// The hand-over to the running main window against a socket whose listener never
// accepts (any process of this user may bind that name): a later start ends anyway.
#include "arayuz/durum/tek_pencere.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "cekirdek/disk.hpp"
#include "destek/gecici_ev.hpp"

namespace {

using namespace std::chrono_literals;

TEST(TekPencere, KabulEtmeyenDinleyiciyeDevirSinirli) {
  destek::GeciciEv ev;
  const auto klasor = cekirdek::disk::ozel_gecici_klasor();
  ASSERT_TRUE(klasor) << klasor.error().mesaj;
  // The lock held, as by a running window.
  const int kilit = ::open((*klasor / "pelovard-pencere.kilit").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(kilit, 0);
  ASSERT_EQ(::flock(kilit, LOCK_EX | LOCK_NB), 0);
  // A listener that never accepts, its backlog full.
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string yol = (*klasor / "pelovard-pencere.sock").string();
  std::memcpy(a.sun_path, yol.data(), yol.size());
  const int dinleyen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(dinleyen, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(dinleyen, 0), 0);
  std::vector<int> dolduranlar;
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      break;
    }
    dolduranlar.push_back(fd);
  }
  ASSERT_LT(dolduranlar.size(), 64u) << "the backlog never filled";

  auto devir = std::async(std::launch::async, [] { return pelovard::arayuz::pencere_kilidi_al("hedef"); });
  // A hang guard, not a timing: the call is bounded by a few seconds of its own.
  ASSERT_EQ(devir.wait_for(60s), std::future_status::ready) << "the hand-over hangs";
  EXPECT_FALSE(devir.get().has_value());
  for (const int fd : dolduranlar) ::close(fd);
  ::close(dinleyen);
  ::close(kilit);
}

}  // namespace
