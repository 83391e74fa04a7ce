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

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
namespace asio = boost::asio;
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
TEST(OturumUctan, PictureInputAndWindowClose) {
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
TEST(OturumUctan, CutByTheHost) {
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
TEST(OturumUctan, SharingWithdrawn) {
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
TEST(OturumUctan, LossyLinkRepairsThePicture) {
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
