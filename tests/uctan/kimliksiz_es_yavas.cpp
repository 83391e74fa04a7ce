// Strangers without the password against a real `pelovard host` process on loopback.
// They come from other loopback addresses (127.0.0.2 and up) than the right viewer,
// and are built on the core transport: they finish TLS and then misbehave. A stranger
// that says nothing, over and over, must not keep the right password out; crowds of
// silent connections and connections pushing data the host never asked for must leave
// the host's memory within a bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/cerceve.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "destek/arka_surec.hpp"
#include "destek/bozuk_hat.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"

namespace {

using namespace std::chrono_literals;
using namespace cekirdek;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;

// The host's memory in KiB: what it holds now and the most it ever held.
struct Bellek {
  long rss = 0, tepe = 0;
};

Bellek bellek(pid_t pid) {
  std::ifstream f(fmt::format("/proc/{}/status", pid));
  Bellek b;
  std::string satir;
  while (std::getline(f, satir)) {
    if (satir.starts_with("VmRSS:")) b.rss = std::stol(satir.substr(6));
    if (satir.starts_with("VmHWM:")) b.tepe = std::stol(satir.substr(6));
  }
  return b;
}

// A terminal host on the synthetic screen. Under AddressSanitizer, freed memory would
// stay in its quarantine and count as held: the quarantine is turned off for it.
struct Host {
  destek::PelovardEvi ev;
  std::unique_ptr<destek::ArkaSurec> p;
  std::string sifre;
  tasima::Adres adres;

  void baslat() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_ayari =
        fmt::format("ASAN_OPTIONS={}{}quarantine_size_mb=0", asan ? asan : "", asan && *asan ? ":" : "");
    p = std::make_unique<destek::ArkaSurec>(ev.komut({"host", "--sentetik", "--sinama", "--sunucu-yok", "--port", "0"},
                                                     {"PELOVARD_YEREL_YOK=1", asan_ayari}));
    const auto a = destek::afis_oku(*p);
    ASSERT_TRUE(a) << "host banner ended early";
    sifre = a->sifre;
    adres = tasima::Adres(asio::ip::make_address("127.0.0.1"), a->port);
  }
};

// The right viewer: the probe with the short script. A session that stood ends with
// the host's "Bağlantı bitti", after the new password it then makes.
// `kabul`, when given, gets the time from the probe's start to the host's word that
// the viewer is in.
// `yol`, when given, is where the viewer sends instead of the host's own address.
::testing::AssertionResult dogru_izleyici_girer(Host& h, Saat::duration* kabul = nullptr,
                                                std::optional<tasima::Adres> yol = std::nullopt) {
  destek::PelovardEvi v;
  const auto ppm = v.dizin / "son.ppm";
  auto komut = v.komut({"sina", fmt::format("127.0.0.1:{}", yol.value_or(h.adres).port()), "--sifre", h.sifre,
                        "--betik", "yok",
                        "--cikti", ppm.string(), "--sunucu-yok"},
                       {"PELOVARD_YEREL_YOK=1"});
  const auto bas = Saat::now();
  auto sina = std::async(std::launch::async, [k = std::move(komut)] { return destek::calistir(k); });
  bool bitti = false;
  while (auto s = h.p->satir(30s)) {
    if (s->starts_with("Bağlandı: ") && kabul) *kabul = Saat::now() - bas;
    if (s->starts_with("Yeni şifre: ")) h.sifre = s->substr(std::string_view("Yeni şifre: ").size());
    if (*s == "Bağlantı bitti") {
      bitti = true;
      break;
    }
  }
  const auto r = sina.get();
  if (r.durum != 0) return ::testing::AssertionFailure() << "sina: " << r.durum << " " << r.cikti << r.hata;
  if (!bitti) return ::testing::AssertionFailure() << "the host did not see the session end";
  return ::testing::AssertionSuccess();
}

asio::ip::address yabanci(int n) {
  return asio::ip::make_address(fmt::format("127.0.0.{}", 2 + n));
}

