// `pelovard giris` end to end: the executable against the account-service double,
// with a real key store (a private D-Bus session with gnome-keyring) for the "dp1:"
// token, and on a pseudo-terminal for the unechoed password.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"

extern char** environ;

namespace {

using destek::oku;

std::string oathtool(const std::string& gizli) {
  const auto s = destek::calistir({"oathtool", "--totp", "-b", gizli});
  return s.durum == 0 ? s.cikti.substr(0, s.cikti.find('\n')) : "";
}

class GirisUctan : public ::testing::Test {
 protected:
  void SetUp() override { cift.ortama_koy(ortam); }
  destek::GeciciVeri ev;
  destek::HesapCifti cift{{"--kullanici", "a@b.c:pw", "--kullanici", "k@b.c:pw:kod:JBSWY3DPEHPK3PXP",
                           "--kullanici", "s@b.c:pw:kurulum", "--imza-zorunlu"}};
  destek::Ortam ortam;
};

TEST_F(GirisUctan, AnahtarDeposuylaKorunmusJeton) {
  if (!destek::program_var("dbus-run-session") || !destek::program_var("gnome-keyring-daemon"))
    GTEST_SKIP() << "dbus-run-session veya gnome-keyring-daemon yok";
  // A private session bus with an unlocked keyring, then the product.
  const auto s = destek::calistir(
      {"dbus-run-session", "--", "sh", "-c",
       "echo -n deneme | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec \"$0\" giris a@b.c",
       PV_PELOVARD},
      "pw\n");
  ASSERT_EQ(s.durum, 0) << s.hata;
  EXPECT_EQ(s.cikti, "");
  const auto yol = ev.veri() / "hesap.json";
  const auto kayit = nlohmann::json::parse(oku(yol));
  EXPECT_TRUE(kayit["jeton"].get<std::string>().starts_with("dp1:")) << kayit.dump();
  struct stat st{};
  ASSERT_EQ(::stat(yol.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600);
  const auto etkin = cift.istek("/api/vard/etkinlestir");
  ASSERT_TRUE(etkin);
  EXPECT_EQ((*etkin)["imza"], "dogru");
  EXPECT_EQ((*etkin)["durum"], 200);
  EXPECT_EQ(nlohmann::json::parse(kayit["belge"].get<std::string>())["cihaz"], (*etkin)["govde"]["cihaz"]);
}

TEST_F(GirisUctan, KomutTablosu) {
  const bool oath = destek::program_var("oathtool");
  struct Durum {
    std::vector<std::string> arguman;
    std::string girdi;
    int durum;
    std::string cikti;  // prefix
    std::string hata;
  };
  std::vector<Durum> durumlar = {
      {{"giris"}, "", 1, "", "Hata: kullanım: pelovard giris <e-posta>\n"},
      {{"giris", "a@b.c"}, "  pw \t\n", 0, "", ""},  // trimmed at both ends
      {{"giris", "a@b.c"}, "yanlis\n", 1, "", "Hata: E-posta veya şifre yanlış\n"},
      {{"giris", "s@b.c"}, "pw\n000000x\n", 1,
       "İki aşamalı doğrulamayı kurun. Doğrulayıcıya ekleyin:\n  otpauth://totp/", ""},
  };
  if (oath) durumlar.push_back({{"giris", "k@b.c"}, "pw\n " + oathtool("JBSWY3DPEHPK3PXP") + " \n", 0, "Doğrulama kodu:\n", ""});
  for (const auto& d : durumlar) {
    std::vector<std::string> argv{PV_PELOVARD};
    argv.insert(argv.end(), d.arguman.begin(), d.arguman.end());
    const auto s = destek::calistir(argv, d.girdi);
    EXPECT_EQ(s.durum, d.durum) << d.girdi << s.hata;
    EXPECT_TRUE(s.cikti.starts_with(d.cikti)) << s.cikti;
    if (d.cikti.empty()) {
      EXPECT_EQ(s.cikti, "");
    }
    if (!d.hata.empty()) {
      EXPECT_EQ(s.hata, d.hata);
    }
  }
  // The set-up prompt shows the address and then the secret.
  const auto kurulum = destek::calistir({PV_PELOVARD, "giris", "s@b.c"}, "pw\n12 34 5x6\n");
  EXPECT_NE(kurulum.cikti.find("\n  (elle: "), std::string::npos) << kurulum.cikti;
  EXPECT_TRUE(kurulum.cikti.ends_with(")\nDoğrulayıcıdaki kod:\n")) << kurulum.cikti;
  EXPECT_EQ((*cift.istek("/api/auth/totp/confirm"))["govde"]["code"], "000000");
  EXPECT_EQ((*cift.istek("/api/auth/totp/confirm"))["govde"]["code"], "123456");

  ortam.koy("PELOVARD_API", "http://127.0.0.1:1/api");
  const auto s = destek::calistir({PV_PELOVARD, "giris", "a@b.c"}, "pw\n");
  EXPECT_EQ(s.durum, 1);
  EXPECT_EQ(s.hata, "Hata: Pelo Vard sunucusuna ulaşılamadı\n");
}

// The password typed at a terminal never shows: the product turns the echo off
// before it reads, so nothing the user types comes back on the terminal.
TEST_F(GirisUctan, TerminaldeSifreGorunmez) {
  const int ana = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(ana, 0);
  ASSERT_EQ(::grantpt(ana), 0);
  ASSERT_EQ(::unlockpt(ana), 0);
  const std::string uc = ::ptsname(ana);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, uc.c_str(), O_RDWR, 0);  // the controlling terminal
  posix_spawn_file_actions_adddup2(&fa, 0, 1);
  posix_spawn_file_actions_adddup2(&fa, 0, 2);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID);
  const char* argv[] = {PV_PELOVARD, "giris", "a@b.c", nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, PV_PELOVARD, &fa, &at, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);

  std::string cikti;
  auto oku_biraz = [&](int ms) {
    pollfd p{ana, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      char b[512];
      const ssize_t n = ::read(ana, b, sizeof b);
      if (n <= 0) return false;
      cikti.append(b, static_cast<std::size_t>(n));
    }
    return true;
  };
  // Wait until the product has set its terminal up for the password.
  bool sessiz = false;
  for (int i = 0; i < 200 && !sessiz; ++i) {
    termios t{};
    ::usleep(50'000);
    sessiz = ::tcgetattr(ana, &t) == 0 && !(t.c_lflag & ECHO);
  }
  EXPECT_TRUE(sessiz) << "yankı kapanmadı";
  ASSERT_EQ(::write(ana, "gizli-pw\n", 9), 9);
  int durum = -1;
  bool acik = true;
  for (int i = 0; i < 600; ++i) {
    if (acik) {
      acik = oku_biraz(50);  // false once the terminal's other side is closed
    } else {
      ::usleep(50'000);
    }
    if (::waitpid(pid, &durum, WNOHANG) == pid) break;
  }
  if (acik) oku_biraz(100);
  ::close(ana);
  EXPECT_EQ(cikti.find("gizli-pw"), std::string::npos) << cikti;
  EXPECT_EQ((*cift.istek("/api/auth/login"))["govde"]["password"], "gizli-pw");
  ASSERT_TRUE(WIFEXITED(durum)) << "durum " << durum << ": " << cikti;
  EXPECT_EQ(WEXITSTATUS(durum), 1) << cikti;  // a wrong password, and nothing on the screen
}

}  // namespace
