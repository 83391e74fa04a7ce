// One long session that does everything at once, far past every window and bound the
// viewer holds a host to: a screen that changes wholly in every picture, a large file
// downloaded and a folder of many small files uploaded, and the clipboard copied back
// and forth over and over. At the end each of them must still work as at the start:
// pictures at the pace of the first seconds, one more file each way, one more copy each
// way. A bound that normal use could spend for good shows as one of them stopping.
//
// The sizes suit the test command; PV_UZUN_SN, PV_UZUN_DOSYA_MB, PV_UZUN_ADET and
// PV_UZUN_PANO make the long run (e.g. 300, 1024, 10000, 1000).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "cekirdek/aktarim_durumu.hpp"
#include "cekirdek/pano.hpp"
#include "destek/oturum_cifti.hpp"
#include "destek/surec.hpp"

namespace {
namespace uzun_yuk {

using namespace destek;
namespace fs = std::filesystem;
using K = mesaj::Kontrol;
using Yukleme = std::pair<std::vector<std::string>, std::string>;
using Saat = std::chrono::steady_clock;

constexpr std::uint64_t izleyici_penceresi = 16u << 20;

std::size_t ayar(const char* ad, std::size_t varsayilan) {
  const char* e = std::getenv(ad);
  return e ? static_cast<std::size_t>(std::max(1L, std::atol(e))) : varsayilan;
}

// A 640×360 screen of new noise in every picture: nothing of it compresses, so the
// session moves megabytes a second.
class GurultuKaynak final : public yakalama::Yakalayici {
 public:
  Sonuc<std::optional<yakalama::Ekran>> yakala(std::chrono::milliseconds t) override {
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(t, 5ms));
    yakalama::Ekran e;
    e.genislik = 640;
    e.yukseklik = 360;
    e.veri.resize(std::size_t{e.genislik} * e.yukseklik * 4);
    for (std::size_t i = 0; i + 8 <= e.veri.size(); i += 8) {
      const std::uint64_t x = uret_();
      std::memcpy(e.veri.data() + i, &x, 8);
    }
    return std::optional(std::move(e));
  }
  std::vector<yakalama::EkranBilgisi> ekranlar() override { return {}; }
  Sonuc<void> sec(std::size_t s) override {
    if (s != 0) return hata("böyle bir ekran yok");
    return {};
  }
  std::size_t secili() override { return 0; }

 private:
  std::mt19937_64 uret_{7};
};

// A clipboard in memory, shared by the session's accessor and the test.
struct BellekPano {
  std::mutex m;
  std::optional<pano::PanoIcerik> icerik;

  void koy(std::string metin) {
    std::lock_guard k(m);
    icerik = pano::PanoIcerik{pano::PanoIcerik::Metin{std::move(metin)}};
  }
  std::string metin() {
    std::lock_guard k(m);
    if (!icerik) return {};
    const auto* t = std::get_if<pano::PanoIcerik::Metin>(&*icerik);
    return t ? t->metin : std::string();
  }
};

class BellekErisim final : public pano::PanoErisim {
 public:
  explicit BellekErisim(std::shared_ptr<BellekPano> p) : p_(std::move(p)) {}
  std::optional<pano::PanoIcerik> oku() override {
    std::lock_guard k(p_->m);
    return p_->icerik;
  }
  void yaz(const pano::PanoIcerik& i) override {
    std::lock_guard k(p_->m);
    p_->icerik = i;
  }
  pano::Yollar dosyalar() override { return {}; }
  void dosyalari_yaz(const pano::Yollar&) override {}

 private:
  std::shared_ptr<BellekPano> p_;
};

void yaz(const fs::path& p, std::string_view icerik) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << icerik;
}

// A file of `mb` MiB of varied bytes, written in pieces.
void buyuk_yaz(const fs::path& p, std::size_t mb) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  std::string parca(1 << 20, '\0');
  for (std::size_t m = 0; m < mb; ++m) {
    for (std::size_t i = 0; i < parca.size(); ++i) parca[i] = static_cast<char>(((i + m * 7919) * 2654435761U) >> 13);
    f.write(parca.data(), static_cast<std::streamsize>(parca.size()));
  }
}

