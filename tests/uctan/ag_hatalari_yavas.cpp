// Whole sessions between a `pelovard host` process and the probe `pelovard sina` over a
// faulty user-space link: loss, delay, reordering, a small path, a black hole longer
// than the idle time-out, the host killed and started again, the viewer killed. Each
// row either keeps the session and the probe's last picture is a picture of the host's
// synthetic screen, or the host ends the session with "Bağlantı bitti" in the time the
// idle time-out allows; afterwards the host takes the next viewer and holds no more
// threads or open descriptors than before the faulty session. Beside the table: a host
// in session under a crowd of viewers knocking at once, and wrong passwords that lock it.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "destek/arka_surec.hpp"
#include "destek/bozuk_hat.hpp"
#include "destek/oturum_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/sentetik_ppm.hpp"
#include "destek/surec.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace asio = boost::asio;
using Saat = std::chrono::steady_clock;

// What happens to the session once the probe is connected.
enum class Olay { yok, kara_delik, host_olur, izleyici_olur };

struct Satir {
  const char* ad;
  destek::HatAyari hat;
  Olay olay = Olay::yok;
};

// The row's name in failure messages in place of its bytes.
void PrintTo(const Satir& s, std::ostream* o) {
  *o << s.ad;
}

// A viewer of a crowd from a loopback address of its own (127.0.x.y): the host gives each
// address only a small share of its room for unproven peers, as it would to separate
// computers, so a crowd from one address would be a different case.
std::unique_ptr<destek::Izleyici> kalabaliktan(const cekirdek::tasima::Adres& adres, std::string sifre, int sira) {
  const auto yerel = asio::ip::make_address_v4(fmt::format("127.0.{}.{}", 10 + sira / 200, 1 + sira % 200));
  return std::make_unique<destek::Izleyici>(
      adres, std::move(sifre), cekirdek::oturum::BaglanSecenek{}, nullptr,
      [yerel](cekirdek::oturum::BaglanGirdileri& g) -> asio::awaitable<cekirdek::Sonuc<void>> {
        asio::ip::udp::socket s(co_await asio::this_coro::executor, asio::ip::udp::endpoint(yerel, 0));
        auto uc = co_await cekirdek::tasima::soketten_uc(std::move(s), false);
        if (!uc) co_return cekirdek::hata(uc.error());
        g.secenek.uc = std::move(*uc);
        co_return cekirdek::Sonuc<void>{};
      });
}

destek::HatAyari hat_ayari(double kayip, std::chrono::milliseconds gecikme, std::chrono::milliseconds oynama,
                           std::size_t yol_siniri = 0) {
  destek::HatAyari a;
  a.kayip = kayip;
  a.gecikme = gecikme;
  a.oynama = oynama;
  a.yol_siniri = yol_siniri;
  a.tohum = 7;
  return a;
}

// A 1280-byte IPv4 path leaves 1280 − 20 − 8 bytes for the datagram.
constexpr std::size_t yol_1280 = 1280 - 20 - 8;
// The transport's idle time-out.
constexpr auto bosta = 15s;

std::string oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Threads and open descriptors of a process.
struct Kaynaklar {
  std::size_t is_parcacigi = 0, tanimlayici = 0;
  bool operator==(const Kaynaklar&) const = default;
};
Kaynaklar say(pid_t pid) {
  Kaynaklar k;
  std::error_code e;
  for (auto it = fs::directory_iterator(fmt::format("/proc/{}/task", pid), e); !e && it != fs::directory_iterator();
       it.increment(e)) {
    ++k.is_parcacigi;
  }
  for (auto it = fs::directory_iterator(fmt::format("/proc/{}/fd", pid), e); !e && it != fs::directory_iterator();
       it.increment(e)) {
    ++k.tanimlayici;
  }
  return k;
}
std::ostream& operator<<(std::ostream& o, const Kaynaklar& k) {
  return o << k.is_parcacigi << " threads, " << k.tanimlayici << " descriptors";
}

using Bilgisayar = destek::PelovardEvi;

// A terminal host on the synthetic screen; started again on the same port and HOME.
struct Host {
  Bilgisayar b;
  std::unique_ptr<destek::ArkaSurec> p;
  std::string sifre;
  std::uint16_t port = 0;
  int yenileme = 0;