// Addresses spread over the loopback network, none of them the right viewer's.
asio::ip::address uzak_yabanci(int n) {
  return asio::ip::make_address(fmt::format("127.{}.{}.{}", 1 + n, 7 * n % 256, 2 + n));
}

// A client endpoint whose socket is bound to `kaynak`, so that the host sees its
// connections come from there.
asio::awaitable<Sonuc<tasima::Uc>> istemci(asio::ip::address kaynak) {
  asio::ip::udp::socket s(co_await asio::this_coro::executor, tasima::Adres(kaynak, 0));
  auto ayar = tasima::istemci_ayari(sabitler::alpn_oturum);
  if (!ayar) co_return hata(ayar.error());
  co_return co_await tasima::uc_ac(std::move(s), std::nullopt, std::move(*ayar));
}

asio::awaitable<std::optional<tasima::Baglanti>> sinirli_baglan(const tasima::Uc& uc, tasima::Adres host) {
  auto is = tasima::baglan(uc, host);
  auto b = co_await asenkron::zaman_asimi(5s, std::move(is));
  if (!b || !*b) co_return std::nullopt;
  co_return std::move(**b);
}

// Holds the connection, silent, until the host closes it or `dur` is set.
asio::awaitable<void> sessiz_bekle(tasima::Baglanti b, const std::atomic<bool>& dur) {
  while (!dur.load()) {
    auto k = b.kapanis();
    if (co_await asenkron::zaman_asimi(100ms, std::move(k))) break;
  }
  b.kapat(0, {});
}

// Connects from `kaynak`, finishes TLS, says nothing until the host closes the
// connection, and connects again at once, until `dur`. `acik` counts the connections
// it holds.
asio::awaitable<void> sessiz_kapici(asio::ip::address kaynak, tasima::Adres host, const std::atomic<bool>& dur,
                                    std::atomic<int>& acik) {
  auto uc = co_await istemci(kaynak);
  if (!uc) co_return;
  while (!dur.load()) {
    auto b = co_await sinirli_baglan(*uc, host);
    if (!b) {
      co_await asenkron::uyu(20ms);
      continue;
    }
    ++acik;
    co_await sessiz_bekle(std::move(*b), dur);
    --acik;
  }
}

// Says a valid hello on the control stream and then nothing: the password message
// never comes. Until the host drops the connection or `dur`; then again at once.
// `merhaba` counts the hellos said, `acik` the connections held now.
asio::awaitable<void> merhaba_diyip_susan(tasima::Uc uc, tasima::Adres host, const std::atomic<bool>& dur,
                                         std::atomic<int>& merhaba, std::atomic<int>& acik) {
  const mesaj::Kontrol m = mesaj::KontrolTurleri::Merhaba{123'456'789, "yabancı", {7}, "us", false, false};
  while (!dur.load()) {
    auto b = co_await sinirli_baglan(uc, host);
    if (!b) {
      co_await asenkron::uyu(20ms);
      continue;
    }
    auto k = co_await b->cift_ac();
    bool dedi = false;
    if (k) {
      auto y = co_await mesaj::merhaba_yaz(*k, m, mesaj::protokol_surumu);
      dedi = y.has_value();
    }
    if (dedi) {
      ++merhaba;
      ++acik;
      co_await sessiz_bekle(*b, dur);
      --acik;
    }
    b->kapat(0, {});
  }
}

// `adet` connections at once from `kaynak_sayisi` addresses, each silent until the host
// closes it or `dur` is set; returns how many finished TLS.
asio::awaitable<int> sessiz_kalabalik(int adet, int kaynak_sayisi, tasima::Adres host, const std::atomic<bool>& dur) {
  const auto ex = co_await asio::this_coro::executor;
  std::vector<tasima::Uc> uclar;
  for (int i = 0; i < kaynak_sayisi; ++i) {
    auto u = co_await istemci(yabanci(i));
    if (u) uclar.push_back(std::move(*u));
  }
  if (uclar.empty()) co_return 0;
  std::vector<asenkron::Gorev<bool>> gorevler;
  for (int i = 0; i < adet; ++i) {
    gorevler.push_back(
        asenkron::baslat(ex, [](tasima::Uc uc, tasima::Adres h, const std::atomic<bool>& d) -> asio::awaitable<bool> {
          auto b = co_await sinirli_baglan(uc, h);
          if (!b) co_return false;
          co_await sessiz_bekle(std::move(*b), d);
          co_return true;
        }(uclar[static_cast<std::size_t>(i) % uclar.size()], host, dur)));
  }
  int tamam = 0;
  for (auto& g : gorevler) {
    auto r = co_await g.bekle();
    if (r && *r) ++tamam;
  }
  co_return tamam;
}

