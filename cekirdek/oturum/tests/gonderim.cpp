// Acknowledgements and loss reports reaching the in-flight list, the tile
// feedback and the rate controller.
#include <gtest/gtest.h>

#include "cekirdek/gonderim.hpp"

using cekirdek::hiz::HizDenetci;
using cekirdek::oturum::Gonderim;
using cekirdek::oturum::KaroSonucu;
using cekirdek::oturum::vazgecme_suresi;
using cekirdek::Zaman;
using namespace std::chrono_literals;

namespace {

// Top bit of a sequence number: set for tile updates, clear for H.264 frames, so 1 and K | 1 are
// two different entries in one list.
constexpr std::uint32_t K = 0x8000'0000u;
const Zaman t0 = Zaman{} + 1000h;

// Every case starts from the same five in-flight entries, both kinds mixed, all sent at t0, with a
// round trip of 60 ms.
Gonderim yeni(bool karo) {
  Gonderim g(HizDenetci::yeni(8000, 60ms), 60ms, karo);
  for (std::uint32_t s : {1u, 2u, 3u, K | 1, K | 2}) g.yolda.push_back({s, t0, 1000});
  return g;
}

// List order is kept, so a comparison also proves that removing one entry leaves the others in
// sequence.
std::vector<std::uint32_t> siralar(const Gonderim& g) {
  std::vector<std::uint32_t> v;
  for (const auto& y : g.yolda) v.push_back(y.sira);
  return v;
}

}  // namespace

// The expected values follow three round trips plus 600 ms, never below 1 s: 50 ms gives 750 and
// is raised to 1 s, 200 ms gives 600 + 600 = 1200.
TEST(Gonderim, VazgecmeSuresi) {
  EXPECT_EQ(vazgecme_suresi(0ms), 1s);
  EXPECT_EQ(vazgecme_suresi(50ms), 1s);
  EXPECT_EQ(vazgecme_suresi(133ms), 1s);  // 999 ms raised to the floor
  EXPECT_EQ(vazgecme_suresi(134ms), 1002ms);
  EXPECT_EQ(vazgecme_suresi(200ms), 1200ms);
  EXPECT_EQ(vazgecme_suresi(1s), 3600ms);
}

TEST(Gonderim, OnaylarVeKayiplar) {
  struct Durum {
    const char* ad;
    bool karo;
    bool kayip;
    std::uint32_t sira;
    std::vector<std::uint32_t> kalan;
    std::vector<KaroSonucu> sonuclar;
  };
  const std::vector<std::uint32_t> hepsi{1, 2, 3, K | 1, K | 2};
  // Removal from the list goes by number alone, whatever the mode. A tile result needs both tile
  // mode and a number with the top bit, but not a matching entry: K | 7 is reported although it
  // was never in flight.
  const Durum durumlar[] = {
      {"h264 ack in the middle", false, false, 2, {1, 3, K | 1, K | 2}, {}},
      {"h264 ack unknown", false, false, 9, hepsi, {}},
      {"h264 mode ignores tile feedback", false, false, K | 1, {1, 2, 3, K | 2}, {}},
      {"tile ack", true, false, K | 2, {1, 2, 3, K | 1}, {{K | 2, true}}},
      {"tile ack unknown still reported", true, false, K | 7, hepsi, {{K | 7, true}}},
      {"tile mode, h264 number", true, false, 1, {2, 3, K | 1, K | 2}, {}},
      {"tile loss", true, true, K | 1, {1, 2, 3, K | 2}, {{K | 1, false}}},
      {"tile loss unknown still reported", true, true, K | 9, hepsi, {{K | 9, false}}},
      {"h264 loss", false, true, 3, {1, 2, K | 1, K | 2}, {}},
  };
  for (const auto& d : durumlar) {
    auto g = yeni(d.karo);
    if (d.kayip) {
      g.kare_kayip(d.sira);
      EXPECT_EQ(g.son_rtt, 60ms) << d.ad;  // a loss does not refresh the round trip
    } else {
      // 80 ms differs from the starting 60 ms so the refresh shows; it is expected even when the
      // number is unknown.
      g.kare_alindi(d.sira, 80ms, t0 + 10ms);
      EXPECT_EQ(g.son_rtt, 80ms) << d.ad;
    }
    EXPECT_EQ(siralar(g), d.kalan) << d.ad;
    EXPECT_EQ(g.karo_sonuclari, d.sonuclar) << d.ad;
  }
}

TEST(Gonderim, RaporlarDenetciyeUlasir) {
  // Six quick acknowledgements raise the rate; three acknowledgements delayed by
  // 2 s cut it; three losses cut it; acknowledgements of unknown frames do nothing.
  auto g = yeni(false);
  const auto baslangic = g.denetci.kbit();
  // Numbers 10 to 15 are not among the seeded ones, so each acknowledgement matches the entry
  // pushed just before it.
  for (std::uint32_t s = 10; s < 16; ++s) {
    g.yolda.push_back({s, t0, 1000});
    g.kare_alindi(s, 60ms, t0 + 5ms);
  }
  EXPECT_GT(g.denetci.kbit(), baslangic);

  auto h = yeni(false);
  for (std::uint32_t s : {1u, 2u, 3u}) h.kare_alindi(s, 60ms, t0 + 2s);
  EXPECT_EQ(h.denetci.kbit(), 1200u);

  auto k = yeni(false);
  for (std::uint32_t s : {1u, 2u, 3u}) k.kare_kayip(s);
  EXPECT_EQ(k.denetci.kbit(), 1200u);

  auto m = yeni(false);
  // None of 20 to 39 is in flight, so there is no send instant to measure the 2 s against.
  for (std::uint32_t s = 20; s < 40; ++s) m.kare_alindi(s, 60ms, t0 + 2s);
  m.kare_kayip(50);
  EXPECT_EQ(m.denetci.kbit(), baslangic);
  EXPECT_EQ(m.yolda.size(), 5u);

  // An acknowledgement stamped before the send instant counts as no delay.
  auto n = yeni(false);
  // Here the raw difference is -1 s; taken as zero, six of these raise the rate just as the 5 ms
  // ones do.
  for (std::uint32_t s = 30; s < 36; ++s) {
    n.yolda.push_back({s, t0 + 1s, 1000});
    n.kare_alindi(s, 60ms, t0);
  }
  EXPECT_GT(n.denetci.kbit(), baslangic);
}
