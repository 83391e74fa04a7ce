// Host and viewer together on loopback: the real host server and session with the
// synthetic screen, the real viewer session, and what the user would check — the
// viewer's picture equals the host's, input arrives, and each way of ending gives
// its text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/host_sunucusu.hpp"
#include "cekirdek/izleyici.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/yakalama.hpp"
#include "destek/bozuk_hat.hpp"
#include "destek/co_assert.hpp"
#include "destek/oturum_cifti.hpp"

namespace {

using namespace destek;
using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using K = mesaj::Kontrol;

double psnr(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  double t = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int s = 0; s < 24; s += 8) {
      const double d = double((a[i] >> s) & 0xFF) - double((b[i] >> s) & 0xFF);
      t += d * d;
    }
  }
  const double mse = t / (3.0 * static_cast<double>(a.size()));
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct KaroOrtami {
  explicit KaroOrtami(bool karo) {
    if (karo) {
      unsetenv("PELOVARD_KARO");
    } else {
      setenv("PELOVARD_KARO", "0", 1);
    }
  }
  ~KaroOrtami() { unsetenv("PELOVARD_KARO"); }
};

// The picture matches the host's once it stops changing: tiles exactly, H.264 within
// 30 dB PSNR. Input reaches the host in order; closing the window ends both sides.
TEST(OturumUctan, ResimGirdiVePencereKapanisi) {
  for (const bool karo : {true, false}) {
    SCOPED_TRACE(karo ? "tiles" : "H.264");
    KaroOrtami ortam(karo);
    Host h;
    Izleyici v(h.adres(), "246810");
    ASSERT_TRUE(v.bekle([](const GoruntuOlayi&) { return true; }, 10s)) << "no picture";
    EXPECT_EQ((v.son.sira & karo_biti) != 0, karo);

    const std::vector<mesaj::Girdi> girdiler{mesaj::Girdi::FareKonum{100, 200}, mesaj::Girdi::FareTus{0, true},
                                             mesaj::Girdi::FareTus{0, false}, mesaj::Girdi::Karakter{U'ğ'},
                                             mesaj::Girdi::Tus{0x1C, false, true}, mesaj::Girdi::Tus{0x1C, false, false}};
    for (const auto& g : girdiler) ASSERT_TRUE(v.girdi.dene(g));

    h.dondur();
    const auto esit = [&](const GoruntuOlayi& o) {
      const auto d = h.donmus();
      if (!d || o.genislik != G || o.yukseklik != Y) return false;
      return karo ? o.pikseller == *d : psnr(o.pikseller, *d) >= 30.0;
    };
    EXPECT_TRUE(v.bekle(esit, 10s)) << "last picture " << v.son.genislik << "×" << v.son.yukseklik;

    // The host applies input on its pool for blocking work: give it a moment.
    const auto sinir = std::chrono::steady_clock::now() + 5s;
    for (bool bitti = false; !bitti;) {
      {
        std::lock_guard k(h.girdi->m);
        bitti = h.girdi->olaylar.size() >= girdiler.size() || std::chrono::steady_clock::now() > sinir;
        if (bitti) {
          EXPECT_EQ(h.girdi->olaylar, girdiler);
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(v.sayac->alindi.load(), 0u);

    v.goruntu.reset();
    auto s = v.sonuc();
    EXPECT_TRUE(s) << s.error().mesaj;
    EXPECT_TRUE(h.olay_bekle(1)) << "the host session did not end";
  }
}

// The host's local user cuts the session: the viewer ends with the host's text.
TEST(OturumUctan, HostKesince) {
  HostAyari ayar;
  auto kes = std::make_shared<asenkron::Bildirim>();
  ayar.kes = kes;
  Host h(std::move(ayar));
  Izleyici v(h.adres(), "246810");
  ASSERT_TRUE(v.bekle([](const GoruntuOlayi&) { return true; }, 10s));
  kes->bildir_hepsi();
  auto s = v.sonuc();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().mesaj, "Bağlantı karşı taraftan kesildi");
  EXPECT_TRUE(h.olay_bekle(1));
}

// Sharing withdrawn while a personal-ticket session runs.
TEST(OturumUctan, PaylasimGeriAlinir) {
  HostAyari ayar;
  ayar.hesap_dogrula = [](const std::string&, const std::string&, const kimlik::AcikAnahtar&) {
    return std::optional(HesapKabul{"Hesap Sahibi", KisiselOturum{}, false, false});
  };
  ayar.paylasim_araligi = 200ms;
  ayar.paylasim_izle = [](const KisiselOturum&) { return std::optional(false); };
  Host h(std::move(ayar));
  BaglanSecenek sec;
  sec.bilet = Bilet{"belge", "imza"};
  Izleyici v(h.adres(), "", std::move(sec));
  auto s = v.sonuc();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().mesaj, "Paylaşım kaldırıldı; bağlantı kesildi");
  EXPECT_TRUE(h.olay_bekle(1));
}

// Over a link that loses 5 % of its datagrams and delays them by 40 ms, the picture
// still ends up equal to the host's once it stops changing.
TEST(OturumUctan, KayipliHatResmiOnarir) {
  KaroOrtami ortam(true);
  Host h;
  destek::HatAyari ayar;
  ayar.kayip = 0.05;
  ayar.gecikme = 40ms;
  ayar.oynama = 10ms;
  auto hat = destek::BozukHat::ac(h.adres(), ayar);
  ASSERT_TRUE(hat) << hat.error().mesaj;
  Izleyici v((*hat)->adres(), "246810");
  ASSERT_TRUE(v.bekle([](const GoruntuOlayi&) { return true; }, 15s)) << "no picture";
  std::this_thread::sleep_for(2s);  // the picture keeps changing meanwhile
  h.dondur();
  const auto esit = [&](const GoruntuOlayi& o) {
    const auto d = h.donmus();
    return d && o.genislik == G && o.yukseklik == Y && o.pikseller == *d;
  };
  EXPECT_TRUE(v.bekle(esit, 10s));
  EXPECT_GT((*hat)->ileri().kaybedilen.load() + (*hat)->geri().kaybedilen.load(), 0u);
  std::fprintf(stderr, "hat ileri %s geri %s; alındı %llu kayıp %llu anahtar %llu\n", (*hat)->ileri().metin().c_str(),
               (*hat)->geri().metin().c_str(), static_cast<unsigned long long>(v.sayac->alindi.load()),
               static_cast<unsigned long long>(v.sayac->kayip.load()),
               static_cast<unsigned long long>(v.sayac->anahtar_istegi.load()));
  v.goruntu.reset();
  EXPECT_TRUE(v.sonuc());
  EXPECT_TRUE(h.olay_bekle(1));
}

}  // namespace
