// Files through real sessions on loopback: the viewer uploads a folder tree into a
// folder of the host and downloads it back with the remote file manager's request;
// every file matches sha256sum both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/aktarim_durumu.hpp"
#include "cekirdek/asenkron.hpp"
#include "cekirdek/host_sunucusu.hpp"
#include "cekirdek/izleyici.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/yakalama.hpp"
#include "destek/surec.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using K = mesaj::Kontrol;

constexpr std::uint32_t G = 320, Y = 240;

// The synthetic screen, which can be told to stop changing; the picture it then
// keeps is the one the viewer must end up with.
class DonanKaynak final : public yakalama::Yakalayici {
 public:
  struct Durum {
    std::mutex m;
    bool dondur = false;
    std::optional<yakalama::Ekran> donmus;
  };
  explicit DonanKaynak(std::shared_ptr<Durum> d) : d_(std::move(d)) {}
  Sonuc<std::optional<yakalama::Ekran>> yakala(std::chrono::milliseconds t) override {
    {
      std::lock_guard k(d_->m);
      if (d_->dondur && d_->donmus) return std::optional(*d_->donmus);
    }
    auto e = k_.yakala(t);
    std::lock_guard k(d_->m);
    if (d_->dondur && e && *e) d_->donmus = **e;
    return e;
  }
  std::vector<yakalama::EkranBilgisi> ekranlar() override { return k_.ekranlar(); }
  Sonuc<void> sec(std::size_t s) override { return k_.sec(s); }
  std::size_t secili() override { return k_.secili(); }

 private:
  yakalama::SentetikKaynak k_{1, 0, G, Y};
  std::shared_ptr<Durum> d_;
};

struct GirdiKaydi {
  std::mutex m;
  std::vector<mesaj::Girdi> olaylar;
};

class KayitGirdi final : public girdi::GirdiUygulayici {
 public:
  explicit KayitGirdi(std::shared_ptr<GirdiKaydi> k) : k_(std::move(k)) {}
  void uygula(const mesaj::Girdi& g) override {
    std::lock_guard l(k_->m);
    k_->olaylar.push_back(g);
  }
  void ekran(std::optional<yakalama::EkranBilgisi>) override {}
  void ctrl_alt_del() override {}

 private:
  std::shared_ptr<GirdiKaydi> k_;
};

std::vector<std::uint32_t> piksel(const yakalama::Ekran& e) {
  std::vector<std::uint32_t> p(std::size_t{e.genislik} * e.yukseklik);
  for (std::size_t i = 0; i < p.size(); ++i) {
    p[i] = std::uint32_t{e.veri[4 * i]} | std::uint32_t{e.veri[4 * i + 1]} << 8 | std::uint32_t{e.veri[4 * i + 2]} << 16;
  }
  return p;
}

// One host on loopback, in its own runtime, with the synthetic screen.
struct Host {
  asenkron::Calisma calisma{3};
  std::shared_ptr<DonanKaynak::Durum> ekran = std::make_shared<DonanKaynak::Durum>();
  std::shared_ptr<GirdiKaydi> girdi = std::make_shared<GirdiKaydi>();
  asenkron::Alici<HostOlayi> olaylar;
  std::shared_ptr<HostSunucusu> sunucu;
  tasima::Uc uc;

  explicit Host(HostAyari ayar = {}) {
    auto [g, a] = asenkron::sinirsiz_kanal<HostOlayi>();
    olaylar = std::move(a);
    ayar.ad = "uzak";
    ayar.kimlik = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
    ayar.olaylar = std::move(g);
    ayar.gecici_sifre->yaz("246810");
    ayar.numara->store(987'654'321);
    sunucu = HostSunucusu::yeni(std::move(ayar), std::make_unique<DonanKaynak>(ekran),
                                std::make_unique<KayitGirdi>(girdi));
    calisma.calistir([](Host& h) -> asio::awaitable<void> {
      auto s = tasima::sunucu_ayari(sabitler::alpn_oturum);
      auto u = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*s));
      h.uc = std::move(*u);
      asenkron::baslat(co_await asio::this_coro::executor, HostSunucusu::dinle(h.sunucu, h.uc));
    }(*this));
  }
  ~Host() {
    uc.kapat();
    calisma.durdur();
  }
  tasima::Adres adres() const { return uc.yerel_adres(); }
  void dondur() {
    std::lock_guard k(ekran->m);
    ekran->dondur = true;
  }
  std::optional<std::vector<std::uint32_t>> donmus() {
    std::lock_guard k(ekran->m);
    if (!ekran->donmus) return std::nullopt;
    return piksel(*ekran->donmus);
  }
  bool olay_bekle(std::size_t tur, std::chrono::milliseconds sure = 5s) {
    const auto son = std::chrono::steady_clock::now() + sure;
    while (std::chrono::steady_clock::now() < son) {
      auto o = olaylar.dene_al();
      if (o && o->index() == tur) return true;
      if (!o) std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

// The viewer in a runtime of its own, like the viewer process.
struct Izleyici {
  asenkron::Calisma calisma{3};
  std::optional<asenkron::Alici<GoruntuOlayi>> goruntu;
  asenkron::Gonderici<mesaj::Girdi> girdi;
  asenkron::TekAlici<KarsiTaraf> karsi;
  std::shared_ptr<detay::PompaSayaclari> sayac = std::make_shared<detay::PompaSayaclari>();
  asenkron::Gorev<Sonuc<void>> gorev;
  GoruntuOlayi son;  // the last picture the window took

  Izleyici(tasima::Adres adres, std::string sifre, BaglanSecenek sec = {}) {
    auto [gg, ga] = asenkron::kanal<GoruntuOlayi>(2);
    auto [ig, ia] = asenkron::kanal<mesaj::Girdi>(256);
    auto [tg, ta] = asenkron::tek<KarsiTaraf>();
    goruntu = std::move(ga);
    girdi = std::move(ig);
    karsi = std::move(ta);
    BaglanGirdileri g{std::move(sifre),
                      "izleyen",
                      "bilinmiyor",
                      adres,
                      std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni()),
                      std::move(sec),
                      std::move(gg),
                      std::move(ia),
                      std::move(tg)};
    gorev = asenkron::baslat(calisma.yurutucu(), detay::baglan_calistir(std::move(g), detay::Deneme{.sayaclar = sayac}));
  }
  ~Izleyici() { calisma.durdur(); }

  // Takes pictures until `kosul` holds for the last one or `sure` has passed.
  bool bekle(const std::function<bool(const GoruntuOlayi&)>& kosul, std::chrono::milliseconds sure) {
    const auto son_an = std::chrono::steady_clock::now() + sure;
    while (std::chrono::steady_clock::now() < son_an) {
      auto r = goruntu->dene_al();
      if (!r) {
        if (r.error() == asenkron::AlHatasi::Kapali) return false;
        std::this_thread::sleep_for(5ms);
        continue;
      }
      son = std::move(*r);
      if (kosul(son)) return true;
    }
    return false;
  }
  Sonuc<void> sonuc() {
    return calisma.calistir([](Izleyici& v) -> asio::awaitable<Sonuc<void>> {
      auto r = co_await v.gorev.bekle();
      if (!r) co_return hata(r.error());
      co_return *r;
    }(*this));
  }
};

void yaz(const fs::path& p, std::string_view icerik) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << icerik;
}

