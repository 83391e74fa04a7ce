// A viewer's window on a private Xvfb against a terminal host in test mode on loopback:
// the fixture of the `pelovard baglan` window tests, and the close request a window
// manager's close button sends. Include after gtest (it names no Xlib header, whose
// macros clash with the test framework's names).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "destek/goruntuleyici_sureci.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/terminal_host.hpp"
#include "destek/xvfb.hpp"

// The few Xlib calls the helpers make.
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char*);
unsigned long XInternAtom(_XDisplay*, const char*, int);
int XSendEvent(_XDisplay*, unsigned long, int, long, void*);
int XSync(_XDisplay*, int);
int XCloseDisplay(_XDisplay*);
}

namespace destek {

// Asks the window to close, as a window manager's close button does.
inline void kapat_iste(const std::string& ekran, unsigned long pencere) {
  // XClientMessageEvent inside the 24-long XEvent union.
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
  e.m.l[1] = 0;  // CurrentTime
  XSendEvent(d, pencere, 0, 0, &e);
  XSync(d, 0);
  XCloseDisplay(d);
}

// The id of the first window named `ad`, waited for at most 30 s.
inline std::optional<std::string> pencere_bul(const std::string& ad) {
  const auto ara = calistir({"timeout", "30", "xdotool", "search", "--sync", "--name", ad});
  if (ara.durum != 0) return std::nullopt;
  return ara.cikti.substr(0, ara.cikti.find('\n'));
}

// A private display with a terminal host on it, and the viewers a test starts against
// the host from another computer's home.
class GoruntuleyiciX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& p : gerekenler)
      if (!program_var(p)) GTEST_SKIP() << p << " yok";
    x_ = std::make_unique<Xvfb>("1600x1000x24");
    ASSERT_TRUE(x_->hazir());
    ASSERT_NO_FATAL_FAILURE(host.baslat());
  }
  // `pelovard baglan HOST --sunucu-yok` with `sifre` (the password options) and
  // `sifre_satiri` on standard input; its window dumps its frames and logs its events.
  std::unique_ptr<GoruntuleyiciSureci> baslat(const std::string& sifre_satiri,
                                              std::vector<std::string> sifre = {"--sifre-stdin"},
                                              std::vector<std::string> ortam = {}, bool okunur = true) {
    std::vector<std::string> args{"baglan", host.adres(), "--sunucu-yok"};
    args.insert(args.end(), sifre.begin(), sifre.end());
    ortam.insert(ortam.end(), {"DISPLAY=" + x_->ad(), "SDL_VIDEODRIVER=x11",
                               "PELOVARD_EKRAN_KAYDET=" + dokum().string(), "PELOVARD_OLAY_KAYDI=" + kayit().string()});
    return std::make_unique<GoruntuleyiciSureci>(v.komut(args, ortam), sifre_satiri, v.dizin / "hata.txt", okunur);
  }
  std::filesystem::path dokum() const { return v.dizin / "dokum.ppm"; }
  std::filesystem::path kayit() const { return v.dizin / "olaylar.txt"; }
  std::string ekran() const { return x_->ad(); }

  std::vector<std::string> gerekenler{"Xvfb", "xdotool"};
  std::unique_ptr<Xvfb> x_;
  TerminalHost host;
  PelovardEvi v;
};

}  // namespace destek
