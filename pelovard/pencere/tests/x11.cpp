// The viewer window on a private Xvfb: the frame dump equals what the X server shows
// of the window, and keys, clicks and the wheel typed with xdotool arrive as input
// events for the host; ending the cycle closes the mailbox.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "destek/surec.hpp"
#include "destek/xvfb.hpp"
#include "pencere/sdl_pencere.hpp"

using namespace pelovard::goruntuleyici;
using namespace pelovard::pencere;
using namespace std::chrono_literals;

namespace {

// A P6 file's size and pixels as 0x00RRGGBB (any header layout).
struct Ppm {
  std::size_t w = 0, h = 0;
  std::vector<std::uint32_t> p;
};
std::optional<Ppm> ppm_oku(const std::filesystem::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::string tur;
  std::size_t w = 0, h = 0, m = 0;
  if (!(f >> tur >> w >> h >> m) || tur != "P6" || m != 255) return std::nullopt;
  f.get();
  std::vector<unsigned char> b(w * h * 3);
  if (!f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()))) return std::nullopt;
  Ppm o{w, h, std::vector<std::uint32_t>(w * h)};
  for (std::size_t i = 0; i < w * h; ++i) o.p[i] = (b[3 * i] << 16) | (b[3 * i + 1] << 8) | b[3 * i + 2];
  return o;
}

template <class F>
bool bekle(F kosul, std::chrono::seconds sure = 30s) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (std::chrono::steady_clock::now() < son) {
    if (kosul()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return kosul();
}

}  // namespace

TEST(PencereX11, DokumEkranlaAyniVeGirdilerGider) {
  for (const char* p : {"Xvfb", "xdotool", "import"})
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  const auto dizin = std::filesystem::path(destek::gecici_dizin());
  const auto dokum = dizin / "dokum.ppm", yakalama = dizin / "yakalama.ppm";
  ::setenv("PELOVARD_EKRAN_KAYDET", dokum.c_str(), 1);
  ::unsetenv("PELOVARD_EKRAN_KAYDET_KARE");

  std::mutex m;
  std::vector<Girdi> girdiler;
  auto aktarim = std::make_shared<cekirdek::dosya::AktarimDurumu>();
  Goruntuleyici g("127.0.0.1:4000", "tr",
                  Cikislar{[&](Girdi gi) {
                             std::lock_guard k(m);
                             girdiler.push_back(gi);
                             return true;
                           },
                           {}, {}},
                  aktarim, Saat::now());
  auto d = SdlDongusu::yeni();
  ASSERT_TRUE(d) << d.error().mesaj;
  auto posta = (*d)->posta();
  std::atomic<std::uint64_t> kimlik{0};
  SdlDongusu* dongu = d->get();

  std::thread yardimci([&] {
    // A picture with structure: the host's screen as bands of colour.
    cekirdek::oturum::GoruntuOlayi r{std::vector<std::uint32_t>(1920 * 1080), 0, 0, 1920, 1080};
    for (std::size_t i = 0; i < r.pikseller.size(); ++i) r.pikseller[i] = ((i / 1920) / 135) * 0x1F2F3F + 0x102030;
    posta->gonder([&, r](Goruntuleyici& pg) {
      kimlik = dongu->pencere_kimligi();
      pg.baglandi(123456789, "Test\tHost", "tr", false);
      pg.yol("IP ile doğrudan");
      for (int i = 0; i < 3; ++i) pg.kare(r);
    });
    // The dump is renamed into place whole: once it is there it can be read.
    const bool dokuldu = bekle([&] { return std::filesystem::exists(dokum); });
    const std::string id = std::to_string(kimlik.load());
    // The upload follows the dump; on a loaded machine it may take a moment to show.
    for (int deneme = 0; dokuldu && deneme < 40; ++deneme) {
      std::this_thread::sleep_for(250ms);
      const auto im = destek::calistir({"import", "-window", id, "-depth", "8", yakalama.string()});
      const auto a = ppm_oku(dokum), b = ppm_oku(yakalama);
      if (im.durum == 0 && a && b && a->p == b->p) break;
    }
    destek::calistir({"xdotool", "windowfocus", "--sync", id});
    destek::calistir({"xdotool", "mousemove", "--window", id, "640", "400"});
    destek::calistir({"xdotool", "click", "1"});
    destek::calistir({"xdotool", "click", "5"});
    destek::calistir({"xdotool", "key", "a", "Return", "Up"});
    bekle([&] {
      std::lock_guard k(m);
      return std::count_if(girdiler.begin(), girdiler.end(),
                           [](const Girdi& gi) { return std::holds_alternative<Girdi::Tus>(gi); }) >= 6;
    }, 15s);
    posta->gonder([](Goruntuleyici& pg) { pg.bitti("test bitti"); });
  });
  testing::internal::CaptureStderr();
  const auto sonuc = dongu->calistir(g);
  const std::string hata = testing::internal::GetCapturedStderr();
  yardimci.join();
  ASSERT_TRUE(sonuc) << sonuc.error().mesaj;
  EXPECT_EQ(hata, "Bağlantı bitti: test bitti\n");
  EXPECT_FALSE(posta->gonder([](Goruntuleyici&) {}));
  EXPECT_EQ(EKRAN->load(), (std::uint64_t{1600} << 32) | 890);

  const auto a = ppm_oku(dokum), b = ppm_oku(yakalama);
  ASSERT_TRUE(a) << "no dump";
  ASSERT_TRUE(b) << "no capture";
  ASSERT_EQ(a->w, 1280u);
  ASSERT_EQ(a->h, 760u);
  ASSERT_EQ(b->w, a->w);
  ASSERT_EQ(b->h, a->h);
  EXPECT_TRUE(a->p == b->p);
  // The picture is there below the band: the first band's colour at its top left.
  EXPECT_EQ(a->p[45 * 1280 + 5], 0x102030u);
  EXPECT_EQ(a->p[755 * 1280 + 5], 0x102030u + 7 * 0x1F2F3Fu);

  std::lock_guard k(m);
  const auto var = [&](const Girdi& gi) { return std::find(girdiler.begin(), girdiler.end(), gi) != girdiler.end(); };
  EXPECT_TRUE(var(Girdi::FareKonum{32767, 32767}));
  EXPECT_TRUE(var(Girdi::FareTus{0, true}));
  EXPECT_TRUE(var(Girdi::FareTus{0, false}));
  EXPECT_TRUE(var(Girdi::Teker{0, -120}));
  EXPECT_TRUE(var(Girdi::Tus{0x1E, false, true}));
  EXPECT_TRUE(var(Girdi::Tus{0x1E, false, false}));
  EXPECT_TRUE(var(Girdi::Tus{0x1C, false, true}));
  EXPECT_TRUE(var(Girdi::Tus{0x48, true, true}));
  ::unsetenv("PELOVARD_EKRAN_KAYDET");
  std::filesystem::remove_all(dizin);
}