// One connection that pushes what the host never asked for, until `dur`: a hundred
// one-way streams of 1.25 MB each, a control stream whose first frame announces a
// whole MiB and then streams it, and a steady flow of datagrams.
asio::awaitable<void> dolduran(tasima::Baglanti b, const std::atomic<bool>& dur) {
  const auto ex = co_await asio::this_coro::executor;
  const Baytlar yuk(1'250'000, 0x5A);
  asenkron::GorevGrubu akislar(ex);
  for (int i = 0; i < 100; ++i) {
    akislar.baslat([](tasima::Baglanti bag, const Baytlar& y) -> asio::awaitable<void> {
      auto a = co_await bag.tek_ac();
      if (a) (void)co_await a->hepsini_yaz(y);
    }(b, yuk));
  }
  akislar.baslat([](tasima::Baglanti bag, const Baytlar& y) -> asio::awaitable<void> {
    auto k = co_await bag.cift_ac();
    if (!k) co_return;
    const auto on = cerceve::uzunluk_onu(cerceve::azami_cerceve);
    if (!co_await k->hepsini_yaz(on)) co_return;
    (void)co_await k->hepsini_yaz(y);
  }(b, yuk));
  const Baytlar datagram(1000, 0xA5);
  while (!dur.load() && !b.kapanis_nedeni()) {
    for (int i = 0; i < 50; ++i) (void)co_await b.datagram_gonder(datagram);
    co_await asenkron::uyu(10ms);
  }
  akislar.hepsini_iptal();
  co_await akislar.hepsini_bekle();
  b.kapat(0, {});
}

// `adet` pushing connections from one address, each opened again once the host drops
// it, until `dur`; returns how many finished TLS.
asio::awaitable<int> dolduranlar(int adet, tasima::Adres host, const std::atomic<bool>& dur) {
  const auto ex = co_await asio::this_coro::executor;
  auto uc = co_await istemci(yabanci(0));
  if (!uc) co_return 0;
  std::vector<asenkron::Gorev<int>> gorevler;
  for (int i = 0; i < adet; ++i) {
    gorevler.push_back(
        asenkron::baslat(ex, [](tasima::Uc u, tasima::Adres h, const std::atomic<bool>& d) -> asio::awaitable<int> {
          int n = 0;
          while (!d.load()) {
            auto b = co_await sinirli_baglan(u, h);
            if (!b) {
              co_await asenkron::uyu(20ms);
              continue;
            }
            ++n;
            co_await dolduran(std::move(*b), d);
          }
          co_return n;
        }(*uc, host, dur)));
  }
  int tamam = 0;
  for (auto& g : gorevler) {
    auto r = co_await g.bekle();
    if (r) tamam += *r;
  }
  co_return tamam;
}

