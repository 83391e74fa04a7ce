// The capture-and-encode thread driven headless: a clock of the test's own, a small
// moving-square source, a stand-in tile planner, and a viewer that acknowledges
// frames as the test's script says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "cekirdek/kare_dongusu.hpp"
#include "cekirdek/karo.hpp"
#include "cekirdek/kodlama.hpp"

using cekirdek::Baytlar;
using cekirdek::Saat;
using cekirdek::Sonuc;
using cekirdek::Zaman;
using cekirdek::hiz::HizDenetci;
using cekirdek::mesaj::KareBasligi;
using cekirdek::yakalama::Ekran;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t K = 0x8000'0000u;

class SahteSaat final : public Saat {
 public:
  Zaman t = Zaman{} + 1000h;
  Zaman simdi() override { return t; }
  std::chrono::system_clock::time_point duvar() override {
    return std::chrono::system_clock::time_point{} + 1'700'000'000s +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(t - (Zaman{} + 1000h));
  }
  void uyu(cekirdek::Sure s) override { t += s; }
};

// A gradient with a white square that moves per picture; after `resim_sayisi`
// pictures the screen stands still (nothing more arrives unless asked for with
// `tazele`).
class Kaynak final : public cekirdek::yakalama::Yakalayici {
 public:
  Kaynak(std::shared_ptr<SahteSaat> saat, std::uint32_t g, std::uint32_t y) : saat_(std::move(saat)), g_(g), y_(y) {}
  std::uint32_t resim_sayisi = UINT32_MAX;
  std::uint32_t surum_degisimi = UINT32_MAX;  // capture call after which the layout changes
  std::uint32_t hata_cagrisi = UINT32_MAX;    // capture call that fails
  std::uint32_t cagri = 0;
  std::uint32_t tazelenen = 0;
  std::function<void(std::uint32_t)> her_cagri;  // sees each capture call's number
  bool i420_destekli = false;                    // honours `i420_iste` as the X11 capture does
  std::vector<bool> i420_istekleri;
  std::optional<std::vector<cekirdek::karo::Dikdortgen>> degisen;  // what each picture says changed

  Sonuc<std::optional<Ekran>> yakala(std::chrono::milliseconds zaman_asimi) override {
    const auto n = cagri++;
    if (her_cagri) her_cagri(n);
    if (n == hata_cagrisi) return cekirdek::hata("kaynak koptu");
    const bool istendi = std::exchange(istendi_, false);
    if (n >= resim_sayisi && !istendi) {
      saat_->uyu(zaman_asimi);
      return std::nullopt;
    }
    saat_->uyu(std::min<std::chrono::milliseconds>(zaman_asimi, 5ms));
    Ekran e{Baytlar(std::size_t{g_} * y_ * 4), g_, y_};
    for (std::uint32_t r = 0; r < y_; ++r)
      for (std::uint32_t c = 0; c < g_; ++c) {
        auto* p = &e.veri[(std::size_t{r} * g_ + c) * 4];
        const bool kare = c >= (7 * n) % (g_ - 24) && c < (7 * n) % (g_ - 24) + 24 && r >= (3 * n) % (y_ - 24) &&
                          r < (3 * n) % (y_ - 24) + 24;
        p[0] = kare ? 255 : static_cast<std::uint8_t>(c);
        p[1] = kare ? 255 : static_cast<std::uint8_t>(r);
        p[2] = kare ? 255 : 90;
        p[3] = 255;
      }
    if (i420_destekli && i420_) {
      cekirdek::kodlama::i420_yap(e.veri.data(), std::size_t{g_} * 4, g_, y_, e.i420);
      e.veri = {};
    }
    e.degisen = degisen;
    return e;
  }
  void i420_iste(bool i420) override {
    i420_istekleri.push_back(i420);
    i420_ = i420;
  }
  std::vector<cekirdek::yakalama::EkranBilgisi> ekranlar() override { return {}; }
  Sonuc<void> sec(std::size_t) override { return {}; }
  std::size_t secili() override { return 0; }
  std::uint32_t ekran_surumu() override { return cagri > surum_degisimi ? 1 : 0; }
  void tazele() override {
    ++tazelenen;
    istendi_ = true;
  }

 private:
  bool istendi_ = false;
  bool i420_ = false;
  std::shared_ptr<SahteSaat> saat_;
  std::uint32_t g_, y_;
};

// Stands in for the tile planner: one update of 500 bytes per new picture, and one
// more after each reported loss.
struct PlanKaydi {
  int olusturma = 0;
  int bgrasiz = 0;  // pictures that came without BGRA pixels
  std::vector<std::uint32_t> alinan, kaybolan;
  std::vector<std::size_t> butceler;
};

