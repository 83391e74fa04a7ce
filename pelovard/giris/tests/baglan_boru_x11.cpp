// A viewer whose standard output nobody reads any more (the main window that started it
// has closed): its marker lines go nowhere, but the session and its window go on, and
// closing the window still ends the process with status 0.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/terminal_host.hpp"
#include "destek/xvfb.hpp"

extern char** environ;

// The few Xlib calls the test makes (Xlib's header defines macros that clash with the
// test framework's names).
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char*);
unsigned long XInternAtom(_XDisplay*, const char*, int);
int XSendEvent(_XDisplay*, unsigned long, int, long, void*);
int XSync(_XDisplay*, int);
int XCloseDisplay(_XDisplay*);
}

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// `argv` with the password line on standard input and a standard output whose reading
// end is closed before the child can write anything.
class OkunmayanSurec {
 public:
  OkunmayanSurec(const std::vector<std::string>& argv, const std::string& girdi, const fs::path& hata) {
    int gir[2], cik[2];
    if (::pipe2(gir, O_CLOEXEC) != 0 || ::pipe2(cik, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, gir[0], 0);
    posix_spawn_file_actions_adddup2(&fa, cik[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, hata.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int r = ::posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(gir[0]);
    ::close(cik[1]);
    ::close(cik[0]);  // nobody will read what it prints
    if (r != 0) throw std::runtime_error("spawn");
    (void)!::write(gir[1], girdi.data(), girdi.size());
    ::close(gir[1]);
  }
  ~OkunmayanSurec() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int d = 0;
      ::waitpid(pid_, &d, 0);
    }
  }
  // Still running, or how it ended: the exit status, or 128 + the signal that ended it.
  std::optional<int> bitis(std::chrono::milliseconds sure) {
    const auto son = std::chrono::steady_clock::now() + sure;
    for (;;) {
      int d = 0;
      if (::waitpid(pid_, &d, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(d) ? WEXITSTATUS(d) : 128 + WTERMSIG(d);
      }
      if (std::chrono::steady_clock::now() >= son) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

 private:
  pid_t pid_ = -1;
};

std::vector<std::string> olaylar(const fs::path& kayit) {
  std::ifstream f(kayit);
  std::vector<std::string> v;
  for (std::string s; std::getline(f, s);) v.push_back(s);
  return v;
}

// Asks the window to close, as a window manager's close button does.
void kapat_iste(const std::string& ekran, unsigned long pencere) {
  struct IstemciMesaji {
    int type;
    unsigned long serial;
    int send_event;
    _XDisplay* display;
    unsigned long window;
    unsigned long message_type;
    int format;
    long l[5];
  };
  union {
    IstemciMesaji m;
    long dolgu[24];
  } e{};
  constexpr int ClientMessage = 33;
  _XDisplay* d = XOpenDisplay(ekran.c_str());
  ASSERT_NE(d, nullptr);
  e.m.type = ClientMessage;
  e.m.window = pencere;
  e.m.message_type = XInternAtom(d, "WM_PROTOCOLS", 0);
  e.m.format = 32;
  e.m.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", 0));
  XSendEvent(d, pencere, 0, 0, &e);
  XSync(d, 0);
  XCloseDisplay(d);
}

bool var(const std::vector<std::string>& v, std::string_view ad) {
  return std::find(v.begin(), v.end(), ad) != v.end();
}

}  // namespace

TEST(BaglanBoruX11, OkunmayanCiktiOturumuBitirmez) {
  for (const char* p : {"Xvfb", "xdotool"})
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());
  destek::TerminalHost host;
  ASSERT_NO_FATAL_FAILURE(host.baslat());
  destek::PelovardEvi v;
  const auto kayit = v.dizin / "olaylar.txt";
  OkunmayanSurec g(v.komut({"baglan", host.adres(), "--sunucu-yok", "--sifre-stdin"},
                           {"DISPLAY=" + x.ad(), "SDL_VIDEODRIVER=x11", "PELOVARD_OLAY_KAYDI=" + kayit.string()}),
                   host.sifre + "\n", v.dizin / "hata.txt");

  // "@baglandi" is written as the session stands, and then the window hears of it.
  const auto son = std::chrono::steady_clock::now() + 60s;
  while (!var(olaylar(kayit), "Baglandi") && std::chrono::steady_clock::now() < son) {
    if (const auto b = g.bitis(0ms)) FAIL() << "görüntüleyici bağlanınca bitti: " << *b;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(var(olaylar(kayit), "Baglandi")) << destek::calistir({"cat", (v.dizin / "hata.txt").string()}).cikti;
  // "@yol" follows the marker line: the write into the closed pipe has been made by now.
  EXPECT_EQ(g.bitis(2s), std::nullopt) << "görüntüleyici okunmayan çıktıya yazınca bitti";

  // Closing the window ends the process as ever.
  const auto ara = destek::calistir({"timeout", "30", "xdotool", "search", "--sync", "--name", "Pelo Vard"});
  ASSERT_EQ(ara.durum, 0) << ara.hata;
  const std::string id = ara.cikti.substr(0, ara.cikti.find('\n'));
  kapat_iste(x.ad(), std::stoul(id));
  EXPECT_EQ(g.bitis(30s), 0);
}
