// A password typed at a terminal is not echoed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <future>

#include "giris/komutlar.hpp"

namespace {

// Everything the terminal has written back so far.
std::string yankilanan(int usta) {
  // Gathers output until the terminal has been quiet for 100 ms; a closed or failing other side
  // ends it early.
  std::string s;
  char tampon[256];
  pollfd p{usta, POLLIN, 0};
  while (::poll(&p, 1, 100) > 0) {
    const ssize_t n = ::read(usta, tampon, sizeof tampon);
    if (n <= 0) break;
    s.append(tampon, static_cast<std::size_t>(n));
  }
  return s;
}

}  // namespace

TEST(Terminal, SifreSatiriYankilanmaz) {
  int usta = -1, kole = -1;
  ASSERT_EQ(::openpty(&usta, &kole, nullptr, nullptr, nullptr), 0);
  termios ilk{};
  ASSERT_EQ(::tcgetattr(kole, &ilk), 0);
  // The echo must be on at the start, or the wait further down would pass before the reader had
  // done anything.
  ASSERT_TRUE(ilk.c_lflag & ECHO);
  const int eski_girdi = ::dup(STDIN_FILENO);
  ASSERT_EQ(::dup2(kole, STDIN_FILENO), STDIN_FILENO);

  // The reader blocks until a line arrives, so it runs on its own thread while this one plays the
  // keyboard through `usta`.
  auto okunan = std::async(std::launch::async, [] { return pelovard::gizli_satir_oku(); });
  // Type only once the reader has switched the echo off, as a person would.
  termios t{};
  // At most 500 rounds of 10 ms, about 5 s.
  for (int i = 0; i < 500; ++i) {
    ::tcgetattr(kole, &t);
    if (!(t.c_lflag & ECHO)) break;
    ::usleep(10000);
  }
  ASSERT_FALSE(t.c_lflag & ECHO);
  // 13 bytes for 12 characters, since "ş" takes two in UTF-8.
  ASSERT_EQ(::write(usta, "gizli şifre\n", 13), 13);
  const auto r = okunan.get();
  const auto ekran = yankilanan(usta);

  ::dup2(eski_girdi, STDIN_FILENO);
  ::close(eski_girdi);
  ASSERT_TRUE(r) << r.error().mesaj;
  EXPECT_EQ(*r, "gizli şifre");
  EXPECT_EQ(ekran.find("gizli"), std::string::npos) << ekran;
  // The terminal is given back as it was.
  ASSERT_EQ(::tcgetattr(kole, &t), 0);
  EXPECT_TRUE(t.c_lflag & ECHO);
  ::close(kole);
  ::close(usta);
}

// Three calls share one pipe, so whatever follows the first line feed must still reach the second
// call.
TEST(Terminal, BoruUzerindenSatir) {
  int boru[2];
  ASSERT_EQ(::pipe(boru), 0);
  const int eski_girdi = ::dup(STDIN_FILENO);
  ::dup2(boru[0], STDIN_FILENO);
  // The closed write end, not a line feed, finishes "uc".
  ASSERT_EQ(::write(boru[1], " iki \r\nuc", 9), 9);
  ::close(boru[1]);
  const auto ilk = pelovard::gizli_satir_oku();
  const auto ikinci = pelovard::gizli_satir_oku();
  const auto son = pelovard::gizli_satir_oku();
  ::dup2(eski_girdi, STDIN_FILENO);
  ::close(eski_girdi);
  ::close(boru[0]);
  ASSERT_TRUE(ilk && ikinci);
  // Only the line feed is removed; the spaces and the carriage return stay.
  EXPECT_EQ(*ilk, " iki \r") << "kırpma çağıranın işi";
  EXPECT_EQ(*ikinci, "uc");
  // With no bytes left the result is an error, not an empty line.
  EXPECT_FALSE(son);
}
