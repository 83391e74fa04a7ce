#include "cekirdek/mac.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace cekirdek;
using namespace cekirdek::mac;
using namespace std::chrono_literals;

constexpr auto kisa = 50ms;  // stands in for the ten-second waits

struct SahteAkis final : Akis {
  SahteAkis(int& canli, int& tazelenen, std::vector<bool>& i420) : canli_(canli), tazelenen_(tazelenen), i420_(i420) {
    ++canli_;
  }
  ~SahteAkis() override { --canli_; }
  void tazele() override { ++tazelenen_; }
  void i420_iste(bool i420) override { i420_.push_back(i420); }
  int& canli_;
  int& tazelenen_;
  std::vector<bool>& i420_;
};

// A system with a settable display list and scriptable failures.
struct Sahte final : EkranArkasi {
  bool izin = true;
  int istenen_izin = 0;
  std::vector<ArkaEkran> liste;
  std::optional<std::string> icerik_hatasi;
  bool icerik_sessiz = false;
  std::function<void(IcerikSonucu)> bekleyen_icerik;
  std::optional<std::string> olusturma_hatasi;
  std::optional<std::string> baslatma_hatasi;
  bool baslatma_sessiz = false;
  std::vector<AkisAyari> ayarlar;
  std::shared_ptr<Paylasim> hedef;
  int canli_akis = 0;
  int tazelenen = 0;
  std::vector<bool> i420_istekleri;  // reaching the streams, in order
  // Delivered by the stream while it starts, as a real one does with its first grab.
  std::optional<yakalama::Ekran> baslarken;

  bool izin_var() override { return izin; }
  void izin_iste() override { ++istenen_izin; }
  void icerik_al(std::function<void(IcerikSonucu)> tamam) override {
    if (icerik_sessiz) {
      bekleyen_icerik = std::move(tamam);
    } else if (icerik_hatasi) {
      tamam(std::unexpected(*icerik_hatasi));
    } else {
      // Answer from another thread, as the system does.
      std::thread([tamam, l = liste] { tamam(l); }).join();
    }
  }
  std::expected<std::unique_ptr<Akis>, std::string> akis_olustur(const AkisAyari& ayar,
                                                                 std::shared_ptr<Paylasim> h) override {
    if (olusturma_hatasi) return std::unexpected(*olusturma_hatasi);
    ayarlar.push_back(ayar);
    hedef = std::move(h);
    return std::make_unique<SahteAkis>(canli_akis, tazelenen, i420_istekleri);
  }
  int baslatilan = 0;
  void baslat(Akis&, std::function<void(std::optional<std::string>)> tamam) override {
    ++baslatilan;
    if (baslarken) hedef->koy(*baslarken);
    if (!baslatma_sessiz) tamam(baslatma_hatasi);
  }
};

ArkaEkran ekran(std::uint64_t kimlik, double x, double y, double g, double h, bool ana, std::uint32_t pg = 0,
                std::uint32_t ph = 0) {
  return ArkaEkran{kimlik, x, y, g, h, ana, pg, ph};
}

yakalama::Ekran resim(std::uint8_t deger) {
  return yakalama::Ekran{Baytlar(16, deger), 2, 2};
}

TEST(MacListe, SiraliVeAdli) {
  Sahte s;
  s.liste = {ekran(7, 0, 0, 1512, 982, true, 3024, 1964), ekran(8, -1366, 0, 1366, 768, false, 1366, 768),
             ekran(9, 1512, 200, 1025, 800.9, false), ekran(10, 1512, -100, 640, 480, false),
             ekran(11, std::nan(""), -1e12, -5, 1e12, false)};
  auto l = ekran_listesi(s, kisa);
  ASSERT_TRUE(l) << l.error().mesaj;
  std::vector<yakalama::EkranBilgisi> bilgiler;
  for (const auto& o : *l) bilgiler.push_back(o.bilgi);
  const std::vector<yakalama::EkranBilgisi> beklenen = {
      {"Ekran 1", -1366, 0, 1366, 768, false},
      {"Ekran 2", 0, INT32_MIN, 0, 4294967295u, false},  // not-a-number is 0, the rest saturates
      {"Ekran 3", 0, 0, 1512, 982, true},
      {"Ekran 4", 1512, -100, 640, 480, false},
      {"Ekran 5", 1512, 200, 1025, 800, false},
  };
  EXPECT_EQ(bilgiler, beklenen);
  EXPECT_EQ((*l)[0].arka.kimlik, 8u);
}

