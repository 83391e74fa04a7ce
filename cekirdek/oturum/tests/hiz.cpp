// The rate controller: start rates, steps down and up, targets and transmission times.
#include <gtest/gtest.h>

#include <vector>

#include "cekirdek/hiz.hpp"

using cekirdek::hiz::Hedef;
using cekirdek::hiz::HizDenetci;
using cekirdek::hiz::sure_metni;
using namespace std::chrono_literals;

namespace {

// One report: a clean one is acknowledged at its transmission time, a congested
// one 400 ms later.
struct Rapor {
  bool tikali;
};
constexpr Rapor T{true}, A{false};

void besle(HizDenetci& d, const std::vector<Rapor>& r) {
  for (auto x : r) d.kare_gonderildi(1000, d.gonderim_suresi(1000) + (x.tikali ? 400ms : 0ms), 50ms);
}

}  // namespace

TEST(Hiz, BaslangicHizi) {
  struct Durum {
    std::uint32_t ust;
    std::chrono::milliseconds rtt;
    std::uint32_t kbit;
  };
  const Durum durumlar[] = {
      {8000, 60ms, 1500}, {8000, 25ms, 3000}, {8000, 10ms, 3000}, {8000, 100ms, 1500}, {8000, 40ms, 1500},
      {400, 10ms, 400},   {400, 60ms, 120},   {120, 10ms, 120},   {2000, 60ms, 500},   {100, 60ms, 120},
  };
  for (const auto& d : durumlar)
    EXPECT_EQ(HizDenetci::yeni(d.ust, d.rtt).kbit(), d.kbit) << d.ust << " " << d.rtt.count();
}

TEST(Hiz, OrnekTablosu) {
  struct Durum {
    const char* ad;
    std::uint32_t ust;
    std::chrono::milliseconds rtt;
    std::vector<Rapor> raporlar;
    std::uint32_t kbit;
  };
  const Durum durumlar[] = {
      {"six clean reports raise 8% plus one", 8000, 60ms, {A, A, A, A, A, A}, 1621},
      {"five clean reports change nothing", 8000, 60ms, {A, A, A, A, A}, 1500},
      {"twelve clean reports raise twice", 8000, 60ms, {A, A, A, A, A, A, A, A, A, A, A, A}, 1751},
      {"three congested within six cut 20%", 8000, 60ms, {T, A, T, A, T}, 1200},
      {"three congested in a row", 8000, 60ms, {T, T, T}, 1200},
      {"two congested keep the rate", 8000, 60ms, {T, A, T, A, A}, 1500},
      {"an older mark falls out of the window", 8000, 60ms, {T, A, A, A, A, A, T, T}, 1500},
      {"the same marks inside the window cut", 8000, 60ms, {T, A, A, A, T, T}, 1200},
      {"the cut clears the marks", 8000, 60ms, {T, T, T, T, T}, 1200},
      {"floor holds at 120", 400, 60ms, {T, T, T}, 120},
      {"a congested report restarts the clean count", 8000, 60ms, {A, A, A, A, A, T, A, A, A, A, A}, 1500},
      {"ceiling holds", 1550, 10ms, {A, A, A, A, A, A}, 1550},
      {"clean count restarts after a raise", 8000, 60ms, {A, A, A, A, A, A, A, A, A, A, A}, 1621},
  };
  for (const auto& d : durumlar) {
    auto h = HizDenetci::yeni(d.ust, d.rtt);
    besle(h, d.raporlar);
    EXPECT_EQ(h.kbit(), d.kbit) << d.ad;
  }
}