  void baslat() {
    p = std::make_unique<destek::ArkaSurec>(b.komut(
        {"host", "--sentetik", "--sinama", "--sunucu-yok", "--port", std::to_string(port)}, {"PELOVARD_YEREL_YOK=1"}));
    const auto a = destek::afis_oku(*p);
    ASSERT_TRUE(a) << "host banner ended early";
    sifre = a->sifre;
    port = a->port;
    ASSERT_FALSE(sifre.empty());
    ASSERT_NE(port, 0);
  }
  // The next line that is not a renewed password (a session's end renews it).
  std::optional<std::string> satir(std::chrono::milliseconds sure) {
    const auto son = Saat::now() + sure;
    for (;;) {
      const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now());
      if (kalan.count() <= 0) return std::nullopt;
      auto s = p->satir(kalan);
      if (!s || !s->starts_with("Yeni şifre: ")) return s;
      sifre = s->substr(std::string_view("Yeni şifre: ").size());
      ++yenileme;
    }
  }
  // A session that ended well renews the password, maybe just after its end line.
  void yenileme_bekle(int onceki, std::chrono::milliseconds sure) {
    const auto son = Saat::now() + sure;
    while (yenileme == onceki && Saat::now() < son) {
      auto s = p->satir(std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()));
      if (s && s->starts_with("Yeni şifre: ")) {
        sifre = s->substr(std::string_view("Yeni şifre: ").size());
        ++yenileme;
      }
    }
  }
  // Waits for a line starting with `bas`; false when another line or nothing comes first.
  ::testing::AssertionResult bekle(std::string_view bas, std::chrono::milliseconds sure) {
    auto s = satir(sure);
    if (!s) return ::testing::AssertionFailure() << "no host line \"" << bas << "\" in " << sure.count() << " ms";
    if (!s->starts_with(bas))
      return ::testing::AssertionFailure() << "host line \"" << *s << "\", not \"" << bas << "\"";
    return ::testing::AssertionSuccess();
  }
  void oldur() {
    ::kill(p->pid(), SIGKILL);
    p->durdur();
  }
};

// The probe with the "yok" script (connect, 2.5 s, save the last picture, end).
std::vector<std::string> sina_komutu(const Bilgisayar& v, const std::string& adres, const std::string& sifre,
                                     const fs::path& ppm) {
  return v.komut({"sina", adres, "--sifre", sifre, "--betik", "yok", "--cikti", ppm.string(), "--sunucu-yok"},
                 {"PELOVARD_YEREL_YOK=1"});
}

// A viewer straight to the host, without faults: it sees the host's screen and the host
// sees it come and go (and renews the password).
void temiz_oturum(Host& h) {
  Bilgisayar v;
  const auto ppm = v.dizin / "temiz.ppm";
  const int yenileme = h.yenileme;
  const auto r = destek::calistir(sina_komutu(v, fmt::format("127.0.0.1:{}", h.port), h.sifre, ppm));
  ASSERT_EQ(r.durum, 0) << r.hata << r.cikti;
  const auto icerik = oku(ppm);
  const auto beklenen = destek::sentetik_ppm(icerik);
  EXPECT_TRUE(beklenen && icerik == *beklenen) << "the viewer's picture is not the host's screen";
  EXPECT_TRUE(h.bekle("Bağlandı: ", 5s));
  EXPECT_TRUE(h.bekle("Bağlantı bitti", 10s));
  h.yenileme_bekle(yenileme, 3s);
}

// Threads and descriptors of the host once those of the last session are gone.
Kaynaklar durulmus(const Host& h, const Kaynaklar& beklenen) {
  auto k = say(h.p->pid());
  for (int i = 0; i < 50 && k != beklenen; ++i) {
    std::this_thread::sleep_for(100ms);
    k = say(h.p->pid());
  }
  return k;
}

class AgHatalari : public ::testing::TestWithParam<Satir> {};