class SahtePlan final : public KaroPlanlayici {
 public:
  explicit SahtePlan(PlanKaydi& k) : k_(k) { ++k_.olusturma; }
  void ekran(const Ekran& e, Zaman) override {
    if (e.veri.size() != std::size_t{e.genislik} * e.yukseklik * 4) ++k_.bgrasiz;
    yeni_ = true;
    g_ = e.genislik;
    y_ = e.yukseklik;
  }
  Sonuc<std::optional<KaroCiktisi>> guncelleme(std::uint32_t, std::size_t butce, Zaman) override {
    k_.butceler.push_back(butce);
    if (!yeni_ && bekleyen_ == 0) return std::nullopt;
    if (!yeni_) --bekleyen_;
    yeni_ = false;
    return KaroCiktisi{g_, y_, Baytlar(500, 0xAB)};
  }
  void alindi(std::uint32_t s) override { k_.alinan.push_back(s); }
  void kayboldu(std::uint32_t s, Zaman) override {
    k_.kaybolan.push_back(s);
    ++bekleyen_;
  }

 private:
  PlanKaydi& k_;
  bool yeni_ = false;
  int bekleyen_ = 0;
  std::uint32_t g_ = 0, y_ = 0;
};

struct Alinan {
  KareBasligi baslik;
  Baytlar veri;
  bool karo;
  Zaman t;
};

// One session's worth of thread inputs with a scripted viewer.
struct Duzen {
  std::shared_ptr<SahteSaat> saat = std::make_shared<SahteSaat>();
  GonderimPtr gonderim;
  std::shared_ptr<OrtakYakalayici> yakalayici = std::make_shared<OrtakYakalayici>();
  Kaynak* kaynak = nullptr;
  PlanKaydi plan;
  std::vector<Alinan> alinanlar;
  std::vector<std::string> iz;
  // Called for every queued frame; acknowledges it unless it returns false.
  std::function<bool(Duzen&, const Alinan&)> senaryo = [](Duzen&, const Alinan&) { return true; };
  bool kapali = false;

  Duzen(std::uint32_t ust_kbit, bool karo, std::uint32_t g = 128, std::uint32_t y = 96) {
    gonderim = std::make_shared<PaylasilanGonderim>(Gonderim(HizDenetci::yeni(ust_kbit, 10ms), 10ms, karo));
    auto k = std::make_unique<Kaynak>(saat, g, y);
    kaynak = k.get();
    yakalayici->yakalayici = std::move(k);
  }

  void hiz(std::uint32_t kbit) {
    std::lock_guard kilit(gonderim->kilit);
    gonderim->durum.denetci = HizDenetci::yeni(kbit, 10ms);  // starts and stays at its ceiling
  }
  void durdur() {
    std::lock_guard kilit(gonderim->kilit);
    gonderim->durum.durdur = true;
  }

  DonguGirdileri girdiler(bool karo) {
    DonguGirdileri d;
    d.gonderim = gonderim;
    d.yakalayici = yakalayici;
    d.azami_kbit = 8000;
    d.karo = karo;
    d.saat = saat;
    d.karo_planlayici = [this] { return std::make_unique<SahtePlan>(plan); };
    d.kucult = [](const Ekran& e, float oran) {
      // Nearest neighbour is enough to see the size the thread asks for.
      const auto g = static_cast<std::uint32_t>(static_cast<float>(e.genislik) * oran) & ~1u;
      const auto y = static_cast<std::uint32_t>(static_cast<float>(e.yukseklik) * oran) & ~1u;
      Ekran k{Baytlar(std::size_t{g} * y * 4), g, y};
      for (std::uint32_t r = 0; r < y; ++r)
        for (std::uint32_t c = 0; c < g; ++c)
          std::copy_n(&e.veri[(std::size_t{r * e.yukseklik / y} * e.genislik + c * e.genislik / g) * 4], 4,
                      &k.veri[(std::size_t{r} * g + c) * 4]);
      return k;
    };
    d.iz = [this](std::string_view s) { iz.emplace_back(s); };
    d.kuyruk = [this](KareOgesi&& o) {
      if (kapali) return false;
      alinanlar.push_back({o.baslik, std::move(o.veri), o.karo, saat->t});
      if (senaryo(*this, alinanlar.back())) {
        std::lock_guard kilit(gonderim->kilit);
        gonderim->durum.kare_alindi(o.baslik.sira, 10ms, saat->t);
      }
      return true;
    };
    return d;
  }