TEST(Hiz, KuyrukTabanaVeGidisDonuseGoreOlculur) {
  // 125,000 bytes at 1000 kbit/s take 1 s; acknowledged after 1.1 s the queuing
  // delay is 0.1 s, under the 150 ms margin: no congestion.
  auto d = HizDenetci::yeni(4000, 60ms);
  ASSERT_EQ(d.kbit(), 1000u);
  EXPECT_EQ(d.gonderim_suresi(125'000), 1s);
  EXPECT_EQ(d.gonderim_suresi(0), 0s);
  for (int i = 0; i < 3; ++i) d.kare_gonderildi(125'000, 1100ms, 60ms);
  EXPECT_EQ(d.kbit(), 1000u);

  // The base is the smallest queuing seen, so a steady large delay is not congestion
  // once it is the base, but a round trip 150 ms above the smallest one is.
  auto e = HizDenetci::yeni(4000, 60ms);
  for (int i = 0; i < 3; ++i) e.kare_gonderildi(0, 50ms, 211ms);
  EXPECT_EQ(e.kbit(), 800u);
  auto f = HizDenetci::yeni(4000, 60ms);
  for (int i = 0; i < 3; ++i) f.kare_gonderildi(0, 50ms, 210ms);
  EXPECT_EQ(f.kbit(), 1000u);

  // Given-up frames (0 bytes, a time-out of 1 s) are congestion against a small base.
  auto g = HizDenetci::yeni(4000, 60ms);
  g.kare_gonderildi(1000, 10ms, 60ms);
  for (int i = 0; i < 3; ++i) g.kare_gonderildi(0, 1s, 60ms);
  EXPECT_EQ(g.kbit(), 800u);

  // A delay shorter than the transmission time counts as no queuing at all.
  auto k = HizDenetci::yeni(4000, 60ms);
  for (int i = 0; i < 6; ++i) k.kare_gonderildi(125'000, 10ms, 60ms);
  EXPECT_EQ(k.kbit(), 1081u);
}

TEST(Hiz, TabanIkiYuzRapordanSonraYenilenir) {
  // With a large smallest round trip the base decides: a base of 0 makes 400 ms of
  // queuing congested until the window of 200 reports is full and the base is
  // renewed from the current value. After the first report and n clean ones, three
  // reports of 400 ms: with n = 197 all three come before the renewal (cut), with
  // n = 198 only two do.
  for (int n : {197, 198}) {
    auto d = HizDenetci::yeni(1'000'000, 500ms);
    for (int i = 0; i <= n; ++i) d.kare_gonderildi(0, 0ms, 500ms);
    const auto once = d.kbit();
    for (int i = 0; i < 3; ++i) d.kare_gonderildi(0, 400ms, 500ms);
    if (n == 197) {
      EXPECT_EQ(d.kbit(), static_cast<std::uint32_t>(static_cast<float>(once) * 0.8f));
    } else {
      EXPECT_EQ(d.kbit(), once);
    }
  }
}

TEST(Hiz, HedeflerHiziIzler) {
  struct Durum {
    std::uint32_t ust;
    Hedef hedef;
    const char* metin;
  };
  const Durum durumlar[] = {
      {120, {120, 12, 0.5f}, "Hedef { kbit: 120, fps: 12, olcek: 0.5 }"},
      {149, {149, 12, 0.5f}, "Hedef { kbit: 149, fps: 12, olcek: 0.5 }"},
      {150, {150, 20, 0.5f}, "Hedef { kbit: 150, fps: 20, olcek: 0.5 }"},
      {249, {249, 20, 0.5f}, "Hedef { kbit: 249, fps: 20, olcek: 0.5 }"},
      {250, {250, 20, 0.75f}, "Hedef { kbit: 250, fps: 20, olcek: 0.75 }"},
      {399, {399, 20, 0.75f}, "Hedef { kbit: 399, fps: 20, olcek: 0.75 }"},
      {400, {400, 30, 0.75f}, "Hedef { kbit: 400, fps: 30, olcek: 0.75 }"},
      {699, {699, 30, 0.75f}, "Hedef { kbit: 699, fps: 30, olcek: 0.75 }"},
      {700, {700, 30, 1.0f}, "Hedef { kbit: 700, fps: 30, olcek: 1.0 }"},
  };
  for (const auto& d : durumlar) {
    // A round trip under 40 ms starts at the ceiling itself.
    const auto h = HizDenetci::yeni(d.ust, 10ms).hedef();
    EXPECT_EQ(h, d.hedef) << d.ust;
    EXPECT_EQ(cekirdek::hiz::metin(h), d.metin);
  }
}

TEST(Hiz, SureMetni) {
  EXPECT_EQ(sure_metni(50ms), "50ms");
  EXPECT_EQ(sure_metni(1200ms), "1.2s");
  EXPECT_EQ(sure_metni(1s), "1s");
  EXPECT_EQ(sure_metni(12345us), "12.345ms");
  EXPECT_EQ(sure_metni(250us), "250µs");
  EXPECT_EQ(sure_metni(1500ns), "1.5µs");
  EXPECT_EQ(sure_metni(0ns), "0ns");
}
