// Files through real host and viewer sessions over a faulty user-space link: a few
// megabytes of random bytes and a small folder, uploaded or downloaded, under loss,
// delay with jitter, reordering, a 1280-byte path, the path black-holed for 20 s, the
// host gone in the middle of a download and the viewer gone in the middle of an upload.
// Each row either completes, or its session ends and the next session resumes from the
// partial file with only the rest on the wire. Every row ends with the received tree
// matching the source byte for byte (sha256sum), no partial file left in the receive
// folder, and the test process back to its threads and descriptors of before.
//
// Host and viewer run in this process, each in a runtime of its own; a side "dies" by
// being cut off the link in both directions and then torn down, so the peer hears no
// goodbye and has to notice through the idle time-out, as after a kill.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cekirdek/aktarim_durumu.hpp"
#include "destek/bozuk_hat.hpp"
#include "destek/oturum_cifti.hpp"
#include "destek/surec.hpp"

namespace {

using namespace destek;
namespace fs = std::filesystem;
using K = mesaj::Kontrol;
using Yukleme = std::pair<std::vector<std::string>, std::string>;
using Saat = std::chrono::steady_clock;

constexpr std::size_t buyuk_boyut = 5'000'000;
constexpr std::string_view sifre = "246810";

void yaz(const fs::path& p, std::string_view icerik) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << icerik;
}

std::string rastgele(std::size_t boyut, std::uint64_t tohum) {
  std::mt19937_64 r(tohum);
  std::string s(boyut, '\0');
  for (std::size_t i = 0; i < s.size(); i += 8) {
    const auto x = r();
    for (std::size_t j = 0; j < 8 && i + j < s.size(); ++j) s[i + j] = static_cast<char>(x >> (8 * j));
  }
  return s;
}

// Relative names below `kok` with the sha256sum of each file ("/" for folders).
std::map<std::string, std::string> agac(const fs::path& kok) {
  std::map<std::string, std::string> o;
  std::vector<std::string> argv{"sha256sum", "-z", "--"};
  std::error_code h;
  for (const auto& g : fs::recursive_directory_iterator(kok, h)) {
    o[fs::relative(g.path(), kok).string()] = g.is_directory() ? "/" : "?";
    if (!g.is_directory()) argv.push_back(g.path().string());
  }
  if (argv.size() == 3) return o;
  std::istringstream kayitlar(destek::calistir(argv).cikti);
  std::string kayit;
  while (std::getline(kayitlar, kayit, '\0')) {
    const auto bosluk = kayit.find("  ");
    o[fs::relative(kayit.substr(bosluk + 2), kok).string()] = kayit.substr(0, bosluk);
  }
  return o;
}

// The partial files of a receive folder with their sizes. The host may finish or prune
// a partial while it is listed: one gone by the time its size is read is left out.
std::map<std::string, std::uintmax_t> parcalar(const fs::path& alma) {
  std::map<std::string, std::uintmax_t> o;
  std::error_code e;
  for (auto it = fs::directory_iterator(alma / ".parcalar", e); !e && it != fs::directory_iterator(); it.increment(e)) {
    std::error_code boyut_hatasi;
    const auto boyut = fs::file_size(it->path(), boyut_hatasi);
    if (!boyut_hatasi) o[it->path().filename().string()] = boyut;
  }
  return o;
}

const std::vector<std::string> ogeler{"büyük.bin", "klasör"};

// The items of `ogeler` not yet at `hedef` exactly as in the source (what a user sends
// again: sending a whole item again would land beside the first copy, never over it).
std::vector<std::string> eksikler(const std::map<std::string, std::string>& kaynak, const fs::path& hedef) {
  const auto var = agac(hedef);
  const auto alt = [](const std::map<std::string, std::string>& m, const std::string& ad) {
    std::map<std::string, std::string> o;
    for (const auto& [yol, ozet] : m) {
      if (yol == ad || yol.starts_with(ad + "/")) o.emplace(yol, ozet);
    }
    return o;
  };
  std::vector<std::string> o;
  for (const auto& ad : ogeler) {
    if (alt(kaynak, ad) != alt(var, ad)) o.push_back(ad);
  }
  return o;
}

