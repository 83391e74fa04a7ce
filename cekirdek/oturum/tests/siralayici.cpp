#include "cekirdek/siralayici.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;

const SiraZamani T0{std::chrono::seconds(1000)};
constexpr SiraSuresi W = 400ms;

mesaj::KareBasligi baslik(std::uint32_t sira, bool anahtar = false) {
  mesaj::KareBasligi b;
  b.sira = sira;
  b.anahtar_kare = anahtar;
  b.zaman = sira;
  return b;
}

// The output as text: "5" a frame, "A" a key-frame request, "-7" a given-up number.
std::string yaz(const std::vector<Sirala>& v) {
  std::string s;
  for (const auto& o : v) {
    if (!s.empty()) s += ' ';
    if (const auto* k = std::get_if<SiraliKare>(&o)) {
      s += std::to_string(k->baslik.sira & ~0x8000'0000u);
    } else if (std::holds_alternative<AnahtarIstegi>(o)) {
      s += 'A';
    } else {
      s += '-' + std::to_string(std::get<KayipKare>(o).sira & ~0x8000'0000u);
    }
  }
  return s;
}

TEST(Siralayici, AnahtarKareBoslukVeToparlanma) {
  Siralayici s;
  s.ekle(baslik(1, true), {1}, T0);
  s.ekle(baslik(2), {2}, T0);
  s.ekle(baslik(4), {4}, T0);
  EXPECT_EQ(yaz(s.al(W, T0)), "1 2");
  // 4 waits for 3 for exactly W; one request after it, then nothing more.
  EXPECT_EQ(yaz(s.al(W, T0 + W)), "");
  EXPECT_EQ(yaz(s.al(W, T0 + W + 1ms)), "A");
  s.ekle(baslik(3), {3}, T0 + W + 2ms);
  s.ekle(baslik(5), {5}, T0 + W + 2ms);
  EXPECT_EQ(yaz(s.al(W, T0 + 10s)), "");
  EXPECT_TRUE(s.anahtar_bekleniyor());
  // The key frame drops everything before it and brings what follows.
  s.ekle(baslik(6), {6}, T0 + 10s);
  s.ekle(baslik(7, true), {7}, T0 + 10s);
  s.ekle(baslik(8), {8}, T0 + 10s);
  EXPECT_EQ(yaz(s.al(W, T0 + 10s)), "7 8");
  EXPECT_EQ(s.bekleyen_sayisi(), 0u);
}

TEST(Siralayici, ZamanindaKapananBoslukVeKopyalar) {
  Siralayici s;
  s.ekle(baslik(1, true), {1}, T0);
  s.ekle(baslik(2), {2}, T0);
  s.ekle(baslik(4), {4}, T0);
  EXPECT_EQ(yaz(s.al(W, T0)), "1 2");
  // The same frame by stream and by datagram: the first copy wins, a late one is dropped.
  s.ekle(baslik(3), {3}, T0 + 100ms);
  s.ekle(baslik(3), {33}, T0 + 100ms);
  const auto v = s.al(W, T0 + 100ms);
  EXPECT_EQ(yaz(v), "3 4");
  EXPECT_EQ(std::get<SiraliKare>(v[0]).veri, Baytlar{3});
  s.ekle(baslik(3), {3}, T0 + 200ms);
  s.ekle(baslik(4), {4}, T0 + 200ms);
  EXPECT_EQ(yaz(s.al(W, T0 + 10s)), "");
}

TEST(Siralayici, IlkAnahtarKaredenOncekiKarelerAtilir) {
  Siralayici s;
  s.ekle(baslik(2), {}, T0);
  s.ekle(baslik(3), {}, T0);
  EXPECT_EQ(yaz(s.al(W, T0 + 10s)), "");
  s.ekle(baslik(5, true), {}, T0 + 10s);
  EXPECT_EQ(yaz(s.al(W, T0 + 10s)), "5");
  EXPECT_EQ(s.son(), 5u);
}

TEST(Siralayici, SonrakiAnahtarKareEksikKareyiBeklemedenAtlar) {
  Siralayici s;
  s.ekle(baslik(4, true), {}, T0);
  EXPECT_EQ(yaz(s.al(W, T0)), "4");
  s.ekle(baslik(5), {}, T0);
  s.ekle(baslik(8, true), {}, T0);
  // 5 follows 4 at once; 6 is missing and the key frame 8 skips it in the next call.
  EXPECT_EQ(yaz(s.al(W, T0)), "5");
  EXPECT_EQ(yaz(s.al(W, T0)), "8");
}

TEST(Siralayici, GelistenOnceSaatSifirSureSayilir) {
  Siralayici s;
  s.ekle(baslik(1, true), {}, T0);
  s.ekle(baslik(3), {}, T0);
  EXPECT_EQ(yaz(s.al(W, T0 - 5s)), "1");
  EXPECT_FALSE(s.anahtar_bekleniyor());
}

// While no key frame comes the buffer holds at most its bound: the oldest frames go
// and the host is asked again, once per overflow.
TEST(Siralayici, AnahtarKareBeklenirkenTamponSinirli) {
  Siralayici s;
  for (std::uint32_t i = 2; i < 2 + 10'000; ++i) s.ekle(baslik(i), Baytlar(10), T0);
  EXPECT_LE(s.bekleyen_sayisi(), en_cok_bekleyen);
  EXPECT_EQ(yaz(s.al(W, T0)), "A");
  EXPECT_EQ(yaz(s.al(W, T0 + 10s)), "");
  // Dropped numbers stay dropped: their copies are not stored again.
  const auto son = s.son();
  EXPECT_GT(son, 2u);
  s.ekle(baslik(son), {}, T0);
  EXPECT_LE(s.bekleyen_sayisi(), en_cok_bekleyen);

  Siralayici b;  // the byte bound
  const std::size_t buyuk = en_cok_bekleyen_bayt / 4 + 1;
  for (std::uint32_t i = 2; i < 12; ++i) b.ekle(baslik(i), Baytlar(buyuk), T0);
  EXPECT_LE(b.bekleyen_bayt(), en_cok_bekleyen_bayt);
  EXPECT_EQ(b.bekleyen_sayisi(), 3u);
  // A key frame still recovers.
  b.ekle(baslik(20, true), {}, T0);
  EXPECT_EQ(yaz(b.al(W, T0)), "20");
}

TEST(KaroSiralayici, BoslukBeklemedenSonraBirakilir) {
  KaroSiralayici k;
  k.ekle(baslik(0x8000'0001), {}, T0);
  k.ekle(baslik(0x8000'0003), {}, T0);
  EXPECT_EQ(yaz(k.al(W, T0)), "1");
  EXPECT_EQ(yaz(k.al(W, T0 + W)), "");
  EXPECT_EQ(yaz(k.al(W, T0 + W + 1ms)), "-2 3");
  // The given-up number arriving late is dropped.
  k.ekle(baslik(0x8000'0002), {}, T0 + 1s);
  EXPECT_EQ(yaz(k.al(W, T0 + 1s)), "");
  EXPECT_EQ(k.son(), 0x8000'0003u);
}

TEST(KaroSiralayici, BirCagridaBirkacBosluk) {
  KaroSiralayici k;
  for (std::uint32_t s : {0x8000'0002u, 0x8000'0005u, 0x8000'0006u}) k.ekle(baslik(s), {}, T0);
  k.ekle(baslik(0x8000'0009u), {}, T0 + 1s);
  EXPECT_EQ(yaz(k.al(W, T0 + W + 1ms)), "-1 2 -3 -4 5 6");
  EXPECT_EQ(yaz(k.al(W, T0 + 1s + W + 1ms)), "-7 -8 9");
}

// A number far ahead gives at most the cap of loss reports and the buffer follows it.
TEST(KaroSiralayici, CokIlerdekiNumaraKayipBildirimleriniSinirlar) {
  KaroSiralayici k;
  k.ekle(baslik(0x8000'0001), {}, T0);
  EXPECT_EQ(yaz(k.al(W, T0)), "1");
  const std::uint32_t uzak = 0xF000'0000u;
  k.ekle(baslik(uzak), {}, T0);
  const auto v = k.al(W, T0 + 1s);
  ASSERT_EQ(v.size(), en_cok_kayip_bildirimi + 1);
  EXPECT_EQ(std::get<KayipKare>(v.front()).sira, uzak - en_cok_kayip_bildirimi);
  EXPECT_EQ(std::get<KayipKare>(v[en_cok_kayip_bildirimi - 1]).sira, uzak - 1);
  EXPECT_EQ(std::get<SiraliKare>(v.back()).baslik.sira, uzak);
  k.ekle(baslik(uzak + 1), {}, T0 + 1s);
  EXPECT_EQ(yaz(k.al(W, T0 + 1s)), std::to_string((uzak + 1) & ~0x8000'0000u));
}

TEST(KaroSiralayici, TasmaBeklemeyiBitirir) {
  KaroSiralayici k;
  // Every other number missing: the gaps cannot close, the bound ends the wait.
  std::vector<Sirala> v;
  for (std::uint32_t i = 0; i < 2 * (en_cok_bekleyen + 10); i += 2) {
    k.ekle(baslik(0x8000'0002u + i), {}, T0);
    auto c = k.al(10s, T0);
    v.insert(v.end(), c.begin(), c.end());
    EXPECT_LE(k.bekleyen_sayisi(), en_cok_bekleyen);
  }
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(yaz({v.front()}), "-1");
}

}  // namespace