  std::vector<const Alinan*> tur(bool karo) const {
    std::vector<const Alinan*> v;
    for (const auto& a : alinanlar)
      if (a.karo == karo) v.push_back(&a);
    return v;
  }
};

// Stops the session once `n` frames have been queued.
std::function<bool(Duzen&, const Alinan&)> n_karede_dur(std::size_t n) {
  return [n](Duzen& d, const Alinan&) {
    if (d.alinanlar.size() >= n) d.durdur();
    return true;
  };
}

}  // namespace

TEST(KareDongusu, EsigiAltindaH264eGecerVeKarolaraDoner) {
  Duzen d(8000, true);
  ASSERT_EQ(d.gonderim->durum.denetci.kbit(), 3000u);
  Zaman t_dusuk{}, t_yuksek{};
  std::size_t ilk_karo_sayisi = 0;
  int evre = 0;
  d.senaryo = [&](Duzen& z, const Alinan& a) {
    const auto tiles = z.tur(true).size(), h264 = z.tur(false).size();
    if (evre == 0 && tiles == 10) {
      z.hiz(799), t_dusuk = a.t, evre = 1;
    } else if (evre == 1 && h264 == 20) {
      z.hiz(1500), t_yuksek = a.t, evre = 2;
    } else if (evre == 2 && a.karo) {
      ilk_karo_sayisi = tiles - 1, evre = 3;
    } else if (evre == 3 && tiles == ilk_karo_sayisi + 5) {
      z.durdur();
    }
    return true;
  };
  ASSERT_TRUE(kare_is_parcacigi(d.girdiler(true)));

  const auto tiles = d.tur(true), h264 = d.tur(false);
  ASSERT_EQ(tiles.size(), ilk_karo_sayisi + 5);
  ASSERT_GE(h264.size(), 20u);
  // Tile numbers carry the top bit and keep counting across the H.264 stretch.
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(tiles[i]->baslik.sira, K | (i + 1));
    EXPECT_FALSE(tiles[i]->baslik.anahtar_kare);
    EXPECT_EQ(tiles[i]->baslik.genislik, 128);
  }
  for (std::size_t i = 0; i < h264.size(); ++i) EXPECT_EQ(h264[i]->baslik.sira, i + 1);
  // Low for 1 s → H.264, starting with a key frame; high for 5 s → tiles again,
  // from a fresh planner.
  EXPECT_GE(h264.front()->t - t_dusuk, 1s);
  EXPECT_LT(h264.front()->t - t_dusuk, 1s + 100ms);
  EXPECT_TRUE(h264.front()->baslik.anahtar_kare);
  EXPECT_TRUE(cekirdek::kodlama::anahtar_kare_mi(h264.front()->veri));
  EXPECT_EQ(std::count_if(h264.begin(), h264.end(), [](auto* a) { return a->baslik.anahtar_kare; }), 1);
  EXPECT_GE(tiles[ilk_karo_sayisi]->t - t_yuksek, 5s);
  EXPECT_LT(tiles[ilk_karo_sayisi]->t - t_yuksek, 5s + 100ms);
  EXPECT_EQ(d.plan.olusturma, 2);
  // Acknowledged tile updates reach the planner; budgets follow the rate.
  EXPECT_GE(d.plan.alinan.size(), ilk_karo_sayisi);
  EXPECT_EQ(d.plan.alinan.front(), K | 1);
  EXPECT_EQ(d.plan.butceler.front(), 12375u);  // 3000 kbit/s × 33 ms
  EXPECT_EQ(d.plan.butceler.back(), 8192u);    // 1500 kbit/s × 33 ms is 6187, raised
}