// Connections that finish TLS and stall, back to back from two addresses: each time
// the right viewer comes, both strangers hold a connection, and it gets in.
TEST(KimliksizEs, SusanBaglantilarDogruSifreyiDisaridaTutamaz) {
  Host h;
  ASSERT_NO_FATAL_FAILURE(h.baslat());
  asenkron::Calisma calisma(2);
  std::atomic<bool> dur{false};
  std::atomic<int> acik{0};
  auto kapicilar = std::async(std::launch::async, [&] {
    calisma.calistir([](tasima::Adres host, const std::atomic<bool>& d, std::atomic<int>& n) -> asio::awaitable<void> {
      const auto ex = co_await asio::this_coro::executor;
      auto a = asenkron::baslat(ex, sessiz_kapici(yabanci(0), host, d, n));
      auto b = asenkron::baslat(ex, sessiz_kapici(yabanci(1), host, d, n));
      (void)co_await a.bekle();
      (void)co_await b.bekle();
    }(h.adres, dur, acik));
  });
  // Stops the strangers however the test leaves, before their future is waited for.
  struct Durdur {
    std::atomic<bool>& d;
    ~Durdur() { d = true; }
  } durdur{dur};
  for (int i = 0; i < 3; ++i) {
    const auto son = Saat::now() + 20s;
    while (acik.load() < 2 && Saat::now() < son) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(acik.load(), 2) << "the strangers are not connected before attempt " << i;
    EXPECT_TRUE(dogru_izleyici_girer(h)) << "attempt " << i;
  }
}

// The room for unproven peers filled by 128 connections that say their hello and
// then nothing, reconnecting as soon as they are dropped, from two and from eight
// addresses: the right viewer gets in every time. The time each admission took is
// printed (for the record; machine load decides it).
TEST(KimliksizEs, MerhabaDiyipSusanKalabalikDogruSifreyiDisaridaTutamaz) {
  for (const int adres_sayisi : {2, 8}) {
    SCOPED_TRACE(fmt::format("{} addresses", adres_sayisi));
    Host h;
    ASSERT_NO_FATAL_FAILURE(h.baslat());
    asenkron::Calisma calisma(3);
    std::atomic<bool> dur{false};
    std::atomic<int> merhaba{0}, acik{0};
    auto kalabalik = std::async(std::launch::async, [&] {
      calisma.calistir([](int adresler, tasima::Adres host, const std::atomic<bool>& d, std::atomic<int>& m,
                          std::atomic<int>& a) -> asio::awaitable<void> {
        const auto ex = co_await asio::this_coro::executor;
        asenkron::GorevGrubu gorevler(ex);
        std::vector<tasima::Uc> uclar;
        for (int i = 0; i < adresler; ++i) {
          auto u = co_await istemci(uzak_yabanci(i));
          if (u) uclar.push_back(std::move(*u));
        }
        for (int i = 0; i < 128 && !uclar.empty(); ++i)
          gorevler.baslat(merhaba_diyip_susan(uclar[static_cast<std::size_t>(i) % uclar.size()], host, d, m, a));
        co_await gorevler.hepsini_bekle();
      }(adres_sayisi, h.adres, dur, merhaba, acik));
    });
    struct Durdur {
      std::atomic<bool>& d;
      ~Durdur() { d = true; }
    } durdur{dur};
    // Every one of the 128 has said its hello once and the host drops them in turn.
    const auto son = Saat::now() + 60s;
    while (merhaba.load() < 2 * 128 && Saat::now() < son) std::this_thread::sleep_for(10ms);
    ASSERT_GE(merhaba.load(), 2 * 128) << "the crowd never stood";
    std::string sureler;
    for (int i = 0; i < 5; ++i) {
      Saat::duration kabul{};
      EXPECT_TRUE(dogru_izleyici_girer(h, &kabul)) << "attempt " << i;
      sureler += fmt::format(" {:.2f}", std::chrono::duration<double>(kabul).count());
    }
    std::fprintf(stderr, "%d addresses, %d hellos, %d held at the end; admission times (s):%s\n",
                 adres_sayisi, merhaba.load(), acik.load(), sureler.c_str());
    dur = true;
    kalabalik.get();
  }
}

// What a crowd did: connections it tried, those through TLS, those turned away.
struct KalabalikSayaci {
  std::atomic<int> deneme{0}, baglanti{0}, ret{0};
};