TEST_P(AgHatalari, OturumSurerYaDaBelliSuredeBiterSonrakiIzleyiciGirer) {
  const Satir& satir = GetParam();
  Host h;
  ASSERT_NO_FATAL_FAILURE(h.baslat());
  // The first session starts the host's lasting workers; what counts is what comes after.
  ASSERT_NO_FATAL_FAILURE(temiz_oturum(h));
  auto once = say(h.p->pid());
  const int yenileme = h.yenileme;

  const asio::ip::udp::endpoint host_ucu(asio::ip::make_address("127.0.0.1"), h.port);
  auto yol = destek::BozukHat::ac(host_ucu, satir.hat);
  ASSERT_TRUE(yol) << yol.error().mesaj;
  Bilgisayar v;
  const auto ppm = v.dizin / "hat.ppm";
  destek::ArkaSurec sina(sina_komutu(v, fmt::format("127.0.0.1:{}", (*yol)->adres().port()), h.sifre, ppm));

  auto s = sina.satir(30s);
  ASSERT_TRUE(s && s->starts_with("Bağlandı: ")) << s.value_or("(no line)");
  ASSERT_TRUE(h.bekle("Bağlandı: ", 10s));
  // Pictures flow for a while before the fault.
  std::this_thread::sleep_for(1500ms);
  const auto olay_ani = Saat::now();

  switch (satir.olay) {
    case Olay::yok:
      break;
    case Olay::kara_delik:
      (*yol)->kes(false, 20s);
      (*yol)->kes(true, 20s);
      break;
    case Olay::host_olur:
      h.oldur();
      break;
    case Olay::izleyici_olur:
      ::kill(sina.pid(), SIGKILL);
      break;
  }

  // The probe ends by itself (its script is short) and, unless it was killed, saves a
  // picture of the host's screen.
  std::vector<std::string> sina_satirlari;
  while (auto l = sina.satir(20s)) sina_satirlari.push_back(*l);
  const int durum = sina.durdur();
  if (satir.olay != Olay::izleyici_olur) {
    EXPECT_EQ(durum, 0);
    ASSERT_FALSE(sina_satirlari.empty());
    EXPECT_TRUE(sina_satirlari.back().starts_with("Son kare kaydedildi: ")) << sina_satirlari.back();
    // Over a slow link (a round trip of 300 ms and more) the probe's fixed 2.5 s can end
    // before the picture has caught up with the moving screen, so there the exact match is
    // left to the clean session that follows.
    if (satir.hat.gecikme < 100ms) {
      const auto icerik = oku(ppm);
      const auto beklenen = destek::sentetik_ppm(icerik);
      EXPECT_TRUE(beklenen && icerik == *beklenen) << "the viewer's last picture is not the host's screen";
    }
  }

  // The host: the session ends at once when the viewer says so, else through the idle
  // time-out; a killed host is started again on its port.
  switch (satir.olay) {
    case Olay::yok:
      EXPECT_TRUE(h.bekle("Bağlantı bitti", 10s));
      h.yenileme_bekle(yenileme, 3s);
      break;
    case Olay::kara_delik:
    case Olay::izleyici_olur: {
      EXPECT_TRUE(h.bekle("Bağlantı bitti", bosta + 10s));
      const auto gecen = Saat::now() - olay_ani;
      EXPECT_GE(gecen, bosta - 3s) << "the session ended before the idle time-out";
      EXPECT_LE(gecen, bosta + 6s);
      break;
    }
    case Olay::host_olur:
      ASSERT_NO_FATAL_FAILURE(h.baslat());
      ASSERT_NO_FATAL_FAILURE(temiz_oturum(h));
      once = say(h.p->pid());
      break;
  }
  std::fprintf(stderr, "hat ileri: %s\nhat geri: %s\n", (*yol)->ileri().metin().c_str(),
               (*yol)->geri().metin().c_str());
  // The fault took place.
  const auto top = [&](auto alan) { return ((*yol)->ileri().*alan).load() + ((*yol)->geri().*alan).load(); };
  if (satir.hat.kayip > 0) {
    EXPECT_GT(top(&destek::YonSayaci::kaybedilen), 0u);
  }
  if (satir.hat.yol_siniri > 0) {
    EXPECT_GT(top(&destek::YonSayaci::buyuk), 0u);
  }
  if (satir.hat.oynama > satir.hat.gecikme / 4) {
    EXPECT_GT(top(&destek::YonSayaci::gecilen), 0u);
  }
  yol->reset();

  // The next viewer, and nothing of the sessions stays behind in the host.
  ASSERT_NO_FATAL_FAILURE(temiz_oturum(h));
  EXPECT_EQ(durulmus(h, once), once);
}

