// Files through real host and viewer sessions on loopback: the viewer uploads a folder
// tree into a folder of the host and downloads it back with the remote file manager's
// request, every file matching sha256sum both ways and every name landing inside the
// receiving folder; an upload cut by the host resumes in the next session with only
// the rest on the wire.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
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

void yaz(const fs::path& p, std::string_view icerik) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << icerik;
}

std::string desen(std::size_t boyut, unsigned tohum) {
  std::string s(boyut, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(((i + tohum) * 2654435761U) >> 13);
  return s;
}

// Relative names below `kok` with the sha256sum of each file ("/" for folders).
std::map<std::string, std::string> agac(const fs::path& kok) {
  std::map<std::string, std::string> o;
  std::vector<std::string> argv{"sha256sum", "-z", "--"};
  std::error_code h;
  for (const auto& g : fs::recursive_directory_iterator(kok, h)) {
    const auto ad = fs::relative(g.path(), kok).string();
    o[ad] = g.is_directory() ? "/" : "?";
    if (!g.is_directory()) argv.push_back(g.path().string());
  }
  if (argv.size() == 3) return o;
  // -z: names with control characters are printed raw, one record per NUL.
  std::istringstream kayitlar(destek::calistir(argv).cikti);
  std::string kayit;
  while (std::getline(kayitlar, kayit, '\0')) {
    const auto bosluk = kayit.find("  ");
    o[fs::relative(kayit.substr(bosluk + 2), kok).string()] = kayit.substr(0, bosluk);
  }
  return o;
}

// Every entry directly below `kok`.
std::vector<std::string> ustler(const fs::path& kok) {
  std::vector<std::string> o;
  for (const auto& g : fs::directory_iterator(kok)) o.push_back(g.path().filename().string());
  std::sort(o.begin(), o.end());
  return o;
}

// The window's queues of a viewer: their sending ends must go before the viewer's
// runtime, so the test keeps them in this order.
struct Pencere {
  asenkron::Gonderici<K> komut;
  asenkron::Gonderici<Yukleme> yukle;
  BaglanSecenek secenek(const fs::path& kok, std::shared_ptr<dosya::AktarimDurumu> durum) {
    auto [kg, ka] = asenkron::kanal<K>(8);
    auto [yg, ya] = asenkron::kanal<Yukleme>(8);
    komut = std::move(kg);
    yukle = std::move(yg);
    BaglanSecenek s;
    s.alma_klasoru = (kok / "izl_al").string();
    s.teslim_klasoru = (kok / "izl_teslim").string();
    s.aktarim = std::move(durum);
    s.komutlar = std::move(ka);
    s.dosya_istekleri = std::move(ya);
    return s;
  }
};

HostAyari dosyali_host(const fs::path& kok, std::shared_ptr<dosya::AktarimDurumu> durum) {
  HostAyari ayar;
  ayar.alma_klasoru = kok / "host_al";
  ayar.aktarim = std::move(durum);
  ayar.erisim = [](std::function<void()> f) -> MetinSonucu {
    f();
    return {};
  };
  return ayar;
}

bool olana_dek(const std::function<bool()>& kosul, std::chrono::milliseconds sure = 60s) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (std::chrono::steady_clock::now() < son) {
    if (kosul()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return kosul();
}

TEST(DosyaUctan, KlasorAgaciIkiYonde) {
  const fs::path kok = destek::gecici_dizin();
  const fs::path kaynak = kok / "kaynak" / "Proje Ağacı";
  yaz(kaynak / "alt klasör" / "çok derin" / "şiir ı.txt", "Ilık ılık esen yel\n");
  yaz(kaynak / "alt klasör" / "büyük.bin", desen(3'000'000, 1));
  yaz(kaynak / "boş.txt", "");
  fs::create_directories(kaynak / "boş klasör");
  // Names another system could not hold, each renamed on arrival: {on the source, as received}.
  const std::vector<std::pair<std::string, std::string>> adlar{
      {"CON", "dosya_CON"},
      {"sekme\tve\x01kontrol.txt", "sekme_ve_kontrol.txt"},
      {"soru?yıldız*.txt", "soru_yıldız_.txt"},
      {"  baştaki boşluk.txt", "baştaki boşluk.txt"},
  };
  for (const auto& [ad, _] : adlar) yaz(kaynak / "adlar" / ad, ad);
  auto beklenen = agac(kaynak);
  for (const auto& [ad, yeni] : adlar) {
    auto n = beklenen.extract(fs::path("adlar") / ad);
    ASSERT_FALSE(n.empty()) << ad;
    n.key() = (fs::path("adlar") / yeni).string();
    beklenen.insert(std::move(n));
  }

  auto host_durum = std::make_shared<dosya::AktarimDurumu>();
  auto izl_durum = std::make_shared<dosya::AktarimDurumu>();
  Host h(dosyali_host(kok, host_durum));
  Pencere p;
  Izleyici v(h.adres(), "246810", p.secenek(kok, izl_durum));
  ASSERT_TRUE(v.bekle([](const GoruntuOlayi&) { return true; }, 10s)) << "no picture";

  // Upload into a folder of the host.
  ASSERT_TRUE(p.yukle.dene({{kaynak.string()}, (kok / "host_hedef").string()}));
  EXPECT_TRUE(v.bekle([&](const GoruntuOlayi&) { return host_durum->son_klasor.al().has_value(); }, 60s));
  EXPECT_EQ(agac(kok / "host_hedef" / "Proje Ağacı"), beklenen);
  EXPECT_EQ(host_durum->son_mesaj.al(), std::nullopt);

  // Download it back with the file manager's request.
  ASSERT_TRUE(p.komut.dene(K::Indir{{(kok / "host_hedef" / "Proje Ağacı").string()}}));
  EXPECT_TRUE(v.bekle([&](const GoruntuOlayi&) { return izl_durum->son_klasor.al().has_value(); }, 60s));
  EXPECT_EQ(izl_durum->son_klasor.al(), kok / "izl_teslim");
  EXPECT_EQ(agac(kok / "izl_teslim" / "Proje Ağacı"), beklenen);
  EXPECT_EQ(izl_durum->alinan_bayt.load(), izl_durum->alinacak_bayt.load());
  EXPECT_EQ(izl_durum->son_mesaj.al(), std::nullopt);

  // Nothing landed anywhere else: the source, the two targets and the receive folders.
  std::vector<std::string> var = ustler(kok);
  std::erase_if(var, [&](const std::string& a) { return a == "host_al" || a == "izl_al"; });
  EXPECT_EQ(var, (std::vector<std::string>{"host_hedef", "izl_teslim", "kaynak"}));
  fs::remove_all(kok);
}

// A file keeps its permission bits both ways, as a copy would: an executable stays
// executable, a private file private; never a set-id or sticky bit, never writable by
// others, whatever the sender's file had. The receiving side's umask is 0 here, so
// only the rule itself narrows anything.
TEST(DosyaUctan, IzinBitleriIkiYondeKorunur) {
  struct Durum {
    const char* ad;
    fs::perms kaynak;
    unsigned beklenen;
  };
  using P = fs::perms;
  const Durum tablo[] = {
      {"betik.sh", P(0755), 0755},      {"gizli.txt", P(0640), 0640},  {"yalniz_ben", P(0600), 0600},
      {"salt_okunur", P(0444), 0444},   {"suid", P(04755), 0755},      {"sgid_yapiskan", P(03775), 0775},
      {"herkes_yazar", P(0666), 0664},  {"hepsi", P(0777), 0775},
  };
  struct UmaskGeri {
    mode_t eski;
    ~UmaskGeri() { ::umask(eski); }
  } umask_geri{::umask(0)};
  const fs::path kok = destek::gecici_dizin();
  const fs::path kaynak = kok / "kaynak" / "izinler";
  for (const auto& d : tablo) {
    yaz(kaynak / d.ad, d.ad);
    fs::permissions(kaynak / d.ad, d.kaynak);
  }
  const auto bitler = [](const fs::path& klasor) {
    std::map<std::string, unsigned> o;
    for (const auto& g : fs::directory_iterator(klasor)) {
      struct stat st {};
      if (::lstat(g.path().c_str(), &st) == 0) o[g.path().filename().string()] = st.st_mode & 07777;
    }
    return o;
  };
  std::map<std::string, unsigned> beklenen;
  for (const auto& d : tablo) beklenen[d.ad] = d.beklenen;

  auto host_durum = std::make_shared<dosya::AktarimDurumu>();
  auto izl_durum = std::make_shared<dosya::AktarimDurumu>();
  {
    Host h(dosyali_host(kok, host_durum));
    Pencere p;
    Izleyici v(h.adres(), "246810", p.secenek(kok, izl_durum));
    ASSERT_TRUE(v.bekle([](const GoruntuOlayi&) { return true; }, 10s)) << "no picture";
    ASSERT_TRUE(p.yukle.dene({{kaynak.string()}, (kok / "host_hedef").string()}));
    EXPECT_TRUE(v.bekle([&](const GoruntuOlayi&) { return host_durum->son_klasor.al().has_value(); }, 60s));
    EXPECT_EQ(bitler(kok / "host_hedef" / "izinler"), beklenen) << "viewer to host";
    // Back, from files whose bits the host side gave them.
    ASSERT_TRUE(p.komut.dene(K::Indir{{(kok / "host_hedef" / "izinler").string()}}));
    EXPECT_TRUE(v.bekle([&](const GoruntuOlayi&) { return izl_durum->son_klasor.al().has_value(); }, 60s));
    EXPECT_EQ(bitler(kok / "izl_teslim" / "izinler"), beklenen) << "host to viewer";
    EXPECT_EQ(agac(kok / "izl_teslim" / "izinler"), agac(kaynak));
  }
  fs::remove_all(kok);
}

// The host cuts the session in the middle of an upload; the partial file stays, and
// the same upload in the next session sends only the rest, then every byte matches.
TEST(DosyaUctan, KesilenYuklemeSonrakiOturumdaSurer) {
  const fs::path kok = destek::gecici_dizin();
  constexpr std::size_t boyut = 24'000'000;
  const fs::path dosya = kok / "kaynak" / "arşiv.bin";
  yaz(dosya, desen(boyut, 7));
  auto host_durum = std::make_shared<dosya::AktarimDurumu>();
  auto ayar = dosyali_host(kok, host_durum);
  auto kes = std::make_shared<asenkron::Bildirim>();
  ayar.kes = kes;
  Host h(std::move(ayar));
  const Yukleme yukleme{{dosya.string()}, (kok / "host_hedef").string()};

  std::uintmax_t parca = 0;
  {
    Pencere p;
    Izleyici v(h.adres(), "246810", p.secenek(kok, std::make_shared<dosya::AktarimDurumu>()));
    ASSERT_TRUE(v.bekle([](const GoruntuOlayi&) { return true; }, 10s)) << "no picture";
    ASSERT_TRUE(p.yukle.dene(yukleme));
    ASSERT_TRUE(olana_dek([&] { return host_durum->alinan_bayt >= boyut / 3; }));
    kes->bildir_hepsi();
    const auto s = v.sonuc();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().mesaj, "Bağlantı karşı taraftan kesildi");
    ASSERT_TRUE(h.olay_bekle(1));  // the host's session is over
  }
  ASSERT_FALSE(fs::exists(kok / "host_hedef" / "arşiv.bin"));
  for (const auto& g : fs::directory_iterator(kok / "host_al" / ".parcalar")) parca = fs::file_size(g.path());
  ASSERT_GE(parca, boyut / 3);
  ASSERT_LT(parca, boyut);

  // Again, through a link that counts the datagrams towards the host.
  auto hat = destek::BozukHat::ac(h.adres(), {.kayip = 0, .gecikme = {}, .oynama = {}});
  ASSERT_TRUE(hat) << hat.error().mesaj;
  Pencere p;
  Izleyici v((*hat)->adres(), "246810", p.secenek(kok, std::make_shared<dosya::AktarimDurumu>()));
  ASSERT_TRUE(v.bekle([](const GoruntuOlayi&) { return true; }, 10s)) << "no picture";
  ASSERT_TRUE(p.yukle.dene(yukleme));
  EXPECT_TRUE(v.bekle([&](const GoruntuOlayi&) { return host_durum->son_klasor.al().has_value(); }, 60s));
  EXPECT_EQ(agac(kok / "host_hedef"), agac(dosya.parent_path()));
  const auto datagram = (*hat)->ileri().iletilen.load();
  EXPECT_LT(datagram * 1500, boyut) << datagram << " datagrams: more than the rest travelled";
  EXPECT_GE(datagram * 1500, boyut - parca);
  EXPECT_EQ(host_durum->son_mesaj.al(), std::nullopt);
  fs::remove_all(kok);
}

}  // namespace
