// The viewer (`pelovard baglan` with its window, under Xvfb) against a hostile host on
// loopback: before the host has proved the password it may push nothing the viewer
// holds; after it, huge or endless records, pictures, file data and clipboard floods
// are refused or dropped. Each attack ends the session with a reason the user reads
// (or is dropped, and the host's own close ends it), and the viewer's peak memory
// stays within a bound of what an ordinary session takes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "destek/arka_surec.hpp"
#include "destek/goruntuleyici_sureci.hpp"
#include "destek/kotu_host.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using namespace cekirdek;
namespace asio = boost::asio;
using Saat = std::chrono::steady_clock;

// The most a process ever held, in KiB (VmHWM), or 0 once it is gone.
long tepe_kib(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream f(fmt::format("/proc/{}/status", pid));
  std::string satir;
  while (std::getline(f, satir)) {
    if (satir.starts_with("VmHWM:")) return std::stol(satir.substr(6));
  }
  return 0;
}

double yuk() {
  std::ifstream f("/proc/loadavg");
  double y = 0;
  f >> y;
  return y;
}

// Under AddressSanitizer freed memory would stay in its quarantine and count as held.
std::string asan_ayari() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return fmt::format("ASAN_OPTIONS={}{}quarantine_size_mb=0", asan ? asan : "", asan && *asan ? ":" : "");
}

// A viewer window's process for `adres`, given `sifre` on its standard input.
std::unique_ptr<destek::GoruntuleyiciSureci> izleyici(const destek::PelovardEvi& ev, const destek::Xvfb& x,
                                                      const std::string& adres, const std::string& sifre) {
  return std::make_unique<destek::GoruntuleyiciSureci>(
      ev.komut({"baglan", adres, "--sifre-stdin", "--sunucu-yok"},
               {"DISPLAY=" + x.ad(), "SDL_VIDEODRIVER=x11", "PELOVARD_YEREL_YOK=1", asan_ayari()}),
      sifre + "\n", ev.dizin / "hata.txt");
}

// The viewer's peak against a real terminal host on the synthetic screen: connected,
// pictures shown, for as long as the host takes to send its first 40 pictures' worth
// of acknowledgements (the host's own count, read from the window's title).
long olagan_tepe(const destek::Xvfb& x) {
  destek::PelovardEvi hev;
  destek::ArkaSurec host(hev.komut({"host", "--sentetik", "--sinama", "--sunucu-yok", "--pano-kapali", "--port", "0"},
                                   {"PELOVARD_YEREL_YOK=1"}));
  const auto afis = destek::afis_oku(host);
  if (!afis) return 0;
  destek::PelovardEvi vev;
  auto v = izleyici(vev, x, fmt::format("127.0.0.1:{}", afis->port), afis->sifre);
  auto s = v->satir(30s);
  if (!s || !s->starts_with("@baglandi ")) return 0;
  // Pictures flow: the window's title shows a rate above 0.
  const auto son = Saat::now() + 30s;
  while (Saat::now() < son) {
    const auto id = destek::calistir({"env", "DISPLAY=" + x.ad(), "xdotool", "search", "--name", "kare/sn"});
    if (id.durum == 0) {
      const auto b = destek::calistir({"env", "DISPLAY=" + x.ad(), "LC_ALL=C.UTF-8", "xprop", "-id",
                                       id.cikti.substr(0, id.cikti.find('\n')), "_NET_WM_NAME"});
      if (b.cikti.find(" kare/sn") != std::string::npos && b.cikti.find(" · 0 kare/sn") == std::string::npos) break;
    }
    std::this_thread::sleep_for(200ms);
  }
  // A few seconds of a standing session on top (the scenario, not a measurement).
  std::this_thread::sleep_for(3s);
  return tepe_kib(v->pid());
}

struct Satir {
  destek::Saldiri saldiri;
  const char* ad;
  // What the viewer's "Bağlantı bitti: " line must hold.
  const char* son;
  // The viewer ends the session itself; else the host closes it once the attack is over.
  bool kendisi = false;
};

struct Gozlem {
  long tepe = 0;
  std::optional<int> durum;
  std::string hata;
  std::string host_notu;
  bool girdi = false;
};