TEST(MacListe, Hatalar) {
  Sahte s;
  s.icerik_hatasi = "reddedildi";
  EXPECT_EQ(ekran_listesi(s, kisa).error().mesaj,
            "ekran listesi alınamadı: reddedildi");
  s.icerik_hatasi.reset();
  s.icerik_sessiz = true;
  EXPECT_EQ(ekran_listesi(s, kisa).error().mesaj, "ekran listesi zaman aşımı");
  // The answer that comes after the caller gave up goes nowhere.
  s.bekleyen_icerik(std::vector<ArkaEkran>{});
}

TEST(MacYakalayici, IlkSecimAnaEkranVeNoktaBoyu) {
  auto s = std::make_shared<Sahte>();
  s->liste = {ekran(1, 0, 0, 1512, 982, true, 3024, 1964), ekran(2, -1025, 0, 1025, 768, false, 1025, 768)};
  auto y = MacYakalayici::yeni(s, kisa);
  ASSERT_TRUE(y) << y.error().mesaj;
  EXPECT_EQ((*y)->secili(), 1u);
  ASSERT_EQ(s->ayarlar.size(), 1u);
  EXPECT_EQ(s->ayarlar[0].ekran.kimlik, 1u);
  EXPECT_EQ(s->ayarlar[0].genislik, 1512u);
  EXPECT_EQ(s->ayarlar[0].yukseklik, 982u);
  EXPECT_EQ(s->ayarlar[0].en_kisa_aralik, en_kisa_kare_araligi);
  EXPECT_TRUE(s->ayarlar[0].imlec);

  // The odd-width display on the left, captured at an even width.
  ASSERT_TRUE((*y)->sec(0));
  EXPECT_EQ(s->ayarlar.back().genislik, 1024u);
  EXPECT_EQ(s->ayarlar.back().yukseklik, 768u);
  EXPECT_EQ(s->canli_akis, 1);  // the previous stream is gone

  // A scaled mode smaller than the point size is the picture size.
  s->liste[0] = ekran(1, 0, 0, 1600, 1000, true, 1280, 801);
  ASSERT_TRUE((*y)->sec(1));
  EXPECT_EQ(s->ayarlar.back().genislik, 1280u);
  EXPECT_EQ(s->ayarlar.back().yukseklik, 800u);
}

TEST(MacYakalayici, SecEkraniKokunuBularakYenidenBulur) {
  auto s = std::make_shared<Sahte>();
  s->liste = {ekran(1, 0, 0, 800, 600, true), ekran(2, 800, 0, 800, 600, false)};
  auto y = MacYakalayici::yeni(s, kisa);
  ASSERT_TRUE(y);
  EXPECT_EQ((*y)->secili(), 0u);

  // A display was added on the left since the last list: index 1 of the old list is
  // found again by its origin, under its new index.
  s->liste.push_back(ekran(3, -800, 0, 800, 600, false));
  ASSERT_TRUE((*y)->sec(1));
  EXPECT_EQ((*y)->secili(), 2u);
  EXPECT_EQ(s->ayarlar.back().ekran.kimlik, 2u);
  EXPECT_EQ((*y)->ekranlar().size(), 3u);

  // The selected display vanished: the main display is taken.
  s->liste = {ekran(1, 0, 0, 800, 600, true), ekran(3, -800, 0, 800, 600, false)};
  ASSERT_TRUE((*y)->kur());
  EXPECT_EQ((*y)->secili(), 1u);

  EXPECT_EQ((*y)->sec(2).error().mesaj, "böyle bir ekran yok");
  EXPECT_EQ((*y)->secili(), 1u);
}

