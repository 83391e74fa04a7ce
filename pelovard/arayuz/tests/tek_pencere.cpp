// The hand-over to the running main window against a socket whose listener never
// accepts (any process of this user may bind that name): a later start ends anyway.
#include "arayuz/durum/tek_pencere.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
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

  auto devir = std::async(std::launch::async, [] { return pelovard::arayuz::pencere_kilidi_al("hedef", ":0"); });
  // A hang guard, not a timing: the call is bounded by a few seconds of its own.
  ASSERT_EQ(devir.wait_for(60s), std::future_status::ready) << "the hand-over hangs";
  EXPECT_FALSE(devir.get().has_value());
  for (const int fd : dolduranlar) ::close(fd);
  ::close(dinleyen);
  ::close(kilit);
}

// A later start on the running window's display asks it to come forward; one on another
// display of the same user is told where the window is, and the window hears nothing.
TEST(TekPencere, BaskaEkrandakiPencereyiOneCagirmaz) {
  destek::GeciciEv ev;
  auto ilk = pelovard::arayuz::pencere_kilidi_al(std::nullopt, ":7.0");
  ASSERT_TRUE(ilk.has_value());
  ASSERT_GE((*ilk)->dinleyen(), 0);
  struct Satir {
    const char* ekran;
    std::optional<std::string> baska;
  };
  const Satir satirlar[] = {
      {":7", std::nullopt}, {":7.1", std::nullopt}, {":8", ":7"}, {"localhost:7", ":7"}, {":70", ":7"},
  };
  for (const Satir& s : satirlar) {
    const auto k = pelovard::arayuz::pencere_kilidi_al("hedef", s.ekran);
    ASSERT_FALSE(k.has_value()) << s.ekran;
    EXPECT_EQ(k.error().baska_ekran, s.baska) << s.ekran;
    // What the running window was asked: a line only when it is on the same display.
    pollfd p{(*ilk)->dinleyen(), POLLIN, 0};
    const bool cagrildi = ::poll(&p, 1, 0) == 1;
    EXPECT_EQ(cagrildi, !s.baska.has_value()) << s.ekran;
    if (cagrildi) ::close(::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC));
  }
}

TEST(TekPencere, EkranAdi) {
  const std::pair<const char*, const char*> satirlar[] = {
      {":1", ":1"}, {":1.0", ":1"}, {"localhost:10.2", "localhost:10"}, {"a.b:3", "a.b:3"}, {":1.", ":1."}, {"", ""},
  };
  for (const auto& [girdi, beklenen] : satirlar) EXPECT_EQ(pelovard::arayuz::ekran_adi(girdi), beklenen) << girdi;
}

}  // namespace