// One attack: the hostile host on a runtime of its own, the viewer against it. The
// viewer's peak is read until it ends; once the host says the attack is over it is
// told to close (the viewer then ends with the host's "kesildi").
Gozlem saldir(const destek::Xvfb& x, const Satir& satir) {
  const auto saldiri = satir.saldiri;
  constexpr std::string_view sifre = "kotu-host-1";
  asenkron::Calisma calisma(2);
  destek::KotuHostDurumu d;
  std::promise<std::uint16_t> port;
  auto port_f = port.get_future();
  auto host = std::async(std::launch::async, [&] {
    calisma.calistir([](std::promise<std::uint16_t>& p, destek::Saldiri s, destek::KotuHostDurumu& du,
                        std::string_view sf) -> asio::awaitable<void> {
      auto ayar = tasima::sunucu_ayari(sabitler::alpn_oturum);
      if (!ayar) {
        p.set_value(0);
        co_return;
      }
      auto uc = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ayar));
      if (!uc) {
        p.set_value(0);
        co_return;
      }
      p.set_value(uc->yerel_adres().port());
      auto kabul = destek::kotu_host_calistir(*uc, std::string(sf), s, 5s, du);
      (void)co_await asenkron::zaman_asimi(120s, std::move(kabul));
      uc->kapat();
    }(port, saldiri, d, sifre));
  });
  struct Kapat {
    destek::KotuHostDurumu& d;
    ~Kapat() { d.kapat = true; }
  } kapat{d};

  Gozlem r;
  const auto p = port_f.get();
  if (p == 0) {
    r.host_notu = "the hostile host did not start";
    return r;
  }
  destek::PelovardEvi ev;
  auto v = izleyici(ev, x, fmt::format("127.0.0.1:{}", p), std::string(sifre));
  const auto son = Saat::now() + 90s;
  while (Saat::now() < son) {
    const pid_t pid = v->pid();
    if (const long t = tepe_kib(pid); t > r.tepe) r.tepe = t;
    if (d.saldirdi.load() && !satir.kendisi) d.kapat = true;
    r.durum = v->bitis(20ms);
    if (r.durum) break;
  }
  d.kapat = true;
  host.get();
  r.hata = v->hata();
  r.host_notu = d.notu;
  r.girdi = d.girdi.load();
  return r;
}

TEST(KotuHost, IzleyiciSinirliKalirVeNedeniniSoyler) {
  for (const char* p : {"Xvfb", "xdotool", "xprop"})
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  destek::Xvfb x("1280x800x24");
  ASSERT_TRUE(x.hazir());

  const long olagan = olagan_tepe(x);
  ASSERT_GT(olagan, 0) << "no ordinary session to measure";
  // What a proven host may make a session hold on top of an ordinary one, by design:
  // pictures in hand between their streams and the pump (64 MiB), pictures waiting to
  // be put in order (64 MiB for each of the two kinds), the connection window (16 MiB)
  // and a control frame (1 MiB): 209 MiB, with room for the allocator's slack.
  constexpr long pay_kib = 224 * 1024;
  std::fprintf(stderr, "ordinary session: viewer peak %ld KiB (load %.1f)\n", olagan, yuk());

  const Satir satirlar[] = {
      {destek::Saldiri::KanitlamadanSel, "streams, datagrams and a huge hello before the proof", "", true},
      {destek::Saldiri::KanittanSonraSel, "streams and datagrams after the proof", "Bağlantı karşı taraftan kesildi"},
      {destek::Saldiri::KareAkislari, "a hundred picture streams of 8 MiB at a time",
       "Bağlantı karşı taraftan kesildi"},
      {destek::Saldiri::DevKareBasligi, "picture headers of a giant screen", "Bağlantı karşı taraftan kesildi"},
      {destek::Saldiri::SonsuzKontrol, "an endless control frame",
       "Karşı bilgisayardan geçersiz veri geldi; bağlantı kesildi", true},
      {destek::Saldiri::SonsuzDosya, "endless file data", "Bağlantı karşı taraftan kesildi"},
      {destek::Saldiri::PanoSeli, "a flood of clipboard contents", "Bağlantı karşı taraftan kesildi"},
  };
  for (const auto& s : satirlar) {
    SCOPED_TRACE(s.ad);
    const auto r = saldir(x, s);
    std::fprintf(stderr, "%s: viewer peak %ld KiB (load %.1f); %s", s.ad, r.tepe, yuk(), r.hata.c_str());
    EXPECT_TRUE(r.host_notu.empty()) << r.host_notu;
    ASSERT_TRUE(r.durum) << "the viewer did not end";
    const auto satir = r.hata.find("Bağlantı bitti: ");
    ASSERT_NE(satir, std::string::npos) << r.hata;
    const auto neden = r.hata.substr(satir + std::string_view("Bağlantı bitti: ").size());
    EXPECT_GT(neden.size(), 1u) << "no reason given";
    EXPECT_NE(neden.find(s.son), std::string::npos) << neden;
    EXPECT_LE(r.tepe, olagan + pay_kib) << "peak " << r.tepe << " KiB, ordinary " << olagan << " KiB";
    if (s.saldiri != destek::Saldiri::KanitlamadanSel) {
      EXPECT_TRUE(r.girdi) << "the viewer never proved the password";
    } else {
      EXPECT_FALSE(r.girdi);
    }
  }
}

}  // namespace