std::uintmax_t boyut(const fs::path& p) {
  std::error_code e;
  const auto n = fs::file_size(p, e);
  return e ? 0 : n;
}

std::size_t dosya_sayisi(const fs::path& kok) {
  std::error_code e;
  std::size_t n = 0;
  for (const auto& g : fs::recursive_directory_iterator(kok, e))
    if (g.is_regular_file()) ++n;
  return n;
}

// The window's queues; their sending ends go before the viewer's runtime.
struct Pencere {
  asenkron::Gonderici<K> komut;
  asenkron::Gonderici<Yukleme> yukle;
};

TEST(UzunYuk, ResimDosyaVePanoBirlikteSonundaDaIsler) {
  const auto sure = std::chrono::seconds(ayar("PV_UZUN_SN", 60));
  const std::size_t dosya_mb = ayar("PV_UZUN_DOSYA_MB", 192);
  const std::size_t adet = ayar("PV_UZUN_ADET", 2000);
  const std::size_t kopya = ayar("PV_UZUN_PANO", 100);

  const fs::path kok = destek::gecici_dizin();
  buyuk_yaz(kok / "host_kaynak" / "büyük.bin", dosya_mb);
  for (std::size_t i = 0; i < adet; ++i)
    yaz(kok / "kaynak" / "küçükler" / fmt::format("{:03}", i / 500) / fmt::format("d{}.txt", i),
        fmt::format("küçük dosya {}\n", i));

  auto host_pano = std::make_shared<BellekPano>();
  auto izl_pano = std::make_shared<BellekPano>();
  auto host_durum = std::make_shared<dosya::AktarimDurumu>();
  auto izl_durum = std::make_shared<dosya::AktarimDurumu>();
  HostAyari ha;
  ha.alma_klasoru = kok / "host_al";
  ha.aktarim = host_durum;
  ha.erisim = [](std::function<void()> f) -> MetinSonucu {
    f();
    return {};
  };
  ha.pano_kurucu = [host_pano] { return std::make_unique<BellekErisim>(host_pano); };
  Host h(std::move(ha), {}, std::make_unique<GurultuKaynak>());

  Pencere p;
  auto [kg, ka] = asenkron::kanal<K>(8);
  auto [yg, ya] = asenkron::kanal<Yukleme>(8);
  p.komut = std::move(kg);
  p.yukle = std::move(yg);
  BaglanSecenek s;
  s.alma_klasoru = (kok / "izl_al").string();
  s.teslim_klasoru = (kok / "izl_teslim").string();
  s.aktarim = izl_durum;
  s.komutlar = std::move(ka);
  s.dosya_istekleri = std::move(ya);
  s.pano_kurucu = std::make_shared<std::function<std::unique_ptr<pano::PanoErisim>()>>(
      [izl_pano] { return std::make_unique<BellekErisim>(izl_pano); });
  Izleyici v(h.adres(), "246810", std::move(s));

  // Pictures per second, counted while everything else goes on.
  std::vector<std::size_t> saniyeler;
  std::size_t bu_saniye = 0;
  auto saniye_basi = Saat::now();
  const auto resim_al = [&](std::chrono::milliseconds ne_kadar) {
    const auto son = Saat::now() + ne_kadar;
    while (Saat::now() < son) {
      if (Saat::now() - saniye_basi >= 1s) {
        saniyeler.push_back(bu_saniye);
        bu_saniye = 0;
        saniye_basi += 1s;
      }
      auto r = v.goruntu->dene_al();
      if (r) {
        ++bu_saniye;
      } else if (r.error() == asenkron::AlHatasi::Kapali) {
        return false;
      } else {
        std::this_thread::sleep_for(2ms);
      }
    }
    return true;
  };
  const auto olana_dek = [&](const std::function<bool()>& kosul, std::chrono::seconds en_cok) {
    const auto son = Saat::now() + en_cok;
    while (!kosul()) {
      if (Saat::now() > son || !resim_al(20ms)) return kosul();
    }
    return true;
  };
  ASSERT_TRUE(olana_dek([&] { return v.sayac->kare.load() > 0; }, 10s)) << "no picture";
  saniyeler.clear();
  bu_saniye = 0;
  saniye_basi = Saat::now();
  const auto bas = Saat::now();

  // Everything at once: the download, the upload, and copies both ways every 300 ms.
  ASSERT_TRUE(p.komut.dene(K::Indir{{(kok / "host_kaynak" / "büyük.bin").string()}}));
  ASSERT_TRUE(p.yukle.dene({{(kok / "kaynak" / "küçükler").string()}, (kok / "host_hedef").string()}));
  const auto indirilen = kok / "izl_teslim" / "büyük.bin";
  const auto yuklenen = kok / "host_hedef" / "küçükler";
  std::size_t yapilan = 0;
  auto son_kopya = Saat::now();
  while (Saat::now() - bas < sure || yapilan < kopya || boyut(indirilen) < (dosya_mb << 20) ||
         dosya_sayisi(yuklenen) < adet) {
    ASSERT_LT(Saat::now() - bas, sure + 600s) << "the transfers did not finish: " << boyut(indirilen) << " bytes, "
                                              << dosya_sayisi(yuklenen) << " files";
    if (yapilan < kopya && Saat::now() - son_kopya >= 300ms) {
      (yapilan % 2 == 0 ? host_pano : izl_pano)->koy(fmt::format("kopya {}", yapilan));
      ++yapilan;
      son_kopya = Saat::now();
    }
    ASSERT_TRUE(resim_al(50ms)) << "the session ended: " << v.sonuc().error().mesaj;
  }
  const auto resim_bayti = v.sayac->bayt.load();

  // And at the end, each still works: a copy each way, one more file each way.
  host_pano->koy("son kopya, host");
  EXPECT_TRUE(olana_dek([&] { return izl_pano->metin() == "son kopya, host"; }, 15s)) << izl_pano->metin();
  izl_pano->koy("son kopya, izleyen");
  EXPECT_TRUE(olana_dek([&] { return host_pano->metin() == "son kopya, izleyen"; }, 15s)) << host_pano->metin();
  yaz(kok / "host_kaynak" / "son.txt", "son indirme\n");
  ASSERT_TRUE(p.komut.dene(K::Indir{{(kok / "host_kaynak" / "son.txt").string()}}));
  EXPECT_TRUE(olana_dek([&] { return boyut(kok / "izl_teslim" / "son.txt") == 12; }, 30s));
  yaz(kok / "kaynak" / "son.txt", "son yükleme\n");
  ASSERT_TRUE(p.yukle.dene({{(kok / "kaynak" / "son.txt").string()}, (kok / "host_hedef").string()}));
  EXPECT_TRUE(olana_dek([&] { return boyut(kok / "host_hedef" / "son.txt") == 13; }, 30s));
  // The pace of pictures over the last seconds against the first ones.
  resim_al(5s);
  ASSERT_GE(saniyeler.size(), 12u);
  std::size_t ilk = 0, son = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    ilk += saniyeler[i + 1];
    son += saniyeler[saniyeler.size() - 1 - i];
  }
  std::printf("%zu s: %.1f MiB of pictures, %zu MiB down, %zu files up, %zu copies; pictures in the first 5 s %zu, "
              "in the last 5 s %zu\n",
              saniyeler.size(), static_cast<double>(resim_bayti) / (1 << 20), dosya_mb, adet, yapilan, ilk, son);
  // Pictures and the download share the host's side of the connection window.
  EXPECT_GE(resim_bayti + (dosya_mb << 20), 4 * izleyici_penceresi) << "too little moved to pass the window several times";
  EXPECT_GT(ilk, 0u);
  EXPECT_GE(2 * son, ilk) << "pictures slowed down or stopped";
  EXPECT_EQ(boyut(indirilen), dosya_mb << 20);
  EXPECT_EQ(dosya_sayisi(yuklenen), adet);
  fs::remove_all(kok);
}

}  // namespace uzun_yuk
}  // namespace
