// The main window connects through a real viewer child: `pelovard --hedef` against a
// terminal host on loopback, under a private Xvfb, with every exec and file opening
// traced. The child gets exactly "baglan HEDEF --sifre-stdin --kimlik-stdin" with the
// window's "--sunucu-yok" after them, and the
// window's device identity beside the password (it never opens the identity's file),
// the session reaches the host, the window records the recent connection, and neither
// the password nor the identity shows in any command line.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cekirdek/kimlik.hpp"
#include "defter/yerel.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/surec.hpp"
#include "destek/terminal_host.hpp"
#include "destek/xvfb.hpp"
#include "temel/cihaz_kimligi.hpp"

namespace fs = std::filesystem;

namespace {

std::string dosya(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The process ids that ran `pelovard` with these first arguments, from an execve trace.
// A call that another thread's line interrupted ends on a "resumed" line of its own.
std::vector<pid_t> calistiranlar(const std::string& iz, const std::string& argumanlar) {
  std::vector<pid_t> v;
  std::set<pid_t> yarim;
  std::istringstream s(iz);
  for (std::string satir; std::getline(s, satir);) {
    const auto pid = static_cast<pid_t>(std::atol(satir.c_str()));
    const bool basari = satir.ends_with("= 0");
    if (satir.find("<... execve resumed>") != std::string::npos) {
      if (yarim.erase(pid) > 0 && basari) v.push_back(pid);
      continue;
    }
    if (satir.find("execve(") == std::string::npos || satir.find(argumanlar) == std::string::npos) continue;
    if (satir.ends_with("<unfinished ...>")) {
      yarim.insert(pid);
    } else if (basari) {
      v.push_back(pid);
    }
  }
  return v;
}

}  // namespace

TEST(GoruntuleyiciCocuguX11, HedefeBaglanCocukOturumuVeSonKayit) {
  if (!destek::program_var("Xvfb")) GTEST_SKIP() << "Xvfb yok";
  if (!destek::program_var("strace")) GTEST_SKIP() << "strace yok";
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());

  destek::TerminalHost th;
  th.baslat();
  const std::string adres = th.adres();

  // The window's home holds a saved password for the target, so it connects at once
  // (without a key store the file is plain, as on a computer without one).
  destek::GeciciEv ev;
  ASSERT_TRUE(pelovard::defter::yerel_sifre_yaz(adres, th.sifre));
  const fs::path iz = ev.dizin() / "execve.iz";
  std::vector<std::string> komut{"env",
                                 "HOME=" + ev.dizin().string(),
                                 "DISPLAY=" + x.ad(),
                                 "PELOVARD_YEREL_YOK=1",
                                 "PELOVARD_SUNUCU=127.0.0.1:9",
                                 "PELOVARD_API=http://127.0.0.1:9",
                                 "strace",
                                 "-f",
                                 "-qq",
                                 "-e",
                                 "trace=execve,openat,clone,clone3",
                                 "-s",
                                 "4096",
                                 "-o",
                                 iz.string(),
                                 PV_PELOVARD,
                                 "--hedef",
                                 adres,
                                 "--port",
                                 "0",
                                 "--sunucu-yok"};
  auto pencere = std::make_unique<destek::ArkaSurec>(komut);

  // The host admits the viewer.
  std::optional<std::string> bagli;
  for (auto s = th.satir(std::chrono::seconds(60)); s; s = th.satir(std::chrono::seconds(60))) {
    if (s->starts_with("Bağlandı: ")) {
      bagli = s;
      break;
    }
  }
  ASSERT_TRUE(bagli) << dosya(iz);

  // The window records the connection under the number the child reported.
  const fs::path son = ev.veri() / "son-baglantilar.json";
  nlohmann::json kayitlar;
  for (int i = 0; i < 600 && kayitlar.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (fs::exists(son)) kayitlar = nlohmann::json::parse(dosya(son), nullptr, false);
  }
  ASSERT_TRUE(kayitlar.is_array()) << dosya(son);
  ASSERT_EQ(kayitlar.size(), 1u) << kayitlar.dump();
  EXPECT_EQ(kayitlar[0]["hedef"], adres);
  std::string rakamlar;
  for (const char c : th.numara)
    if (c >= '0' && c <= '9') rakamlar += c;
  ASSERT_FALSE(rakamlar.empty());
  EXPECT_EQ(kayitlar[0]["numara"], std::stoul(rakamlar));
  EXPECT_EQ(kayitlar[0]["tur"], "Vard");
  EXPECT_EQ(kayitlar[0]["ad"], th.ad);

  const std::string izler = dosya(iz);
  const auto cocuklar =
      calistiranlar(izler, fmt::format("\"baglan\", \"{}\", \"--sifre-stdin\", \"--kimlik-stdin\", \"--sunucu-yok\"]", adres));
  const auto pencereler = calistiranlar(izler, fmt::format("\"--hedef\", \"{}\"", adres));
  EXPECT_EQ(cocuklar.size(), 1u) << izler;
  ASSERT_EQ(pencereler.size(), 1u) << izler;
  // Standard input is the only way the password and the identity take.
  EXPECT_EQ(izler.find(th.sifre), std::string::npos) << izler;
  auto kimlik = pelovard::kimlik_yukle(ev.veri() / "kimlik.bin");
  ASSERT_TRUE(kimlik);
  std::string tohum;
  for (const auto b : kimlik->tohum()) tohum += fmt::format("{:02x}", b);
  EXPECT_EQ(izler.find(tohum), std::string::npos);
  // The child took the identity from the window: neither it nor any of its threads ever
  // opened the file behind the key store (its threads are what it cloned, in the trace's
  // order).
  std::set<long> cocuk_izleri(cocuklar.begin(), cocuklar.end());
  const std::regex klon(R"(^(\d+) .*clone3?.*= (\d+)$)");
  std::istringstream satirlar(izler);
  int kimlik_acilisi = 0;
  for (std::string satir; std::getline(satirlar, satir);) {
    std::smatch m;
    if (std::regex_match(satir, m, klon) && cocuk_izleri.contains(std::stol(m[1]))) {
      cocuk_izleri.insert(std::stol(m[2]));
      continue;
    }
    if (satir.find("openat(") == std::string::npos || satir.find("kimlik.bin") == std::string::npos) continue;
    ++kimlik_acilisi;
    EXPECT_FALSE(cocuk_izleri.contains(std::stol(satir))) << satir;
  }
  EXPECT_GT(cocuk_izleri.size(), 1u);
  EXPECT_GT(kimlik_acilisi, 0);  // the window's own, so the trace does show such openings

  // The child's window and the main window are both on the display.
  const auto agac = destek::calistir({"env", "DISPLAY=" + x.ad(), "xwininfo", "-root", "-tree"});
  EXPECT_GE(std::count(agac.cikti.begin(), agac.cikti.end(), '\n'), 1);
  EXPECT_NE(agac.cikti.find("\"Pelo Vard\""), std::string::npos) << agac.cikti;

  // Ending the child ends its session on the host; then the window goes.
  for (const pid_t p : cocuklar) ::kill(p, SIGTERM);
  std::optional<std::string> bitti;
  for (auto s = th.satir(std::chrono::seconds(20)); s; s = th.satir(std::chrono::seconds(20))) {
    if (s->starts_with("Bağlantı bitti")) {
      bitti = s;
      break;
    }
  }
  EXPECT_TRUE(bitti);
  ::kill(pencereler[0], SIGTERM);
  EXPECT_TRUE(pencere->bitis(std::chrono::seconds(20)));
}