TEST(MacYakalayici, KurmaHatalari) {
  auto s = std::make_shared<Sahte>();
  s->liste = {ekran(1, 0, 0, 800, 600, true)};
  s->olusturma_hatasi = "olmadi";
  EXPECT_EQ(MacYakalayici::yeni(s, kisa).error().mesaj, "yakalama kurulamadı: olmadi");
  s->olusturma_hatasi.reset();
  s->baslatma_hatasi = "basladi degil";
  EXPECT_EQ(MacYakalayici::yeni(s, kisa).error().mesaj, "ekran yakalama başlamadı: basladi degil");
  EXPECT_EQ(s->canli_akis, 0);
  s->baslatma_hatasi.reset();
  s->baslatma_sessiz = true;  // silence counts as started
  EXPECT_TRUE(MacYakalayici::yeni(s, kisa));
  s->baslatma_sessiz = false;
  s->liste.clear();
  EXPECT_EQ(MacYakalayici::yeni(s, kisa).error().mesaj, "ekran bulunamadı");
}

TEST(MacYakalayici, YalnizEnYeniResimVeSecimdenSonraEskisiYok) {
  auto s = std::make_shared<Sahte>();
  s->liste = {ekran(1, 0, 0, 800, 600, true), ekran(2, 800, 0, 800, 600, false)};
  auto y = MacYakalayici::yeni(s, kisa);
  ASSERT_TRUE(y);
  s->hedef->koy(resim(1));
  s->hedef->koy(resim(2));
  auto r = (*y)->yakala(0ms);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->veri[0], 2);
  r = (*y)->yakala(0ms);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);

  // A picture delivered later within the time-out is returned.
  std::thread t([h = s->hedef] {
    std::this_thread::sleep_for(20ms);
    h->koy(resim(3));
  });
  r = (*y)->yakala(10s);
  t.join();
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->veri[0], 3);

  s->hedef->koy(resim(4));
  ASSERT_TRUE((*y)->sec(1));
  r = (*y)->yakala(0ms);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

// A stream of a still screen sends its first picture and then nothing: that picture
// must survive the start, and a new session asks the running stream for the screen.
TEST(MacYakalayici, IlkResimKalirVeTazelemeAkisaGider) {
  auto s = std::make_shared<Sahte>();
  s->liste = {ekran(1, 0, 0, 800, 600, true), ekran(2, 800, 0, 800, 600, false)};
  s->baslarken = resim(7);
  auto y = MacYakalayici::yeni(s, kisa);
  ASSERT_TRUE(y);
  auto r = (*y)->yakala(0ms);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->veri[0], 7);
  r = (*y)->yakala(0ms);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  (*y)->tazele();
  EXPECT_EQ(s->tazelenen, 1);

  // After a switch: what waited from the old display is gone, the new one's first stays.
  s->hedef->koy(resim(1));
  s->baslarken = resim(8);
  ASSERT_TRUE((*y)->sec(1));
  r = (*y)->yakala(0ms);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->veri[0], 8);

  // Before creation there is no stream to ask, and asking creates none.
  GecikmeliMacYakalayici g(s, kisa);
  g.tazele();
  EXPECT_FALSE(g.olusturuldu());
}

// The form asked for reaches the running stream and is built into every later one,
// also when it was asked for before the capturer existed.
TEST(MacYakalayici, I420IstegiAkislaraUlasir) {
  auto s = std::make_shared<Sahte>();
  s->liste = {ekran(1, 0, 0, 800, 600, true), ekran(2, 800, 0, 800, 600, false)};
  GecikmeliMacYakalayici g(s, kisa);
  g.i420_iste(true);
  EXPECT_FALSE(g.olusturuldu());
  ASSERT_EQ(g.ekranlar().size(), 2u);
  ASSERT_EQ(s->ayarlar.size(), 1u);
  EXPECT_EQ(s->i420_istekleri, std::vector<bool>{true});  // the first stream, right after its start
  g.i420_iste(false);
  EXPECT_EQ(s->i420_istekleri, (std::vector<bool>{true, false}));
  ASSERT_TRUE(g.sec(1));
  ASSERT_EQ(s->ayarlar.size(), 2u);
  EXPECT_FALSE(s->ayarlar[1].i420);
  g.i420_iste(true);
  ASSERT_TRUE(g.sec(0));
  ASSERT_EQ(s->ayarlar.size(), 3u);
  EXPECT_TRUE(s->ayarlar[2].i420);
}