TEST(KareDongusu, H264OturumuGecmezVeDuzenDegisiminiBildirir) {
  Duzen d(8000, false);
  d.kaynak->surum_degisimi = 10;
  d.senaryo = n_karede_dur(240);  // 8 s at 30 frames per second and 3000 kbit/s
  ASSERT_TRUE(kare_is_parcacigi(d.girdiler(false)));
  EXPECT_EQ(d.tur(true).size(), 0u);
  ASSERT_EQ(d.alinanlar.size(), 240u);
  EXPECT_GE(d.alinanlar.back().t - d.alinanlar.front().t, 7s);
  EXPECT_TRUE(d.alinanlar.front().baslik.anahtar_kare);
  for (std::size_t i = 1; i < d.alinanlar.size(); ++i) EXPECT_FALSE(d.alinanlar[i].baslik.anahtar_kare) << i;
  EXPECT_EQ(d.plan.olusturma, 0);
  EXPECT_TRUE(d.gonderim->durum.ekranlar_degisti);
  // Frame pacing: one frame per 33 ms interval.
  EXPECT_EQ(d.alinanlar[1].t - d.alinanlar[0].t, 33ms);
  EXPECT_EQ(d.alinanlar[0].baslik.zaman % 1'000'000, 5'000u);  // wall clock in microseconds
}

// H.264 takes the capture's I420 pictures, which give the stream the BGRA ones
// give; reduced pictures are scaled from BGRA, so while the rate asks for them the
// capture is asked for BGRA and an I420 picture is taken again; tiles always get BGRA.
TEST(KareDongusu, H264YakalamaninI420BiciminiKullanir) {
  struct Durum {
    std::uint32_t kbit;
    std::uint16_t genislik;
    std::vector<bool> istekler;
  };
  for (const auto& dr : {Durum{3000, 128, {true}}, Durum{400, 96, {true, false}}}) {
    SCOPED_TRACE(dr.kbit);
    std::vector<Alinan> akislar[2];
    for (const bool destekli : {false, true}) {
      Duzen d(8000, false);
      d.hiz(dr.kbit);
      d.kaynak->i420_destekli = destekli;
      d.senaryo = n_karede_dur(30);
      ASSERT_TRUE(kare_is_parcacigi(d.girdiler(false)));
      EXPECT_EQ(d.kaynak->i420_istekleri, dr.istekler);
      for (const auto& a : d.alinanlar) EXPECT_EQ(a.baslik.genislik, dr.genislik);
      akislar[destekli] = std::move(d.alinanlar);
    }
    ASSERT_EQ(akislar[0].size(), 30u);
    ASSERT_EQ(akislar[1].size(), 30u);
    // The dropped I420 picture shifts the reduced stream by one capture.
    if (dr.kbit < 700) continue;
    for (std::size_t i = 0; i < 30; ++i) {
      EXPECT_EQ(akislar[0][i].veri, akislar[1][i].veri) << i;
      EXPECT_EQ(akislar[0][i].baslik.anahtar_kare, akislar[1][i].baslik.anahtar_kare) << i;
    }
  }

  Duzen d(8000, true);
  d.kaynak->i420_destekli = true;
  int evre = 0;
  std::size_t onceki_karolar = 0;  // tile frames sent before H.264
  d.senaryo = [&](Duzen& z, const Alinan& a) {
    const auto tiles = z.tur(true).size(), h264 = z.tur(false).size();
    if (evre == 0 && tiles == 5) {
      z.hiz(799), evre = 1;
    } else if (evre == 1 && h264 == 5) {
      // Tiles went on during the second before the switch.
      z.hiz(1500), onceki_karolar = tiles, evre = 2;
    } else if ((evre == 2 && a.karo && tiles == onceki_karolar + 5) || z.alinanlar.size() >= 2000) {
      z.durdur();
    }
    return true;
  };
  ASSERT_TRUE(kare_is_parcacigi(d.girdiler(true)));
  EXPECT_EQ(evre, 2);
  EXPECT_EQ(d.tur(true).size(), onceki_karolar + 5);
  EXPECT_EQ(d.kaynak->i420_istekleri, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(d.plan.bgrasiz, 0);
  EXPECT_GE(d.tur(false).size(), 5u);
}

TEST(KareDongusu, VazgecilenH264KaresiAnahtarKareIster) {
  Duzen d(8000, false);
  d.senaryo = [](Duzen& z, const Alinan& a) {
    if (z.alinanlar.size() >= 90) z.durdur();
    return a.baslik.sira != 3;  // frame 3 is never acknowledged
  };
  ASSERT_TRUE(kare_is_parcacigi(d.girdiler(false)));
  std::vector<std::size_t> anahtarlar;
  for (std::size_t i = 0; i < d.alinanlar.size(); ++i)
    if (d.alinanlar[i].baslik.anahtar_kare) anahtarlar.push_back(i);
  ASSERT_EQ(anahtarlar.size(), 2u);
  EXPECT_EQ(anahtarlar[0], 0u);
  // Given up after 1 s (3 × 10 ms + 600 ms, raised) plus its transmission time.
  const auto& kayip = d.alinanlar[2];
  const auto& anahtar = d.alinanlar[anahtarlar[1]];
  EXPECT_GT(anahtar.t - kayip.t, 1s);
  EXPECT_LT(anahtar.t - kayip.t, 1s + 100ms);
  EXPECT_TRUE(cekirdek::kodlama::anahtar_kare_mi(anahtar.veri));
  EXPECT_TRUE(d.gonderim->durum.yolda.empty());
}

// Three give-ups in one pass cut the rate; the frame behind them is still judged
// at the rate the pass began with (1000 kbit/s: 1 s + 1 s for 125,000 bytes).
TEST(KareDongusu, VazgecmeEsigiGecisinHiziyla) {
  for (const bool karo : {false, true}) {
    Duzen d(1000, karo);
    d.senaryo = n_karede_dur(1);
    const Zaman bas = d.saat->t;
    {
      std::lock_guard kilit(d.gonderim->kilit);
      auto& g = d.gonderim->durum;
      for (std::uint32_t i = 1; i <= 3; ++i) g.yolda.push_back({i, bas - 3s, 100});
      g.yolda.push_back({4, bas - 2100ms, 125'000});
    }
    ASSERT_TRUE(kare_is_parcacigi(d.girdiler(karo)));
    ASSERT_EQ(d.alinanlar.size(), 1u);
    // At the lowered 800 kbit/s it would have waited until 2.25 s, 150 ms more.
    EXPECT_LT(d.alinanlar[0].t - bas, 50ms) << "karo " << karo;
    EXPECT_EQ(d.gonderim->durum.denetci.kbit(), 800u);
  }
}

TEST(KareDongusu, VazgecilenKaroGuncellemesiPlanlayiciyaKayipOlarakUlasir) {
  Duzen d(8000, true);
  d.senaryo = [](Duzen& z, const Alinan& a) {
    if (z.alinanlar.size() >= 60) z.durdur();
    return a.baslik.sira != (K | 3);
  };
  ASSERT_TRUE(kare_is_parcacigi(d.girdiler(true)));
  EXPECT_EQ(d.plan.kaybolan, std::vector<std::uint32_t>{K | 3});
  EXPECT_EQ(std::count(d.plan.alinan.begin(), d.plan.alinan.end(), K | 3), 0);
}

TEST(KareDongusu, DuraganEkrandaBirKezYenilenir) {
  struct Durum {
    std::uint32_t kbit;
    std::size_t kareler;
    std::uint16_t genislik;  // of moving pictures
  };
  // From 400 kbit/s one refresh follows the five moving pictures, at full size even
  // when moving pictures are reduced (0.75 below 700 kbit/s); below 400 none.
  for (const auto& dr : {Durum{3000, 6, 128}, Durum{400, 6, 96}, Durum{399, 5, 96}, Durum{300, 5, 96}}) {
    Duzen d(8000, false);
    d.hiz(dr.kbit);
    d.kaynak->resim_sayisi = 5;
    // The source stops the session from inside its own capture call.
    struct Durdurucu final : cekirdek::yakalama::Yakalayici {
      std::unique_ptr<cekirdek::yakalama::Yakalayici> ic;
      std::shared_ptr<SahteSaat> saat;
      GonderimPtr gonderim;
      Zaman son;
      Sonuc<std::optional<Ekran>> yakala(std::chrono::milliseconds z) override {
        if (saat->t >= son) {
          std::lock_guard k(gonderim->kilit);
          gonderim->durum.durdur = true;
        }
        return ic->yakala(z);
      }
      std::vector<cekirdek::yakalama::EkranBilgisi> ekranlar() override { return {}; }
      Sonuc<void> sec(std::size_t) override { return {}; }
      std::size_t secili() override { return 0; }
    };
    auto sar = std::make_unique<Durdurucu>();
    sar->ic = std::move(d.yakalayici->yakalayici);
    sar->saat = d.saat;
    sar->gonderim = d.gonderim;
    sar->son = d.saat->t + 3s;  // a static stretch of about 3 s
    d.yakalayici->yakalayici = std::move(sar);
    ASSERT_TRUE(kare_is_parcacigi(d.girdiler(false)));
    ASSERT_EQ(d.alinanlar.size(), dr.kareler) << dr.kbit;
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(d.alinanlar[i].baslik.genislik, dr.genislik) << dr.kbit;
    if (dr.kareler == 6) {
      const auto& y = d.alinanlar[5];
      EXPECT_TRUE(y.baslik.anahtar_kare);
      EXPECT_EQ(y.baslik.genislik, 128);  // full size
      EXPECT_EQ(y.baslik.yukseklik, 96);
      EXPECT_GE(y.t - d.alinanlar[4].t, 300ms);
      EXPECT_LT(y.t - d.alinanlar[4].t, 400ms);
      EXPECT_TRUE(cekirdek::kodlama::anahtar_kare_mi(y.veri));
    }
  }
}

// A screen that never changes still reaches a new session: each cycle asks the source
// for the current picture before its first capture.
TEST(KareDongusu, DuraganEkrandaCevrimResimleBaslar) {
  for (const bool karo : {true, false}) {
    SCOPED_TRACE(karo ? "karo" : "h264");
    Duzen d(8000, karo);
    d.kaynak->resim_sayisi = 0;
    d.kaynak->her_cagri = [&d](std::uint32_t n) {
      if (n == 40) d.durdur();
    };
    ASSERT_TRUE(kare_is_parcacigi(d.girdiler(karo)));
    EXPECT_EQ(d.kaynak->tazelenen, 1u);
    ASSERT_FALSE(d.alinanlar.empty());
    EXPECT_EQ(d.alinanlar.front().karo, karo);
    EXPECT_EQ(d.alinanlar.front().baslik.genislik, 128);
    if (!karo) {
      EXPECT_TRUE(d.alinanlar.front().baslik.anahtar_kare);
    }
  }
}

TEST(KareDongusu, KapaliKuyruktaDururYakalamaHatasiylaBiter) {
  Duzen d(8000, false);
  d.senaryo = [](Duzen& z, const Alinan&) {
    if (z.alinanlar.size() == 3) z.kapali = true;
    return true;
  };
  EXPECT_TRUE(kare_is_parcacigi(d.girdiler(false)));
  EXPECT_EQ(d.alinanlar.size(), 3u);

  Duzen e(8000, true);
  e.kaynak->hata_cagrisi = 4;
  auto s = kare_is_parcacigi(e.girdiler(true));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().mesaj, "kaynak koptu");
}

TEST(KareDongusu, IzSatirlari) {
  ::setenv("PELOVARD_IZ", "1", 1);
  // Rates pinned at their ceiling, so that clean acknowledgements do not raise them.
  Duzen d(8000, false);
  d.hiz(3000);
  d.senaryo = n_karede_dur(80);
  ASSERT_TRUE(kare_is_parcacigi(d.girdiler(false)));
  Duzen k(8000, true);
  k.hiz(3000);
  k.senaryo = n_karede_dur(80);
  ASSERT_TRUE(kare_is_parcacigi(k.girdiler(true)));
  ::unsetenv("PELOVARD_IZ");
  Duzen sessiz(8000, false);
  sessiz.senaryo = n_karede_dur(80);
  ASSERT_TRUE(kare_is_parcacigi(sessiz.girdiler(false)));
  EXPECT_TRUE(sessiz.iz.empty());

  ASSERT_EQ(d.iz.size(), 2u);
  const std::regex h264(
      R"(\[iz\] hedef Hedef \{ kbit: 3000, fps: 30, olcek: 1\.0 \} rtt 10ms yolda [01] \| (\d+) kare (\d+) kbit anahtar \[(\d*)\] iptal 0
)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(d.iz[0], m, h264)) << d.iz[0];
  EXPECT_EQ(m[3].str(), std::to_string(d.alinanlar[0].veri.size()));
  EXPECT_TRUE(std::regex_match(d.iz[1], m, h264)) << d.iz[1];
  EXPECT_EQ(m[3].str(), "");
  EXPECT_EQ(m[1].str(), "31");  // frames at 0, 33, …, 990 ms of the window

  ASSERT_EQ(k.iz.size(), 2u);
  const std::regex karo(
      R"(\[iz-karo\] hedef Hedef \{ kbit: 3000, fps: 30, olcek: 1\.0 \} rtt 10ms yolda [01] \| (\d+) güncelleme (\d+) kbit kayıp 0
)");
  ASSERT_TRUE(std::regex_match(k.iz[1], m, karo)) << k.iz[1];
  EXPECT_EQ(m[1].str(), "31");
  EXPECT_EQ(m[2].str(), "124");  // 31 × 500 bytes / 125
}

TEST(KareDongusu, GercekPlanlayiciVeSentetikKaynakResmiYenidenKurar) {
  // The host tile planner and codec behind the thread, the synthetic screen in
  // front; the viewer side applies every update to a canvas. After a stretch of
  // H.264 the tile side starts again from an empty canvas: a fresh canvas fed only
  // the later updates shows the whole picture.
  Duzen d(8000, true, 320, 240);
  ASSERT_EQ(d.gonderim->durum.denetci.kbit(), 3000u);
  d.yakalayici->yakalayici = std::make_unique<cekirdek::yakalama::SentetikKaynak>(1, 0, 320, 240);
  cekirdek::karo::Tuval tuval, sonraki;
  int evre = 0;
  std::size_t sonraki_sayisi = 0;
  d.senaryo = [&](Duzen& z, const Alinan& a) {
    if (a.karo) {
      auto g = cekirdek::ikili::coz<cekirdek::karo::KaroGuncelleme>(a.veri);
      EXPECT_TRUE(g) << g.error().mesaj;
      if (!g) return true;
      EXPECT_TRUE(tuval.uygula(*g));
      if (evre == 2) {
        EXPECT_TRUE(sonraki.uygula(*g));
        ++sonraki_sayisi;
      }
    }
    const auto tiles = z.tur(true).size(), h264 = z.tur(false).size();
    if (evre == 0 && tiles == 20) {
      z.hiz(700), evre = 1;
    } else if (evre == 1 && h264 == 10) {
      z.hiz(3000), evre = 2;
    } else if (evre == 2 && sonraki_sayisi == 30) {
      z.durdur();
    }
    return true;
  };
  auto g = d.girdiler(true);
  g.karo_planlayici = karo_planlayicisi;
  ASSERT_TRUE(kare_is_parcacigi(g));
  ASSERT_EQ(sonraki_sayisi, 30u);
  const auto& kaynak = static_cast<cekirdek::yakalama::SentetikKaynak&>(*d.yakalayici->yakalayici);
  // The picture of the last capture, rebuilt the way the source draws it.
  cekirdek::yakalama::SentetikKaynak es(1, 0, 320, 240, kaynak.sayac() - 1);
  const auto son = es.resim();
  for (const auto* t : {&tuval, &sonraki}) {
    ASSERT_EQ(t->genislik, 320u);
    ASSERT_EQ(t->yukseklik, 240u);
    double fark = 0;
    for (std::size_t i = 0; i < t->pikseller.size(); ++i)
      for (int k = 0; k < 3; ++k)
        fark += std::abs(int((t->pikseller[i] >> (8 * k)) & 0xFF) - int(son.veri[i * 4 + static_cast<std::size_t>(k)]));
    EXPECT_LT(fark / (3.0 * t->pikseller.size()), 3.0);
  }
}

TEST(KareDongusu, EkranListesiGirdiyiSeciliEkranaYoneltir) {
  struct Girdi final : cekirdek::girdi::GirdiUygulayici {
    std::vector<std::optional<cekirdek::yakalama::EkranBilgisi>> ekranlar;
    void uygula(const cekirdek::mesaj::Girdi&) override {}
    void ekran(std::optional<cekirdek::yakalama::EkranBilgisi> e) override { ekranlar.push_back(std::move(e)); }
    void ctrl_alt_del() override {}
  };
  OrtakYakalayici y;
  y.yakalayici = std::make_unique<cekirdek::yakalama::SentetikKaynak>(3, 0, 1280, 720);
  OrtakGirdi g;
  auto girdi = std::make_unique<Girdi>();
  auto* kayit = girdi.get();
  g.uygulayici = std::move(girdi);
  ASSERT_TRUE(y.yakalayici->sec(2));
  auto e = ekranlari_bildir(y, g);
  ASSERT_EQ(e.ekranlar.size(), 3u);
  EXPECT_EQ(e.secili, 2);
  ASSERT_EQ(kayit->ekranlar.size(), 1u);
  ASSERT_TRUE(kayit->ekranlar[0]);
  EXPECT_EQ(kayit->ekranlar[0]->ad, "Ekran 3");
  EXPECT_EQ(kayit->ekranlar[0]->x, 2560);
  // One screen: an empty list, so the applier gets no screen.
  y.yakalayici = std::make_unique<cekirdek::yakalama::SentetikKaynak>(1, 0, 1280, 720);
  e = ekranlari_bildir(y, g);
  EXPECT_TRUE(e.ekranlar.empty());
  EXPECT_EQ(e.secili, 0);
  ASSERT_EQ(kayit->ekranlar.size(), 2u);
  EXPECT_FALSE(kayit->ekranlar[1]);
}

TEST(KareDongusu, DatagramBicimi) {
  const KareBasligi b{K | 5, 1'700'000'000'000'000, 1920, 1080, false};
  const Baytlar veri{1, 2, 3, 4, 5};
  auto d = datagram_karesi(b, veri);
  ASSERT_TRUE(d);
  const auto n = cekirdek::ikili::kodla(b).size();
  ASSERT_EQ(d->size(), n + veri.size() + 2);
  EXPECT_EQ((*d)[0], 0);
  EXPECT_EQ((*d)[1], n);
  auto geri = datagram_coz(*d);
  ASSERT_TRUE(geri);
  EXPECT_EQ(geri->first, b);
  EXPECT_EQ(geri->second, veri);

  auto bos = datagram_karesi(b, {});
  ASSERT_TRUE(bos);
  auto bos_geri = datagram_coz(*bos);
  ASSERT_TRUE(bos_geri);
  EXPECT_TRUE(bos_geri->second.empty());

  struct Durum {
    const char* ad;
    Baytlar d;
  };
  Baytlar kisa(*d);
  kisa.resize(n + 1);
  Baytlar bozuk{0, 3, 0x80, 0x80, 0x80};  // a varint that never ends
  const Durum reddedilenler[] = {
      {"empty", {}},
      {"one byte", {0}},
      {"stated length past the end", {0, 9, 1, 2}},
      {"header cut", kisa},
      {"header does not decode", bozuk},
  };
  for (const auto& r : reddedilenler) EXPECT_FALSE(datagram_coz(r.d)) << r.ad;
}

// The rest of a frame interval is slept through the session's wait, which input cuts
// short: without input the frames keep the target's pace (30 a second here), with
// fresh input they follow the capture (one picture each 5 ms), in both modes.
TEST(KareDongusu, GirdiKalanAraligiKeser) {
  for (const bool karo : {true, false}) {
    for (const bool girdi : {false, true}) {
      SCOPED_TRACE(std::string(karo ? "karo" : "h264") + (girdi ? ", girdi" : ", girdisiz"));
      Duzen d(8000, karo);
      d.senaryo = n_karede_dur(20);
      auto g = d.girdiler(karo);
      int bekleme = 0;
      g.girdiye_dek = [&d, &bekleme, girdi](cekirdek::Sure s) {
        ++bekleme;
        if (!girdi) d.saat->uyu(s);
      };
      ASSERT_TRUE(kare_is_parcacigi(std::move(g)));
      ASSERT_EQ(d.alinanlar.size(), 20u);
      // Without input every frame but the last waits; with it, the passes between two
      // on the pace use up the pace's interval, and the one that ends it has none left.
      EXPECT_GE(bekleme, girdi ? 15 : 19);
      const auto ara = (d.alinanlar.back().t - d.alinanlar.front().t) / 19;
      if (girdi) {
        EXPECT_LE(ara, 10ms);
      } else {
        EXPECT_GE(ara, 30ms);
      }
    }
  }
}

// A wait cut short by a picture grabbed out of pace gives a pass between two of the
// pace's, which leaves the pace where it was: the next frame comes when it would have
// without it. Such a pass sends a small change with the least budget, so that its
// encoding does not fill up with what the pace brings anyway; a large one, or one
// that does not say what changed, gets the pace's budget.
TEST(KareDongusu, TempoDisiGecisTempoyuKaydirmaz) {
  using cekirdek::karo::Dikdortgen;
  struct Durum {
    const char* ad;
    std::optional<std::vector<Dikdortgen>> degisen;
    std::size_t tempo_disi_butce;
  };
  // 3000 kbit/s at 33 ms: 12,375 bytes on the pace.
  const Durum durumlar[] = {
      {"a small change", std::vector<Dikdortgen>{{64, 64, 64, 64}}, 8192},
      {"a large change", std::vector<Dikdortgen>{{0, 0, 640, 480}}, 12375},
      {"changed anywhere", std::nullopt, 12375},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Duzen dz(8000, true, 640, 480);
    dz.hiz(3000);
    dz.kaynak->degisen = d.degisen;
    dz.senaryo = n_karede_dur(5);
    auto g = dz.girdiler(true);
    int bekleme = 0;
    g.girdiye_dek = [&dz, &bekleme](cekirdek::Sure s) {
      // The second wait ends at once: a picture out of pace is ready.
      if (++bekleme != 2) dz.saat->uyu(s);
    };
    ASSERT_TRUE(kare_is_parcacigi(std::move(g)));
    ASSERT_EQ(dz.alinanlar.size(), 5u);
    const auto& a = dz.alinanlar;
    EXPECT_EQ(a[1].t - a[0].t, 33ms);
    EXPECT_EQ(a[2].t - a[1].t, 5ms);   // out of pace: at once
    EXPECT_EQ(a[3].t - a[1].t, 33ms);  // the pace as before
    EXPECT_EQ(a[4].t - a[3].t, 33ms);
    ASSERT_EQ(dz.plan.butceler.size(), 5u);
    EXPECT_EQ(dz.plan.butceler[1], 12375u);
    EXPECT_EQ(dz.plan.butceler[2], d.tempo_disi_butce);
    EXPECT_EQ(dz.plan.butceler[3], 12375u);
  }
}