// Threads and open descriptors of this process.
struct Kaynaklar {
  std::size_t is_parcacigi = 0, tanimlayici = 0;
  bool operator==(const Kaynaklar&) const = default;
};
Kaynaklar say() {
  Kaynaklar k;
  std::error_code e;
  for (auto it = fs::directory_iterator("/proc/self/task", e); !e && it != fs::directory_iterator(); it.increment(e)) {
    ++k.is_parcacigi;
  }
  for (auto it = fs::directory_iterator("/proc/self/fd", e); !e && it != fs::directory_iterator(); it.increment(e)) {
    ++k.tanimlayici;
  }
  return k;
}
std::ostream& operator<<(std::ostream& o, const Kaynaklar& k) {
  return o << k.is_parcacigi << " threads, " << k.tanimlayici << " descriptors";
}
Kaynaklar durulmus(const Kaynaklar& beklenen) {
  auto k = say();
  for (int i = 0; i < 50 && k != beklenen; ++i) {
    std::this_thread::sleep_for(100ms);
    k = say();
  }
  return k;
}

// Looks often: the fault must come while the large file is still on its way.
bool olana_dek(const std::function<bool()>& kosul, std::chrono::milliseconds sure) {
  const auto son = Saat::now() + sure;
  while (Saat::now() < son) {
    if (kosul()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return kosul();
}

enum class Yon { yukle, indir };
// What happens once a third of the large file has arrived.
enum class Olay { yok, kara_delik, host_olur, izleyici_olur };

struct Satir {
  const char* ad;
  HatAyari hat;
  Yon yon;
  Olay olay = Olay::yok;
};
void PrintTo(const Satir& s, std::ostream* o) {
  *o << s.ad;
}

HatAyari hat_ayari(double kayip, std::chrono::milliseconds gecikme, std::chrono::milliseconds oynama,
                   std::size_t yol_siniri = 0) {
  HatAyari a;
  a.kayip = kayip;
  a.gecikme = gecikme;
  a.oynama = oynama;
  a.yol_siniri = yol_siniri;
  a.tohum = 11;
  return a;
}
constexpr std::size_t yol_1280 = 1280 - 20 - 8;

// One computer's side of the row: its folders and the transfer status its window sees.
struct Klasorler {
  fs::path kok;
  fs::path kaynak() const { return kok / "kaynak"; }
  fs::path host_al() const { return kok / "host_al"; }
  fs::path host_hedef() const { return kok / "host_hedef"; }
  fs::path izl_al() const { return kok / "izl_al"; }
  fs::path izl_teslim() const { return kok / "izl_teslim"; }
};

std::unique_ptr<Host> host_ac(const Klasorler& k, std::shared_ptr<dosya::AktarimDurumu> durum) {
  HostAyari ayar;
  ayar.alma_klasoru = k.host_al();
  ayar.aktarim = std::move(durum);
  ayar.erisim = [](std::function<void()> f) -> MetinSonucu {
    f();
    return {};
  };
  return std::make_unique<Host>(std::move(ayar));
}

// A viewer with its window's queues, connected through its own faulty link.
struct Oturum {
  std::unique_ptr<BozukHat> hat;
  std::shared_ptr<dosya::AktarimDurumu> durum = std::make_shared<dosya::AktarimDurumu>();
  asenkron::Gonderici<K> komut;
  asenkron::Gonderici<Yukleme> yukle;
  std::unique_ptr<Izleyici> v;

  Oturum(const Host& h, const Klasorler& k, const HatAyari& ayar) {
    auto y = BozukHat::ac(h.adres(), ayar);
    if (!y) throw std::runtime_error(y.error().mesaj);
    hat = std::move(*y);
    auto [kg, ka] = asenkron::kanal<K>(8);
    auto [yg, ya] = asenkron::kanal<Yukleme>(8);
    komut = std::move(kg);
    yukle = std::move(yg);
    BaglanSecenek s;
    s.alma_klasoru = k.izl_al().string();
    s.teslim_klasoru = k.izl_teslim().string();
    s.aktarim = durum;
    s.komutlar = std::move(ka);
    s.dosya_istekleri = std::move(ya);
    v = std::make_unique<Izleyici>(hat->adres(), std::string(sifre), std::move(s));
  }
  // The side's death: nothing more crosses the link, then it goes.
  void olsun_izleyici() {
    hat->kes(false, 120s);
    hat->kes(true, 120s);
    v.reset();
  }
  // Asks for the transfer of the named items of the source folder.
  bool iste(Yon yon, const Klasorler& k, const std::vector<std::string>& adlar) {
    std::vector<std::string> yollar;
    for (const auto& a : adlar) yollar.push_back((k.kaynak() / a).string());
    if (yon == Yon::yukle) return yukle.dene({yollar, k.host_hedef().string()}).has_value();
    return komut.dene(K::Indir{yollar}).has_value();
  }
  // The window closes: the session ends well on both sides.
  ::testing::AssertionResult bitir(Host& h) {
    v->goruntu.reset();
    if (const auto r = v->sonuc(); !r)
      return ::testing::AssertionFailure() << "the session ended with " << r.error().mesaj;
    if (!h.olay_bekle(1, 10s)) return ::testing::AssertionFailure() << "the host's session did not end";
    return ::testing::AssertionSuccess();
  }
  // Datagrams the link carried in the transfer's direction.
  std::uint64_t veri_datagrami(Yon yon) const {
    return (yon == Yon::yukle ? hat->ileri() : hat->geri()).iletilen.load();
  }
};

class DosyaAgHatalari : public ::testing::TestWithParam<Satir> {};

TEST_P(DosyaAgHatalari, TamamlanirYaDaParcadanSurerVeSha256Tutar) {
  const Satir& satir = GetParam();
  const Klasorler k{destek::gecici_dizin()};
  yaz(k.kaynak() / "büyük.bin", rastgele(buyuk_boyut, 1));
  yaz(k.kaynak() / "klasör" / "not ı.txt", "Ilık ılık esen yel\n");
  yaz(k.kaynak() / "klasör" / "alt" / "orta.bin", rastgele(300'000, 2));
  yaz(k.kaynak() / "klasör" / "alt" / "boş.txt", "");
  const auto kaynak_agaci = agac(k.kaynak());
  const bool yukle = satir.yon == Yon::yukle;
  const fs::path alma = yukle ? k.host_al() : k.izl_al();
  const fs::path hedef = yukle ? k.host_hedef() : k.izl_teslim();

  auto host_durum = std::make_shared<dosya::AktarimDurumu>();
  auto h = host_ac(k, host_durum);
  // The first session starts what lasts in the process (the runtimes' pools, the
  // crypto library); what counts is what stays after the row's sessions.
  {
    Oturum o(*h, k, hat_ayari(0, 0ms, 0ms));
    ASSERT_TRUE(o.v->bekle([](const GoruntuOlayi&) { return true; }, 10s)) << "no picture";
    ASSERT_TRUE(o.bitir(*h));
  }
  const auto once = say();

  {
    auto o = std::make_unique<Oturum>(*h, k, satir.hat);
    ASSERT_TRUE(o->v->bekle([](const GoruntuOlayi&) { return true; }, 20s)) << "no picture";
    auto alan = [&] { return (yukle ? host_durum : o->durum)->alinan_bayt.load(); };
    // What the large file's partial file holds.
    auto parca = [&] {
      const auto p = parcalar(alma);
      return p.size() == 1 ? p.begin()->second : 0;
    };
    auto bitti = [&] { return (yukle ? host_durum : o->durum)->son_klasor.al().has_value(); };
    ASSERT_TRUE(o->iste(satir.yon, k, ogeler));

    bool tamam = false;
    if (satir.olay != Olay::yok) {
      ASSERT_TRUE(olana_dek([&] { return parca() >= buyuk_boyut / 3 || bitti(); }, 60s)) << alan() << " bytes";
      ASSERT_FALSE(bitti()) << "the transfer completed before its fault";
    }
    switch (satir.olay) {
      case Olay::yok:
        break;
      case Olay::kara_delik:
        o->hat->kes(false, 20s);
        o->hat->kes(true, 20s);
        break;
      case Olay::izleyici_olur:
        o->olsun_izleyici();
        break;
      case Olay::host_olur:
        o->hat->kes(false, 120s);
        o->hat->kes(true, 120s);
        h.reset();
        break;
    }
    if (satir.olay == Olay::yok || satir.olay == Olay::kara_delik) {
      // The window takes the pictures meanwhile; a closed picture queue is the session's end.
      tamam = o->v->bekle([&](const GoruntuOlayi&) { return bitti(); }, 90s) || bitti();
      if (satir.olay == Olay::yok) {
        ASSERT_TRUE(tamam) << alan() << " bytes received";
      }
    }
    if (!tamam) {
      // The session ended (or the row killed a side): the survivor notices and keeps the
      // partial file.
      if (o->v) {
        EXPECT_FALSE(o->v->bekle([](const GoruntuOlayi&) { return false; }, 30s));
        const auto r = o->v->sonuc();
        EXPECT_FALSE(r) << "the viewer's session ended well";
      }
      if (h) {
        ASSERT_TRUE(h->olay_bekle(1, 30s)) << "the host's session did not end";
      }
      o.reset();
      ASSERT_EQ(parcalar(alma).size(), 1u) << "one partial file for the large file";
      const auto kalan_parca = parca();
      EXPECT_GE(kalan_parca, buyuk_boyut / 3);
      EXPECT_LT(kalan_parca, buyuk_boyut);
      ASSERT_FALSE(fs::exists(hedef / "büyük.bin"));

      // The next session resumes: only the rest travels.
      if (!h) h = host_ac(k, host_durum);
      Oturum y(*h, k, hat_ayari(0, 0ms, 0ms));
      ASSERT_TRUE(y.v->bekle([](const GoruntuOlayi&) { return true; }, 20s)) << "no picture";
      const auto tekrar = eksikler(kaynak_agaci, hedef);
      ASSERT_FALSE(tekrar.empty());
      ASSERT_TRUE(y.iste(satir.yon, k, tekrar));
      auto yeni_bitti = [&] { return (yukle ? host_durum : y.durum)->son_klasor.al().has_value(); };
      ASSERT_TRUE(y.v->bekle([&](const GoruntuOlayi&) { return yeni_bitti(); }, 60s) || yeni_bitti());
      const auto datagram = y.veri_datagrami(satir.yon);
      EXPECT_LT(datagram * 1200, buyuk_boyut) << datagram << " datagrams: more than the rest travelled";
      EXPECT_GE(datagram * 1500, buyuk_boyut - kalan_parca);
      EXPECT_EQ((yukle ? host_durum : y.durum)->son_mesaj.al(), std::nullopt);
      EXPECT_TRUE(y.bitir(*h));
    } else {
      EXPECT_EQ((yukle ? host_durum : o->durum)->son_mesaj.al(), std::nullopt);
      EXPECT_TRUE(o->bitir(*h));
    }
    std::fprintf(stderr, "%s: %s\n", satir.ad, tamam ? "completed in its session" : "resumed in the next session");
  }

  EXPECT_EQ(agac(hedef), kaynak_agaci);
  EXPECT_EQ(parcalar(alma), (std::map<std::string, std::uintmax_t>{})) << "a partial file stayed behind";
  // The host stays (a new one after a kill): its own threads count in both figures.
  EXPECT_EQ(durulmus(once), once);
  fs::remove_all(k.kok);
}

using std::chrono::milliseconds;
INSTANTIATE_TEST_SUITE_P(
    Satirlar, DosyaAgHatalari,
    ::testing::Values(Satir{"Kayip", hat_ayari(0.05, 10ms, 0ms), Yon::yukle},
                      Satir{"Gecikme", hat_ayari(0, 150ms, 20ms), Yon::indir},
                      Satir{"SiraBozulmasi", hat_ayari(0, 20ms, 40ms), Yon::yukle},
                      Satir{"Yol1280", hat_ayari(0, 5ms, 0ms, yol_1280), Yon::indir},
                      Satir{"KaraDelik20s", hat_ayari(0, 5ms, 0ms), Yon::yukle, Olay::kara_delik},
                      Satir{"HostOlduruluyor", hat_ayari(0, 5ms, 0ms), Yon::indir, Olay::host_olur},
                      Satir{"IzleyiciOlduruluyor", hat_ayari(0, 5ms, 0ms), Yon::yukle, Olay::izleyici_olur}),
    [](const auto& p) { return std::string(p.param.ad); });

}  // namespace