TEST(MacYakalayici, BasarisizKurulumdanSonraYakalaYenidenKurar) {
  auto s = std::make_shared<Sahte>();
  s->liste = {ekran(1, 0, 0, 800, 600, true)};
  auto y = MacYakalayici::yeni(s, kisa);
  ASSERT_TRUE(y);
  s->olusturma_hatasi = "yok";
  EXPECT_FALSE((*y)->sec(0));
  EXPECT_EQ(s->canli_akis, 0);
  EXPECT_EQ((*y)->yakala(0ms).error().mesaj, "yakalama kurulamadı: yok");
  s->olusturma_hatasi.reset();
  EXPECT_TRUE((*y)->yakala(0ms));
  EXPECT_EQ(s->canli_akis, 1);
}

TEST(GecikmeliMacYakalayici, IzinsizListeBosVeSormaz) {
  auto s = std::make_shared<Sahte>();
  s->liste = {ekran(1, 0, 0, 800, 600, true)};
  s->izin = false;
  GecikmeliMacYakalayici g(s, kisa);
  EXPECT_TRUE(g.ekranlar().empty());
  EXPECT_TRUE(g.sec(3));
  EXPECT_EQ(g.secili(), 0u);
  EXPECT_EQ(s->istenen_izin, 0);
  EXPECT_FALSE(g.olusturuldu());

  // A picture asks for permission, fails, and stays uncreated; the next call tries again.
  EXPECT_EQ(g.yakala(0ms).error().mesaj,
            "ekran yakalanamıyor: sistem izin vermiyor");
  EXPECT_EQ(s->istenen_izin, 1);
  EXPECT_FALSE(g.olusturuldu());
  s->izin = true;
  EXPECT_TRUE(g.yakala(0ms));
  EXPECT_TRUE(g.olusturuldu());
}

// Made ready while nobody is connected: the stream is built and nothing is captured
// until the first picture is asked for, which starts that same stream. Listing and
// choosing a display meanwhile start nothing either.
TEST(GecikmeliMacYakalayici, HazirlikKurarAmaYakalamaz) {
  auto s = std::make_shared<Sahte>();
  s->liste = {ekran(1, 0, 0, 800, 600, false), ekran(2, 800, 0, 800, 600, true)};
  s->baslarken = resim(5);
  GecikmeliMacYakalayici g(s, kisa);
  g.i420_iste(true);
  g.hazirla();
  EXPECT_TRUE(g.olusturuldu());
  EXPECT_FALSE(g.basladi());
  ASSERT_EQ(s->ayarlar.size(), 1u);
  EXPECT_EQ(s->ayarlar[0].ekran.kimlik, 2u);
  EXPECT_EQ(s->i420_istekleri, std::vector<bool>{true});
  EXPECT_EQ(s->baslatilan, 0);

  g.hazirla();  // once ready, again is nothing
  ASSERT_EQ(g.ekranlar().size(), 2u);
  g.tazele();
  EXPECT_EQ(s->ayarlar.size(), 1u);
  EXPECT_EQ(s->baslatilan, 0);
  // A display chosen before the start is built anew, still not started.
  ASSERT_TRUE(g.sec(0));
  ASSERT_EQ(s->ayarlar.size(), 2u);
  EXPECT_EQ(s->canli_akis, 1);
  EXPECT_EQ(s->baslatilan, 0);

  auto r = g.yakala(0ms);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->veri[0], 5);
  EXPECT_TRUE(g.basladi());
  EXPECT_EQ(s->ayarlar.size(), 2u);  // the prepared stream, not a new one
  EXPECT_EQ(s->baslatilan, 1);
  // Once running, a new display's stream starts at once.
  ASSERT_TRUE(g.sec(1));
  EXPECT_EQ(s->baslatilan, 2);
  EXPECT_TRUE(g.basladi());
}