// Relative names below `kok` with the sha256sum of each file ("/" for folders).
std::map<std::string, std::string> agac(const fs::path& kok) {
  std::map<std::string, std::string> o;
  std::vector<std::string> argv{"sha256sum", "--"};
  std::error_code h;
  for (const auto& g : fs::recursive_directory_iterator(kok, h)) {
    const auto ad = fs::relative(g.path(), kok).string();
    o[ad] = g.is_directory() ? "/" : "?";
    if (!g.is_directory()) argv.push_back(g.path().string());
  }
  if (argv.size() == 2) return o;
  std::istringstream satirlar(destek::calistir(argv).cikti);
  std::string satir;
  while (std::getline(satirlar, satir)) {
    const auto bosluk = satir.find("  ");
    o[fs::relative(satir.substr(bosluk + 2), kok).string()] = satir.substr(0, bosluk);
  }
  return o;
}

TEST(DosyaUctan, KlasorAgaciIkiYonde) {
  const fs::path kok = destek::gecici_dizin();
  const fs::path kaynak = kok / "kaynak" / "Proje Ağacı";
  yaz(kaynak / "alt klasör" / "çok derin" / "şiir ı.txt", "Ilık ılık esen yel\n");
  std::string buyuk(3'000'000, '\0');
  for (std::size_t i = 0; i < buyuk.size(); ++i) buyuk[i] = static_cast<char>((i * 2654435761U) >> 13);
  yaz(kaynak / "alt klasör" / "büyük.bin", buyuk);
  yaz(kaynak / "boş.txt", "");
  fs::create_directories(kaynak / "boş klasör");

  auto host_durum = std::make_shared<dosya::AktarimDurumu>();
  auto izl_durum = std::make_shared<dosya::AktarimDurumu>();
  HostAyari ayar;
  ayar.alma_klasoru = kok / "host_al";
  ayar.aktarim = host_durum;
  ayar.erisim = [](std::function<void()> f) -> MetinSonucu {
    f();
    return {};
  };
  Host h(std::move(ayar));
  auto [kg, ka] = asenkron::kanal<K>(8);
  auto [ig, ia] = asenkron::kanal<std::pair<std::vector<std::string>, std::string>>(8);
  BaglanSecenek sec;
  sec.alma_klasoru = (kok / "izl_al").string();
  sec.teslim_klasoru = (kok / "izl_teslim").string();
  sec.aktarim = izl_durum;
  sec.komutlar = std::move(ka);
  sec.dosya_istekleri = std::move(ia);
  Izleyici v(h.adres(), "246810", std::move(sec));
  ASSERT_TRUE(v.bekle([](const GoruntuOlayi&) { return true; }, 10s)) << "no picture";

  // Upload into a folder of the host.
  ASSERT_TRUE(ig.dene({{kaynak.string()}, (kok / "host_hedef").string()}));
  EXPECT_TRUE(v.bekle([&](const GoruntuOlayi&) { return host_durum->son_klasor.al().has_value(); }, 20s));
  ASSERT_TRUE(host_durum->son_klasor.al().has_value());
  EXPECT_EQ(agac(kok / "host_hedef" / "Proje Ağacı"), agac(kaynak));

  // Download it back with the file manager's request.
  ASSERT_TRUE(kg.dene(K::Indir{{(kok / "host_hedef" / "Proje Ağacı").string()}}));
  EXPECT_TRUE(v.bekle([&](const GoruntuOlayi&) { return izl_durum->son_klasor.al().has_value(); }, 20s));
  EXPECT_EQ(izl_durum->son_klasor.al(), kok / "izl_teslim");
  EXPECT_EQ(agac(kok / "izl_teslim" / "Proje Ağacı"), agac(kaynak));
  EXPECT_EQ(izl_durum->alinan_bayt.load(), izl_durum->alinacak_bayt.load());
  fs::remove_all(kok);
}

}  // namespace