// Fifty viewers knock at once while a session is in progress: each gets the busy answer
// and the session keeps receiving pictures.
TEST(AgYuku, MesgulHostaEllisiBirdenGelir) {
  Host h;
  ASSERT_NO_FATAL_FAILURE(h.baslat());
  const cekirdek::tasima::Adres adres(asio::ip::make_address("127.0.0.1"), h.port);
  destek::Izleyici ilk(adres, h.sifre);
  ASSERT_TRUE(ilk.bekle([](const auto&) { return true; }, 20s)) << "no picture";
  ASSERT_TRUE(h.bekle("Bağlandı: ", 5s));

  std::vector<std::unique_ptr<destek::Izleyici>> kapidakiler;
  for (int i = 0; i < 50; ++i) kapidakiler.push_back(kalabaliktan(adres, h.sifre, i));
  int mesgul = 0;
  for (auto& k : kapidakiler) {
    const auto r = k->sonuc();
    if (!r && r.error().mesaj.find("Bu bilgisayara şu an başka biri bağlı") != std::string::npos) {
      ++mesgul;
    } else {
      ADD_FAILURE() << (r ? std::string("connected") : r.error().mesaj);
    }
  }
  EXPECT_EQ(mesgul, 50);
  kapidakiler.clear();

  // The session in progress still gets the moving screen.
  int kare = 0;
  EXPECT_TRUE(ilk.bekle([&](const auto&) { return ++kare >= 3; }, 10s)) << kare << " pictures after the knocks";
  ilk.goruntu.reset();
  EXPECT_TRUE(ilk.sonuc());
  EXPECT_TRUE(h.bekle("Bağlantı bitti", 10s));
}

// Wrong passwords from many sources (each viewer its own socket and device key): five get
// the wrong-password answer, then the host is locked for ten minutes to everyone, a crowd
// at once and the right password alike.
TEST(AgYuku, YanlisSifrelerKilidiDevreyeSokar) {
  Host h;
  ASSERT_NO_FATAL_FAILURE(h.baslat());
  const cekirdek::tasima::Adres adres(asio::ip::make_address("127.0.0.1"), h.port);
  const auto hata_metni = [](destek::Izleyici& v) {
    const auto r = v.sonuc();
    return r ? std::string("connected") : r.error().mesaj;
  };
  for (int i = 0; i < 5; ++i) {
    destek::Izleyici v(adres, "yanlis" + std::to_string(i));
    const auto m = hata_metni(v);
    EXPECT_NE(m.find("ifre yanlış"), std::string::npos) << i << ": " << m;
  }
  // The host's user reads one line per refused proof, never the guess, and one when
  // the lock starts.
  for (int i = 0; i < 5; ++i) {
    const auto s = h.satir(10s);
    ASSERT_TRUE(s) << i;
    EXPECT_TRUE(s->starts_with("Yanlış şifre: izleyen (")) << *s;
    EXPECT_EQ(s->find("yanlis"), std::string::npos) << *s;
  }
  EXPECT_TRUE(h.bekle("Çok fazla hatalı deneme: şifre denemeleri 10 dakika kilitli", 10s));
  const std::string kilit = "Çok fazla hatalı deneme; 10 dakika sonra yeniden deneyin";
  std::vector<std::unique_ptr<destek::Izleyici>> kalabalik;
  for (int i = 0; i < 30; ++i) kalabalik.push_back(kalabaliktan(adres, "yanlis", i));
  // Their handshakes run side by side; none may slip past the lock.
  int kilitli = 0;
  for (auto& v : kalabalik) {
    const auto m = hata_metni(*v);
    if (m.find(kilit) != std::string::npos) {
      ++kilitli;
    } else {
      EXPECT_NE(m.find("Bu bilgisayara şu an başka biri bağlı"), std::string::npos) << m;
    }
  }
  EXPECT_GE(kilitli, 1);
  kalabalik.clear();
  destek::Izleyici dogru(adres, h.sifre);
  const auto m = hata_metni(dogru);
  EXPECT_NE(m.find(kilit), std::string::npos) << m;
}

using std::chrono::milliseconds;
INSTANTIATE_TEST_SUITE_P(Satirlar, AgHatalari,
                         ::testing::Values(Satir{"Kayip", hat_ayari(0.05, 10ms, 0ms)},
                                           Satir{"Gecikme", hat_ayari(0, 150ms, 20ms)},
                                           Satir{"SiraBozulmasi", hat_ayari(0, 20ms, 40ms)},
                                           Satir{"Yol1280", hat_ayari(0, 5ms, 0ms, yol_1280)},
                                           Satir{"KaraDelik20s", hat_ayari(0, 5ms, 0ms), Olay::kara_delik},
                                           Satir{"HostOlduruluyor", hat_ayari(0, 5ms, 0ms), Olay::host_olur},
                                           Satir{"IzleyiciOlduruluyor", hat_ayari(0, 5ms, 0ms), Olay::izleyici_olur}),
                         [](const auto& p) { return std::string(p.param.ad); });

}  // namespace
