// A session as a person runs it, for minutes: `pelovard host` sharing an X display that
// plays a moving picture, `pelovard baglan` showing it on another, in tile mode and in
// H.264. The host's bytes pass through a loss-free link that counts them; the session
// runs until several times the viewer's connection window went over the wire, and the
// pictures the window shows in its last ten seconds must keep the pace of its first ten.
// Any bound held against a hostile host that normal use could spend for good shows here
// as a session that stops.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "destek/arka_surec.hpp"
#include "destek/bozuk_hat.hpp"
#include "destek/goruntuleyici_sureci.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

namespace {
namespace uzun_oturum {

using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

// The viewer lets a proven host have this much unread on all streams together.
constexpr std::uint64_t baglanti_penceresi = 16u << 20;
constexpr std::uint64_t hedef_bayt = 4 * baglanti_penceresi;
// A machine slow enough not to move that much in this time fails with what it moved.
constexpr auto en_uzun = 420s;

struct Kip {
  const char* ad;
  bool karo;
};

void PrintTo(const Kip& k, std::ostream* os) {
  *os << k.ad;
}

struct Olcum {
  Saat::duration t;
  std::size_t kare;
  std::uint64_t bayt;
};

std::size_t kare_sayisi(const std::filesystem::path& kayit) {
  std::size_t n = 0;
  for (const auto& s : destek::olay_kaydi(kayit))
    if (s == "Kare") ++n;
  return n;
}

// Pictures shown and bytes moved between the measurement nearest `bas` and the last one
// at or before `son`.
std::pair<std::size_t, std::uint64_t> aralik(const std::vector<Olcum>& o, Saat::duration bas, Saat::duration son) {
  const Olcum* a = nullptr;
  const Olcum* b = nullptr;
  for (const auto& m : o) {
    if (!a && m.t >= bas) a = &m;
    if (m.t <= son) b = &m;
  }
  if (!a || !b || b->t < a->t) return {0, 0};
  return {b->kare - a->kare, b->bayt - a->bayt};
}

class UzunOturum : public ::testing::TestWithParam<Kip> {};

TEST_P(UzunOturum, HareketliResimPencereninKatlariBoyuncaAkar) {
  for (const char* p : {"Xvfb", "ffplay"})
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  const Kip kip = GetParam();
  destek::Xvfb host_ekrani("1280x720x24");
  destek::Xvfb izleyici_ekrani("1280x800x24");
  ASSERT_TRUE(host_ekrani.hazir() && izleyici_ekrani.hazir());
  destek::ArkaSurec oynatici({"env", "DISPLAY=" + host_ekrani.ad(), "SDL_AUDIODRIVER=dummy", "ffplay", "-hide_banner",
                              "-loglevel", "error", "-nostats", "-an", "-noborder", "-left", "0", "-top", "0", "-f",
                              "lavfi", "-i", "testsrc2=size=1280x720:rate=30"});

  destek::PelovardEvi hev;
  std::vector<std::string> host_ortami = {"DISPLAY=" + host_ekrani.ad(), "PELOVARD_YEREL_YOK=1"};
  if (!kip.karo) host_ortami.emplace_back("PELOVARD_KARO=0");
  destek::ArkaSurec host(
      hev.komut({"host", "--sinama", "--sunucu-yok", "--pano-kapali", "--port", "0"}, std::move(host_ortami)));
  const auto afis = destek::afis_oku(host);
  ASSERT_TRUE(afis) << "the host printed no banner";

  destek::HatAyari kayipsiz;
  kayipsiz.kayip = 0;
  kayipsiz.gecikme = 0us;
  kayipsiz.oynama = 0us;
  auto hat = destek::BozukHat::ac({boost::asio::ip::make_address("127.0.0.1"), afis->port}, kayipsiz);
  ASSERT_TRUE(hat) << hat.error().mesaj;

  destek::PelovardEvi vev;
  const auto kayit = vev.dizin / "olaylar.txt";
  destek::GoruntuleyiciSureci v(
      vev.komut({"baglan", fmt::format("127.0.0.1:{}", (*hat)->adres().port()), "--sifre-stdin", "--sunucu-yok"},
                {"DISPLAY=" + izleyici_ekrani.ad(), "SDL_VIDEODRIVER=x11", "PELOVARD_YEREL_YOK=1",
                 "PELOVARD_OLAY_KAYDI=" + kayit.string()}),
      afis->sifre + "\n", vev.dizin / "hata.txt");
  const auto baglandi = v.satir(30s);
  ASSERT_TRUE(baglandi && baglandi->starts_with("@baglandi ")) << v.hata();

  // From the first picture on, once a second.
  const auto bas = Saat::now();
  while (kare_sayisi(kayit) == 0 && Saat::now() - bas < 30s) std::this_thread::sleep_for(100ms);
  ASSERT_GT(kare_sayisi(kayit), 0u) << "no picture in 30 s: " << v.hata();
  const auto ilk = Saat::now();
  std::vector<Olcum> olcumler;
  for (;;) {
    const auto t = Saat::now() - ilk;
    olcumler.push_back({t, kare_sayisi(kayit), (*hat)->geri().iletilen_bayt.load()});
    if (olcumler.back().bayt >= hedef_bayt && t >= 40s) break;
    if (t > en_uzun) break;
    std::this_thread::sleep_for(1s);
  }
  const auto& son = olcumler.back();
  const auto [ilk_kare, ilk_bayt] = aralik(olcumler, 0s, 10s);
  const auto [son_kare, son_bayt] = aralik(olcumler, son.t - 10s, son.t);
  std::printf("%s: %.0f s, %.1f MiB from the host; first 10 s: %zu pictures, %.0f KiB/s; last 10 s: %zu pictures, "
              "%.0f KiB/s\n",
              kip.ad, std::chrono::duration<double>(son.t).count(), static_cast<double>(son.bayt) / (1 << 20),
              ilk_kare, static_cast<double>(ilk_bayt) / 10240, son_kare, static_cast<double>(son_bayt) / 10240);
  EXPECT_GE(son.bayt, hedef_bayt) << "the session moved too little to pass the window several times";
  EXPECT_GT(ilk_kare, 0u);
  // The same pace, within what a busy test machine varies: a session that froze shows
  // none at all.
  EXPECT_GE(2 * son_kare, ilk_kare) << "pictures slowed down or stopped: " << v.hata();
  EXPECT_EQ(v.hata().find("Bağlantı bitti"), std::string::npos) << v.hata();
}

INSTANTIATE_TEST_SUITE_P(, UzunOturum, ::testing::Values(Kip{"Karo", true}, Kip{"H264", false}),
                         [](const ::testing::TestParamInfo<Kip>& i) { return std::string(i.param.ad); });

}  // namespace uzun_oturum
}  // namespace
