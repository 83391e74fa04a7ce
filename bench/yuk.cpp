// A busy host under a crowd: the real `pelovard host --sentetik --sinama` (its own
// process and HOME, no rendezvous server) in session with a viewer built on the
// viewer-session library that takes every picture of the moving synthetic screen.
// While the session runs, 1,000 handshakes with wrong passwords and 50 viewers with the
// right one knock at once, each from a socket of its own on its own loopback address
// (127.10.x.y, so 1,050 sources). Then the session ends and 1,000 wrong passwords come
// again at the idle host, 50 at a time, until the lock has long engaged, and the right
// password last.
//
// Printed: how many handshakes got an answer and which (each must get one), their answer
// time p50/p95/max, where the lock engaged (the fifth wrong password locks; meanwhile
// whoever comes during another handshake gets the busy answer), the session's pictures
// per second before, during and after the crowd (min and mean over 1 s buckets), and the
// host process's memory (VmRSS and RssAnon from /proc/<pid>/status), threads and
// processor time per phase, plus the machine load. The host is a separate process; its
// figures come from /proc/<pid>/status and /proc/<pid>/stat.
//
//   scripts/bench.sh yuk
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/izleyici.hpp"
#include "cekirdek/kimlik.hpp"
#include "makine.hpp"
#include "sessiz_surec.hpp"


namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using Kronometre = std::chrono::steady_clock;
using sessiz_surec::bos_port;
using sessiz_surec::islemci_us;

constexpr std::size_t yanlis_sayisi = 1000;
constexpr std::size_t kapidaki_sayisi = 50;

std::string oku(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One look at the host process.
struct Ornek {
  Kronometre::time_point an;
  std::uint64_t kare = 0;
  long rss_kb = -1, anon_kb = -1, is_parcacigi = -1;
  std::int64_t islemci = -1;
};

Ornek bak(pid_t pid, std::uint64_t kare) {
  Ornek o{Kronometre::now(), kare};
  std::istringstream r(oku(fmt::format("/proc/{}/status", pid)));
  for (std::string s; std::getline(r, s);) {
    const auto deger = [&] { return std::atol(s.c_str() + s.find(':') + 1); };
    if (s.starts_with("VmRSS:")) o.rss_kb = deger();
    if (s.starts_with("RssAnon:")) o.anon_kb = deger();
    if (s.starts_with("Threads:")) o.is_parcacigi = deger();
  }
  o.islemci = islemci_us(pid);
  return o;
}

// How a handshake ended.
enum class Cevap { mesgul, yanlis, kilit, kabul, diger, yok };
constexpr const char* cevap_adi[] = {"busy", "wrong password", "locked", "admitted", "other", "no answer"};

Cevap siniflandir(const Sonuc<void>& r) {
  if (r) return Cevap::kabul;
  if (r.error().son == cekirdek::OturumSonu::Mesgul) return Cevap::mesgul;
  if (r.error().son == cekirdek::OturumSonu::SifreYanlis) return Cevap::yanlis;
  // A lock is the host's refusal whose text counts the minutes left.
  if (r.error().mesaj.starts_with("Çok fazla hatalı deneme; ")) return Cevap::kilit;
  return Cevap::diger;
}

struct Sonuclar {
  struct Kayit {
    Cevap cevap = Cevap::yok;
    double sure_ms = 0;
    Kronometre::time_point bitis;
    std::string metin;
  };
  std::mutex m;
  std::vector<Kayit> kayitlar;
  std::atomic<std::size_t> biten{0};
};

// One viewer's handshake from its own socket on `kaynak`, recorded at slot `i`.
asio::awaitable<void> kapiyi_cal(tasima::Adres host, std::string sifre, asio::ip::address_v4 kaynak,
                                 std::shared_ptr<Sonuclar> s, std::size_t i) {
  const auto bas = Kronometre::now();
  auto sonuc = co_await [&]() -> asio::awaitable<Sonuc<void>> {
    asio::ip::udp::socket soket(co_await asio::this_coro::executor);
    boost::system::error_code e;
    soket.open(asio::ip::udp::v4(), e);
    if (!e) soket.bind(asio::ip::udp::endpoint(kaynak, 0), e);
    if (e) co_return hata("soket: {}", e.message());
    auto uc = co_await tasima::soketten_uc(std::move(soket), false);
    if (!uc) co_return hata(uc.error());
    auto [gg, ga] = asenkron::kanal<GoruntuOlayi>(2);
    auto [ig, ia] = asenkron::kanal<mesaj::Girdi>(1);
    auto [tg, ta] = asenkron::tek<KarsiTaraf>();
    BaglanSecenek sec;
    sec.uc = std::move(*uc);
    BaglanGirdileri g{std::move(sifre),
                      "kapidaki",
                      "bilinmiyor",
                      host,
                      std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni()),
                      std::move(sec),
                      std::move(gg),
                      std::move(ia),
                      std::move(tg)};
    // An admitted one (never expected) ends at once: nobody takes its pictures.
    ga.kapat();
    co_return co_await detay::baglan_calistir(std::move(g), detay::Deneme{});
  }();
  Sonuclar::Kayit k{siniflandir(sonuc), std::chrono::duration<double, std::milli>(Kronometre::now() - bas).count(),
                    Kronometre::now(), sonuc ? std::string() : sonuc.error().mesaj};
  std::lock_guard l(s->m);
  s->kayitlar[i] = std::move(k);
  ++s->biten;
}

