// The send pass's stream scheduler on its own: strict priority between levels,
// round robin within one, blocked streams skipped without losing their place.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../src/akis_siralayici.hpp"

using cekirdek::tasima::detay::AkisSiralayici;

namespace {

struct Akis {
  char ad = '?';
  int oncelik = 0;
  int kalan = 0;  // packets still to send
  bool kuyrukta = false;
  bool kapali = false;  // can no longer be written
};
using Ptr = std::shared_ptr<Akis>;

struct Tanim {
  char ad;
  int oncelik;
  int paket;
};

bool yazilabilir(const Akis& a) {
  return a.kalan > 0 && !a.kapali;
}

// Runs send passes of one packet each until nothing is left and returns the
// names in the order the packets went; `blok` names streams that cannot take
// more during the first `blok_adim` packets.
std::string calistir(AkisSiralayici<Akis>& s, std::vector<Ptr>& akislar, std::string blok = {}, int blok_adim = 0) {
  std::string sira;
  for (int adim = 0; adim < 100; ++adim) {
    std::vector<const Akis*> atla;
    if (adim < blok_adim) {
      for (const auto& a : akislar)
        if (blok.find(a->ad) != std::string::npos) atla.push_back(a.get());
    }
    const Ptr a = s.siradaki(yazilabilir, std::span<const Akis* const>(atla));
    if (!a) break;
    sira += a->ad;
    --a->kalan;
    s.yazdi(a, a->kalan > 0);
  }
  return sira;
}

std::vector<Ptr> kuyrukla(AkisSiralayici<Akis>& s, const std::vector<Tanim>& tanimlar) {
  std::vector<Ptr> akislar;
  for (const auto& t : tanimlar) {
    akislar.push_back(std::make_shared<Akis>(Akis{t.ad, t.oncelik, t.paket}));
    s.ekle(akislar.back());
  }
  return akislar;
}

}  // namespace

TEST(AkisSiralayici, OncelikVeSiraTablosu) {
  struct Durum {
    const char* ad;
    std::vector<Tanim> akislar;
    const char* beklenen;
  };
  const Durum durumlar[] = {
      {"tek seviyede sırayla", {{'a', 0, 2}, {'b', 0, 2}, {'c', 0, 1}}, "abcab"},
      {"yüksek öncelik önce biter", {{'a', 0, 2}, {'h', 5, 2}}, "hhaa"},
      {"seviye içinde sıra, seviyeler arasında öncelik",
       {{'l', 0, 2}, {'x', 5, 1}, {'y', 5, 2}, {'m', 1, 1}},
       "xyymll"},
      {"negatif öncelik en sona kalır", {{'n', -3, 1}, {'a', 0, 1}, {'b', 0, 1}}, "abn"},
      {"gönderecek şeyi olmayan çıkar", {{'a', 0, 0}, {'b', 0, 1}}, "b"},
  };
  for (const auto& d : durumlar) {
    AkisSiralayici<Akis> s;
    auto akislar = kuyrukla(s, d.akislar);
    EXPECT_EQ(calistir(s, akislar), d.beklenen) << d.ad;
    for (const auto& a : akislar) EXPECT_FALSE(a->kuyrukta) << d.ad << " " << a->ad;
    EXPECT_TRUE(s.bos()) << d.ad;
  }
}

TEST(AkisSiralayici, TikaliAkisYeriniKorur) {
  // 'a' cannot take more for two packets: 'b' writes from behind it and does not
  // move, and 'a' is still first once it can write again.
  AkisSiralayici<Akis> s;
  auto akislar = kuyrukla(s, {{'a', 0, 2}, {'b', 0, 3}, {'c', 0, 1}});
  EXPECT_EQ(calistir(s, akislar, "a", 2), "bbabca");

  // A blocked high level lets the lower one through meanwhile.
  AkisSiralayici<Akis> t;
  auto ikinci = kuyrukla(t, {{'d', 0, 2}, {'h', 5, 2}});
  EXPECT_EQ(calistir(t, ikinci, "h", 1), "dhhd");
}

TEST(AkisSiralayici, YazilamayanAkisKuyruktanCikar) {
  AkisSiralayici<Akis> s;
  auto akislar = kuyrukla(s, {{'a', 0, 3}, {'b', 0, 3}});
  akislar[0]->kapali = true;
  EXPECT_EQ(calistir(s, akislar), "bbb");
  EXPECT_FALSE(akislar[0]->kuyrukta);
  EXPECT_EQ(akislar[0]->kalan, 3);
}

TEST(AkisSiralayici, IkiKezEklenenBirKezSiralanir) {
  AkisSiralayici<Akis> s;
  auto akislar = kuyrukla(s, {{'a', 0, 2}, {'b', 0, 2}});
  s.ekle(akislar[0]);
  EXPECT_EQ(calistir(s, akislar), "abab");
  // Queued again once it has something new to send.
  akislar[0]->kalan = 1;
  s.ekle(akislar[0]);
  EXPECT_EQ(calistir(s, akislar), "a");
}

TEST(AkisSiralayici, OncelikDegisimi) {
  // A queued stream moves to the back of its new level; one not queued only
  // takes the new level for when it is queued.
  AkisSiralayici<Akis> s;
  auto akislar = kuyrukla(s, {{'a', 0, 2}, {'b', 5, 1}, {'c', 5, 1}});
  s.oncelik_degistir(*akislar[0], 5);
  EXPECT_EQ(akislar[0]->oncelik, 5);
  EXPECT_EQ(calistir(s, akislar), "bcaa");

  auto bekleyen = std::make_shared<Akis>(Akis{'d', 0, 1});
  s.oncelik_degistir(*bekleyen, 7);
  EXPECT_FALSE(bekleyen->kuyrukta);
  auto e = std::make_shared<Akis>(Akis{'e', 3, 1});
  s.ekle(e);
  s.ekle(bekleyen);
  std::vector<Ptr> ikisi{bekleyen, e};
  EXPECT_EQ(calistir(s, ikisi), "de");
}