// Getting ready never asks the user, and a failed start is tried again by the picture.
TEST(GecikmeliMacYakalayici, HazirlikSormazVeBasarisizlikYakalamayiEngellemez) {
  auto s = std::make_shared<Sahte>();
  s->liste = {ekran(1, 0, 0, 800, 600, true)};
  s->izin = false;
  GecikmeliMacYakalayici g(s, kisa);
  g.hazirla();
  EXPECT_FALSE(g.olusturuldu());
  EXPECT_EQ(s->istenen_izin, 0);
  s->izin = true;
  s->olusturma_hatasi = "yok";
  g.hazirla();
  EXPECT_FALSE(g.olusturuldu());
  s->olusturma_hatasi.reset();
  s->baslatma_hatasi = "olmadi";
  g.hazirla();
  ASSERT_TRUE(g.olusturuldu());  // starting is not tried yet
  EXPECT_EQ(g.yakala(0ms).error().mesaj, "ekran yakalama başlamadı: olmadi");
  EXPECT_EQ(s->canli_akis, 0);
  s->baslatma_hatasi.reset();
  EXPECT_TRUE(g.yakala(0ms));
  EXPECT_TRUE(g.basladi());
  EXPECT_EQ(s->canli_akis, 1);
}

TEST(GecikmeliMacYakalayici, IlkListedeOlusur) {
  auto s = std::make_shared<Sahte>();
  GecikmeliMacYakalayici g(s, kisa);
  EXPECT_TRUE(g.ekranlar().empty());  // no display: creation fails and the list is empty
  EXPECT_FALSE(g.olusturuldu());
  s->liste = {ekran(1, 0, 0, 800, 600, false), ekran(2, 800, 0, 800, 600, true)};
  EXPECT_EQ(g.ekranlar().size(), 2u);
  EXPECT_TRUE(g.olusturuldu());
  EXPECT_EQ(g.secili(), 1u);
  EXPECT_EQ(g.sec(5).error().mesaj, "böyle bir ekran yok");
}

}  // namespace

TEST(Paylasim, DusenResminDegisenleriSonrakineEklenirVeBellegiGeriGelir) {
  // What a taker learns must cover every change since the picture it took last,
  // however many pictures were dropped unseen; a dropped picture's memory and one
  // handed back go to the stream for refilling, two at most, and an emptied slot
  // makes the next picture changed everywhere.
  using D = std::vector<karo::Dikdortgen>;
  const auto degisen = [](std::uint8_t deger, std::optional<D> d) {
    auto e = resim(deger);
    e.degisen = std::move(d);
    return e;
  };
  const karo::Dikdortgen a{0, 0, 1, 1}, b{1, 1, 1, 1}, c{0, 1, 2, 1};
  struct Durum {
    std::vector<std::optional<D>> konan;  // delivered one after another, none taken
    std::optional<D> alinan;              // what the taker then learns
  };
  const Durum durumlar[] = {
      {{D{a}}, D{a}},
      {{D{a}, D{b}}, D{b, a}},
      {{D{a}, D{}, D{c}}, D{c, a}},
      {{D{a}, std::nullopt, D{c}}, std::nullopt},
      {{std::nullopt, D{b}}, std::nullopt},
      {{D{a}, D{b}, std::nullopt}, std::nullopt},
  };
  for (const auto& d : durumlar) {
    Paylasim p;
    std::uint8_t n = 0;
    for (const auto& k : d.konan) p.koy(degisen(++n, k));
    auto r = p.al(0ms);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->veri[0], n);
    EXPECT_EQ(r->degisen, d.alinan);
    // The dropped pictures wait to be refilled, the oldest first, at most two.
    for (std::uint8_t i = 1; i < n && i <= 2; ++i) {
      auto g = p.geri_al();
      ASSERT_TRUE(g);
      EXPECT_EQ(g->veri[0], i);
    }
    EXPECT_FALSE(p.geri_al());
  }

  Paylasim p;
  for (std::uint8_t i = 1; i <= 3; ++i) p.geri_ver(resim(i));
  EXPECT_EQ(p.geri_al()->veri[0], 1);
  EXPECT_EQ(p.geri_al()->veri[0], 2);
  EXPECT_FALSE(p.geri_al());
  p.koy(degisen(1, D{a}));
  p.geri_ver(resim(9));
  p.bosalt();
  EXPECT_FALSE(p.al(0ms));
  EXPECT_FALSE(p.geri_al());  // the memory may be of another display
  p.koy(degisen(2, D{b}));
  p.koy(degisen(3, D{c}));
  EXPECT_EQ(p.al(0ms)->degisen, std::nullopt);
}