asio::ip::address_v4 kaynak_adresi(std::size_t i) {
  return asio::ip::address_v4((127u << 24) | (10u << 16) | static_cast<std::uint32_t>((i / 250) << 8) |
                              static_cast<std::uint32_t>(1 + i % 250));
}

// Starts `n` handshakes at once, the k-th with password `sifre(k)` from source
// `kaynak + k`, recorded at slot `yuva + k`.
void baslat_hepsi(asenkron::Calisma& c, const tasima::Adres& host, std::size_t kaynak, std::size_t yuva, std::size_t n,
                  const std::function<std::string(std::size_t)>& sifre, const std::shared_ptr<Sonuclar>& s) {
  for (std::size_t k = 0; k < n; ++k) {
    asio::co_spawn(c.yurutucu(), kapiyi_cal(host, sifre(k), kaynak_adresi(kaynak + k), s, yuva + k), asio::detached);
  }
}

bool bekle_hepsi(const Sonuclar& s, std::size_t n, std::chrono::seconds sure) {
  const auto son = Kronometre::now() + sure;
  while (s.biten.load() < n && Kronometre::now() < son) std::this_thread::sleep_for(10ms);
  return s.biten.load() >= n;
}

double yuzdelik(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void cevaplari_yaz(const std::string& baslik, const std::vector<Sonuclar::Kayit>& v) {
  std::map<Cevap, std::size_t> say;
  std::vector<double> sure;
  std::map<std::string, std::size_t> diger;
  for (const auto& k : v) {
    ++say[k.cevap];
    if (k.cevap != Cevap::yok) sure.push_back(k.sure_ms);
    if (k.cevap == Cevap::diger) ++diger[k.metin];
  }
  const auto cevapli = v.size() - (say.contains(Cevap::yok) ? say.at(Cevap::yok) : 0);
  fmt::print("{:<44} {:>5}/{:<5} answered", baslik, cevapli, v.size());
  for (const auto& [c, n] : say) {
    if (n > 0) fmt::print("; {} {}", cevap_adi[static_cast<int>(c)], n);
  }
  fmt::print("; answer time p50/p95/max {:.0f}/{:.0f}/{:.0f} ms\n", yuzdelik(sure, 0.5), yuzdelik(sure, 0.95),
             sure.empty() ? 0.0 : *std::max_element(sure.begin(), sure.end()));
  for (const auto& [m, n] : diger) fmt::print("    other answer ×{}: {}\n", n, m);
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  fmt::print("machine load (/proc/loadavg) at start: {}; {} processors\n", bench::yuk_ortalamasi(),
             std::thread::hardware_concurrency());

  char sablon[] = "/tmp/pv-bench-yuk-XXXXXX";
  if (!mkdtemp(sablon)) {
    fmt::print(stderr, "no temporary folder\n");
    return 1;
  }
  const fs::path ev = sablon;
  const auto gunluk = ev / "host.log";
  const std::uint16_t port = bos_port();
  const pid_t host = sessiz_surec::baslat({"env",
                                           "-u",
                                           "XDG_DATA_HOME",
                                           "-u",
                                           "XDG_CONFIG_HOME",
                                           "-u",
                                           "DBUS_SESSION_BUS_ADDRESS",
                                           "-u",
                                           "PELOVARD_SUNUCU",
                                           "-u",
                                           "DISPLAY",
                                           "HOME=" + ev.string(),
                                           "PELOVARD_YEREL_YOK=1",
                                           PV_PELOVARD,
                                           "host",
                                           "--sentetik",
                                           "--sinama",
                                           "--sunucu-yok",
                                           "--port",
                                           std::to_string(port)},
                                          gunluk);
  const auto bitir = [&](int kod) {
    if (host > 0) {
      kill(host, SIGTERM);
      for (int i = 0; i < 50 && waitpid(host, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
      if (waitpid(host, nullptr, WNOHANG) == 0) {
        kill(host, SIGKILL);
        waitpid(host, nullptr, 0);
      }
    }
    std::error_code e;
    fs::remove_all(ev, e);
    return kod;
  };
  std::string sifre;
  for (const auto bas = Kronometre::now();;) {
    const auto g = oku(gunluk);
    if (g.find("Bağlantı bekleniyor…") != std::string::npos) {
      constexpr std::string_view etiket = "  Şifre  : ";
      const auto i = g.find(etiket);
      if (i != std::string::npos) sifre = g.substr(i + etiket.size(), g.find('\n', i) - i - etiket.size());
      break;
    }
    if (host < 0 || waitpid(host, nullptr, WNOHANG) != 0 || Kronometre::now() > bas + 20s) {
      fmt::print(stderr, "host did not start: {}\n", g);
      return bitir(1);
    }
    std::this_thread::sleep_for(50ms);
  }
  if (sifre.empty()) {
    fmt::print(stderr, "no password in the host's banner\n");
    return bitir(1);
  }
  const tasima::Adres adres(asio::ip::make_address("127.0.0.1"), port);

  // The session in progress, on a runtime of its own, its pictures counted as they come.
  std::atomic<std::uint64_t> kare{0};
  std::atomic<bool> oturum_bitti{false};
  asenkron::Calisma oturum_c(2);
  auto [gg, ga] = asenkron::kanal<GoruntuOlayi>(2);
  auto [ig, ia] = asenkron::kanal<mesaj::Girdi>(16);
  auto [tg, ta] = asenkron::tek<KarsiTaraf>();
  auto gorev = asenkron::baslat(
      oturum_c.yurutucu(),
      detay::baglan_calistir(BaglanGirdileri{.sifre = sifre,
                                             .ad = "oturum",
                                             .duzen = "bilinmiyor",
                                             .adres = adres,
                                             .kimlik = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni()),
                                             .secenek = {},
                                             .goruntu = std::move(gg),
                                             .girdi = std::move(ia),
                                             .karsi = std::move(tg)},
                             detay::Deneme{}));
  std::thread alici([&, ga = std::move(ga)]() mutable {
    while (!oturum_bitti) {
      auto r = ga.dene_al();
      if (r) {
        ++kare;
      } else if (r.error() == asenkron::AlHatasi::Kapali) {
        return;
      } else {
        std::this_thread::sleep_for(200us);
      }
    }
  });

  // The host looked at every 250 ms from here on.
  std::mutex om;
  std::vector<Ornek> ornekler;
  std::atomic<bool> bakici_dur{false};
  std::thread bakici([&] {
    while (!bakici_dur) {
      auto o = bak(host, kare.load());
      {
        std::lock_guard l(om);
        ornekler.push_back(o);
      }
      std::this_thread::sleep_for(250ms);
    }
  });
  const auto an = [] { return Kronometre::now(); };

  struct Evre {
    std::string ad;
    Kronometre::time_point bas, son;
  };
  std::vector<Evre> evreler;
  const auto evre = [&](std::string ad, auto&& f) {
    const auto b = an();
    f();
    evreler.push_back({std::move(ad), b, an()});
  };

  for (const auto bas = an(); kare.load() == 0; std::this_thread::sleep_for(10ms)) {
    if (an() > bas + 20s) {
      fmt::print(stderr, "no picture within 20 s: {}\n", oku(gunluk));
      oturum_bitti = true;
      bakici_dur = true;
      alici.join();
      bakici.join();
      oturum_c.durdur();
      return bitir(1);
    }
  }
  std::this_thread::sleep_for(2s);  // settles after the first (full) picture

  asenkron::Calisma kapi_c(4);
  // The crowd comes three times (PV_BENCH_YUK_TUR): memory that grows with every round is kept per
  // handshake; memory that rises once and stays is the allocator's.
  const char* tur_e = std::getenv("PV_BENCH_YUK_TUR");
  const std::size_t turlar = tur_e ? static_cast<std::size_t>(std::max(1, std::atoi(tur_e))) : 3;
  std::vector<std::shared_ptr<Sonuclar>> mesgulde;
  evre("session, before the crowd", [] { std::this_thread::sleep_for(5s); });
  for (std::size_t tur = 0; tur < turlar; ++tur) {
    auto s = mesgulde.emplace_back(std::make_shared<Sonuclar>());
    s->kayitlar.resize(yanlis_sayisi + kapidaki_sayisi);
    const std::size_t kaynak = tur * (yanlis_sayisi + kapidaki_sayisi);
    evre(fmt::format("session, during crowd {}", tur + 1), [&] {
      // The 50 first, all at once, then the wrong passwords in waves of 100 (each busy
      // answer holds its connection for about 500 ms).
      baslat_hepsi(
          kapi_c, adres, kaynak, 0, kapidaki_sayisi, [&](std::size_t) { return sifre; }, s);
      for (std::size_t ilk = 0; ilk < yanlis_sayisi; ilk += 100) {
        baslat_hepsi(
            kapi_c, adres, kaynak + kapidaki_sayisi + ilk, kapidaki_sayisi + ilk, 100,
            [](std::size_t k) { return fmt::format("yanlis-{}", k); }, s);
        bekle_hepsi(*s, ilk + 50, 60s);
      }
      bekle_hepsi(*s, s->kayitlar.size(), 60s);
    });
    evre(fmt::format("session, after crowd {}", tur + 1), [] { std::this_thread::sleep_for(3s); });
  }

  // The session ends well (the window closes), then the idle host meets the wrong passwords.
  oturum_bitti = true;
  alici.join();
  const auto oturum_sonu = oturum_c.calistir(gorev.bekle());
  oturum_c.durdur();
  std::this_thread::sleep_for(1s);
  auto bosta = std::make_shared<Sonuclar>();
  bosta->kayitlar.resize(yanlis_sayisi + 1);
  const auto kilit_bas = an();
  evre("idle host, wrong passwords", [&] {
    for (std::size_t ilk = 0; ilk < yanlis_sayisi; ilk += 50) {
      baslat_hepsi(
          kapi_c, adres, 60000 + ilk, ilk, 50, [](std::size_t k) { return fmt::format("yanlis-{}", k); }, bosta);
      bekle_hepsi(*bosta, ilk + 50, 60s);
    }
  });
  evre("idle host, right password last", [&] {
    baslat_hepsi(
        kapi_c, adres, 60000 + yanlis_sayisi, yanlis_sayisi, 1, [&](std::size_t) { return sifre; }, bosta);
    bekle_hepsi(*bosta, yanlis_sayisi + 1, 60s);
  });
  evre("idle host, after", [] { std::this_thread::sleep_for(3s); });
  kapi_c.durdur();
  bakici_dur = true;
  bakici.join();

  fmt::print(
      "`pelovard host --sentetik` (1280×720 moving synthetic screen) as a separate process; "
      "one viewer in session; host figures from /proc/{}/status and /stat\n\n",
      host);
  for (std::size_t tur = 0; tur < mesgulde.size(); ++tur) {
    cevaplari_yaz(fmt::format("in session, crowd {}: 50 right + 1,000 wrong", tur + 1), mesgulde[tur]->kayitlar);
  }
  {
    std::vector<Sonuclar::Kayit> yanlislar(bosta->kayitlar.begin(), bosta->kayitlar.end() - 1);
    cevaplari_yaz("idle: 1,000 wrong passwords, 50 at a time", yanlislar);
    // In the order the answers came: the wrong-password answers before the first lock.
    std::vector<const Sonuclar::Kayit*> sira;
    for (const auto& k : yanlislar) sira.push_back(&k);
    std::sort(sira.begin(), sira.end(), [](auto* a, auto* b) { return a->bitis < b->bitis; });
    std::size_t yanlis = 0, kac = 0;
    std::optional<double> kilit_ms;
    std::string kilit_metni;
    for (const auto* k : sira) {
      ++kac;
      if (k->cevap == Cevap::yanlis) ++yanlis;
      if (k->cevap == Cevap::kilit) {
        kilit_ms = std::chrono::duration<double, std::milli>(k->bitis - kilit_bas).count();
        kilit_metni = k->metin;
        break;
      }
    }
    std::size_t yanlis_toplam = 0, kilit_toplam = 0;
    for (const auto& k : yanlislar) {
      yanlis_toplam += k.cevap == Cevap::yanlis;
      kilit_toplam += k.cevap == Cevap::kilit;
    }
    if (kilit_ms) {
      fmt::print(
          "lock: first lock answer {:.0f} ms after the first attempt, as answer #{} in arrival order, after {} "
          "\"Şifre yanlış\" ({} in all; the fifth wrong password locks); {} lock answers in all\n"
          "      text: \"{}\"\n",
          *kilit_ms, kac, yanlis, yanlis_toplam, kilit_toplam, kilit_metni);
    } else {
      fmt::print("lock: never engaged ({} \"Şifre yanlış\")\n", yanlis_toplam);
    }
    const auto& son = bosta->kayitlar.back();
    fmt::print("right password after them: {} (\"{}\")\n", cevap_adi[static_cast<int>(son.cevap)], son.metin);
  }
  fmt::print("the session in progress ended {}\n\n", oturum_sonu && *oturum_sonu
                                                         ? std::string("well")
                                                         : "with: " + (oturum_sonu ? oturum_sonu->error().mesaj : "?"));

  fmt::print("{:<34} {:>6} {:>14} {:>14} {:>14} {:>8} {:>8}\n", "phase", "s", "pics/s min/avg", "VmRSS MB min/max",
             "RssAnon MB", "threads", "host %");
  std::lock_guard l(om);
  // For the summary: mean pictures/s before and during the crowds, VmRSS at the end of
  // the first and of the last "after" phase.
  double once_ort = 0, sirasinda_az = 1e9;
  long once_rss = 0;
  std::optional<long> ilk_sonra, son_sonra;
  for (const auto& e : evreler) {
    std::vector<Ornek> v;
    for (const auto& o : ornekler) {
      if (o.an >= e.bas && o.an <= e.son) v.push_back(o);
    }
    if (v.size() < 2) continue;
    const double sn = std::chrono::duration<double>(v.back().an - v.front().an).count();
    const double ort = static_cast<double>(v.back().kare - v.front().kare) / sn;
    // Pictures in each whole second of the phase.
    double en_az = 1e9;
    for (std::size_t i = 0, j = 0; i < v.size(); ++i) {
      while (j < v.size() && v[j].an - v[i].an < 1s) ++j;
      if (j == v.size()) break;
      en_az = std::min(
          en_az, static_cast<double>(v[j].kare - v[i].kare) / std::chrono::duration<double>(v[j].an - v[i].an).count());
    }
    long rss_az = v[0].rss_kb, rss_cok = v[0].rss_kb, anon_az = v[0].anon_kb, anon_cok = v[0].anon_kb, th = 0;
    for (const auto& o : v) {
      rss_az = std::min(rss_az, o.rss_kb);
      rss_cok = std::max(rss_cok, o.rss_kb);
      anon_az = std::min(anon_az, o.anon_kb);
      anon_cok = std::max(anon_cok, o.anon_kb);
      th = std::max(th, o.is_parcacigi);
    }
    const double yuzde = static_cast<double>(v.back().islemci - v.front().islemci) / 1e4 / sn;
    const bool oturumda = e.ad.starts_with("session");
    if (e.ad.ends_with("before the crowd")) {
      once_ort = ort;
      once_rss = v.back().rss_kb;
    }
    if (e.ad.find("during crowd") != std::string::npos) sirasinda_az = std::min(sirasinda_az, ort);
    if (e.ad.find("after crowd") != std::string::npos) {
      if (!ilk_sonra) ilk_sonra = v.back().rss_kb;
      son_sonra = v.back().rss_kb;
    }
    fmt::print("{:<34} {:>6.1f} {:>14} {:>6.1f}/{:<7.1f} {:>6.1f}/{:<7.1f} {:>8} {:>8.1f}\n", e.ad, sn,
               oturumda ? fmt::format("{:.1f}/{:.1f}", en_az > 1e8 ? ort : en_az, ort) : std::string("-"),
               rss_az / 1024.0, rss_cok / 1024.0, anon_az / 1024.0, anon_cok / 1024.0, th, yuzde);
  }
  if (ilk_sonra && son_sonra) {
    fmt::print(
        "\nsession: {:.1f} pictures/s before the crowds, {:.1f} at the lowest crowd mean ({:.0f} %); host VmRSS "
        "{:.1f} MB before, {:.1f} MB after the first crowd, {:.1f} MB after the last "
        "(MALLOC_ARENA_MAX=1 in the environment reaches the host and shows the allocator's share)\n",
        once_ort, sirasinda_az, once_ort > 0 ? 100 * sirasinda_az / once_ort : 0.0, once_rss / 1024.0,
        *ilk_sonra / 1024.0, *son_sonra / 1024.0);
  }
  fmt::print("\nmachine load (/proc/loadavg) at end: {} (shared machine: other work runs alongside)\n",
             bench::yuk_ortalamasi());
  return bitir(0);
}