// One of a crowd on its own address: connects, says its hello or nothing, holds the
// connection until the host drops it, and connects again at once, until `dur`.
asio::awaitable<void> kalabalik_uyesi(asio::ip::address kaynak, bool merhaba_der, tasima::Adres host,
                                      const std::atomic<bool>& dur, KalabalikSayaci& sayac) {
  auto uc = co_await istemci(kaynak);
  if (!uc) co_return;
  const mesaj::Kontrol m = mesaj::KontrolTurleri::Merhaba{123'456'789, "yabancı", {7}, "us", false, false};
  while (!dur.load()) {
    ++sayac.deneme;
    auto b = co_await sinirli_baglan(*uc, host);
    if (!b) {
      ++sayac.ret;
      co_await asenkron::uyu(20ms);
      continue;
    }
    ++sayac.baglanti;
    if (merhaba_der) {
      auto k = co_await b->cift_ac();
      if (k) (void)co_await mesaj::merhaba_yaz(*k, m, mesaj::protokol_surumu);
    }
    co_await sessiz_bekle(*b, dur);
  }
}

// Processor time a process has used so far (user and system), from /proc.
double islemci_saniyesi(pid_t pid) {
  std::ifstream f(fmt::format("/proc/{}/stat", pid));
  const std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis, from the state (the third) on.
  std::istringstream alanlar(s.substr(s.rfind(')') + 2));
  std::string alan;
  for (int i = 3; i < 14; ++i) alanlar >> alan;
  long kullanici = 0, sistem = 0;
  alanlar >> kullanici >> sistem;
  return static_cast<double>(kullanici + sistem) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The machine's load: runnable processes, the mean of the last minute.
std::string yuk() {
  std::ifstream f("/proc/loadavg");
  std::string s;
  f >> s;
  return s;
}

// A crowd from 200 addresses, each holding one connection (half silent, half stalled
// after their hello) and coming back at once when dropped, more than the room holds:
// the right viewer, 50 ms away (a 100 ms round trip), gets in every time. The admission
// times and the crowd's rate are printed for the record (machine load decides them; on a
// sanitizer build beside other tests single admissions took up to 13 s).
TEST(KimliksizEs, GenisKalabalikUzaktakiSahibiDisaridaTutamaz) {
  constexpr int adres_sayisi = 200;
  // The crowd on event loops of one thread each, a share of the addresses on every one.
  constexpr int dongu_sayisi = 4;
  Host h;
  ASSERT_NO_FATAL_FAILURE(h.baslat());
  // The same viewer through the same link before the crowd comes, for comparison.
  auto ac_hat = [&] { return destek::BozukHat::ac(h.adres, {.kayip = 0, .gecikme = 50ms, .oynama = {}}); };
  Saat::duration yalniz{};
  {
    auto hat = ac_hat();
    ASSERT_TRUE(hat) << hat.error().mesaj;
    EXPECT_TRUE(dogru_izleyici_girer(h, &yalniz, (*hat)->adres())) << "alone";
  }
  std::atomic<bool> dur{false};
  KalabalikSayaci sayac;
  std::vector<std::unique_ptr<asenkron::Calisma>> donguler;
  std::vector<std::future<void>> kalabalik;
  for (int d = 0; d < dongu_sayisi; ++d) {
    auto& c = *donguler.emplace_back(std::make_unique<asenkron::Calisma>(1));
    kalabalik.push_back(std::async(std::launch::async, [&c, d, &h, &dur, &sayac] {
      c.calistir([](int ilk, tasima::Adres host, const std::atomic<bool>& dr,
                    KalabalikSayaci& n) -> asio::awaitable<void> {
        const auto ex = co_await asio::this_coro::executor;
        asenkron::GorevGrubu gorevler(ex);
        for (int i = ilk; i < adres_sayisi; i += dongu_sayisi)
          gorevler.baslat(kalabalik_uyesi(uzak_yabanci(i), i % 2 == 1, host, dr, n));
        co_await gorevler.hepsini_bekle();
      }(d, h.adres, dur, sayac));
    }));
  }
  struct Durdur {
    std::atomic<bool>& d;
    ~Durdur() { d = true; }
  } durdur{dur};
  // Every address has connected about twice: the room is full and turning over.
  const auto son = Saat::now() + 60s;
  while (sayac.baglanti.load() < 2 * adres_sayisi && Saat::now() < son) std::this_thread::sleep_for(10ms);
  ASSERT_GE(sayac.baglanti.load(), 2 * adres_sayisi) << "the crowd never stood";
  const int deneme = sayac.deneme.load(), baglanti = sayac.baglanti.load(), ret = sayac.ret.load();
  const double host_islemci = islemci_saniyesi(h.p->pid()), kendi_islemci = islemci_saniyesi(::getpid());
  const auto bas = Saat::now();
  std::string sureler;
  for (int i = 0; i < 6; ++i) {
    auto hat = ac_hat();
    ASSERT_TRUE(hat) << hat.error().mesaj;
    Saat::duration kabul{};
    EXPECT_TRUE(dogru_izleyici_girer(h, &kabul, (*hat)->adres())) << "attempt " << i;
    sureler += fmt::format(" {:.2f}", std::chrono::duration<double>(kabul).count());
  }
  const double saniye = std::chrono::duration<double>(Saat::now() - bas).count();
  std::fprintf(stderr,
               "%d addresses; a second meanwhile: %.0f crowd connections through TLS, %.0f tried, %.0f turned away; "
               "processors busy: host %.2f, crowd and link %.2f (machine load %s on %u); admission times (s):%s "
               "(alone: %.2f)\n",
               adres_sayisi, (sayac.baglanti.load() - baglanti) / saniye, (sayac.deneme.load() - deneme) / saniye,
               (sayac.ret.load() - ret) / saniye, (islemci_saniyesi(h.p->pid()) - host_islemci) / saniye,
               (islemci_saniyesi(::getpid()) - kendi_islemci) / saniye, yuk().c_str(),
               std::thread::hardware_concurrency(), sureler.c_str(),
               std::chrono::duration<double>(yalniz).count());
  dur = true;
  for (auto& k : kalabalik) k.get();
}

// Three hundred silent connections from thirty addresses, then eight connections
// pushing streams, a frame and datagrams for ten seconds: the host's peak memory
// stays within `sinir` of what it held before, and the right viewer still gets in.
TEST(KimliksizEs, BellekSinirliKalir) {
  // The host holds at most 128 unproven connections at once, each with its QUIC and
  // TLS state (about 110 KiB in a release build, twice that under AddressSanitizer)
  // and at most 64 KiB of unread data.
  constexpr long sinir_kib = 40 * 1024;
  Host h;
  ASSERT_NO_FATAL_FAILURE(h.baslat());
  // A first session starts the host's lasting workers; what counts is what comes after.
  ASSERT_TRUE(dogru_izleyici_girer(h));
  std::this_thread::sleep_for(500ms);
  const auto once = bellek(h.p->pid());
  ASSERT_GT(once.rss, 0);

  asenkron::Calisma calisma(4);
  std::atomic<bool> dur{false};
  auto sessizler =
      std::async(std::launch::async, [&] { return calisma.calistir(sessiz_kalabalik(300, 30, h.adres, dur)); });
  std::this_thread::sleep_for(4s);
  const auto sessiz_tepe = bellek(h.p->pid());
  dur = true;
  const int sessiz = sessizler.get();

  dur = false;
  auto dolduranlar_ = std::async(std::launch::async, [&] { return calisma.calistir(dolduranlar(8, h.adres, dur)); });
  std::this_thread::sleep_for(10s);
  const auto sonra = bellek(h.p->pid());
  dur = true;
  const int dolduran_sayisi = dolduranlar_.get();

  std::fprintf(stderr,
               "host memory: before %ld KiB; 300 silent (%d through TLS): rss %ld, peak %ld KiB; "
               "8 pushing (%d connections through TLS): rss %ld, peak %ld KiB\n",
               once.rss, sessiz, sessiz_tepe.rss, sessiz_tepe.tepe, dolduran_sayisi, sonra.rss, sonra.tepe);
  EXPECT_GT(sessiz, 0);
  EXPECT_GT(dolduran_sayisi, 0);
  EXPECT_LE(sonra.tepe - once.rss, sinir_kib) << "peak " << sonra.tepe << " KiB from " << once.rss << " KiB";
  EXPECT_TRUE(dogru_izleyici_girer(h));
}

}  // namespace
