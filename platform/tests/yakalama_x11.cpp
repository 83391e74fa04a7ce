#include <cstdlib>
#include <functional>
#include <thread>

// gtest before Xlib, whose macros (None, Bool) clash with gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "cekirdek/girdi_ani.hpp"
#include "cekirdek/mac.hpp"
#include "destek/surec.hpp"
#include "destek/x11_monitor.hpp"
#include "destek/xvfb.hpp"
#include "platform/x11_yakalama.hpp"

namespace {

using namespace std::chrono_literals;
using cekirdek::yakalama::EkranBilgisi;

// The test's own client: draws on the root window and sets the pointer.
struct Istemci {
  platform::x11::Baglanti b;
  Display* d = nullptr;
  Window kok = 0;

  Istemci() {
    auto a = platform::x11::ac();
    if (a) b = std::move(*a);
    d = b.get();
    if (d != nullptr) kok = DefaultRootWindow(d);
  }

  void boya(int x, int y, unsigned g, unsigned h, unsigned long renk) {
    GC gc = XCreateGC(d, kok, 0, nullptr);
    XSetForeground(d, gc, renk);
    XFillRectangle(d, kok, gc, x, y, g, h);
    XFreeGC(d, gc);
    XSync(d, False);
  }

  // A pattern that differs in every channel from pixel to pixel.
  void desen(unsigned g, unsigned h) {
    const int s = DefaultScreen(d);
    XImage* i = XCreateImage(d, DefaultVisual(d, s), DefaultDepth(d, s), ZPixmap, 0, nullptr, g, h, 32, 0);
    i->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(i->bytes_per_line) * h, 1));
    for (unsigned y = 0; y < h; ++y) {
      for (unsigned x = 0; x < g; ++x)
        XPutPixel(i, x, y, ((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF));
    }
    GC gc = XCreateGC(d, kok, 0, nullptr);
    XPutImage(d, kok, gc, i, 0, 0, 0, 0, g, h);
    XFreeGC(d, gc);
    XDestroyImage(i);
    XSync(d, False);
  }

  // A pointer of the given colour: a solid square with its hot spot at the corner,
  // or nothing at all when `gorunur` is false.
  void imlec(bool gorunur, unsigned long renk = 0) {
    const int boy = gorunur ? 8 : 1;
    Pixmap p = XCreatePixmap(d, kok, boy, boy, 1);
    GC gc = XCreateGC(d, p, 0, nullptr);
    XSetForeground(d, gc, gorunur ? 1 : 0);
    XFillRectangle(d, p, gc, 0, 0, boy, boy);
    XColor on{};
    on.red = static_cast<unsigned short>(((renk >> 16) & 0xFF) * 257);
    on.green = static_cast<unsigned short>(((renk >> 8) & 0xFF) * 257);
    on.blue = static_cast<unsigned short>((renk & 0xFF) * 257);
    XColor arka{};
    Cursor c = XCreatePixmapCursor(d, p, p, &on, &arka, 0, 0);
    XDefineCursor(d, kok, c);
    XFreeCursor(d, c);
    XFreeGC(d, gc);
    XFreePixmap(d, p);
    XSync(d, False);
  }

  void imleci_tasi(int x, int y) {
    XWarpPointer(d, None, kok, 0, 0, 0, 0, x, y);
    XSync(d, False);
  }

  // Replaces the server's monitors with the given ones (root coordinates).
  void monitorler(const std::vector<platform::x11::Monitor>& liste) { ASSERT_TRUE(destek::monitorleri_kur(d, liste)); }

  unsigned long piksel(const cekirdek::yakalama::Ekran& e, unsigned x, unsigned y) {
    const auto* p = &e.veri[(static_cast<std::size_t>(y) * e.genislik + x) * 4];
    return static_cast<unsigned long>(p[2]) << 16 | p[1] << 8 | p[0];
  }
};

class YakalamaX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!destek::program_var("Xvfb")) GTEST_SKIP() << "Xvfb yok";
    x_ = std::make_unique<destek::Xvfb>(ekran_);
    ASSERT_TRUE(x_->hazir());
    ist_ = std::make_unique<Istemci>();
    ASSERT_NE(ist_->d, nullptr);
  }
  void TearDown() override {
    ist_.reset();
    x_.reset();
  }

  // The first picture (that satisfies `kosul`) within a generous hang guard, or a
  // failed assertion.
  static cekirdek::yakalama::Ekran resim_al(
      cekirdek::yakalama::Yakalayici& y,
      const std::function<bool(const cekirdek::yakalama::Ekran&)>& kosul = [](const auto&) { return true; }) {
    const auto son = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < son) {
      auto r = y.yakala(1000ms);
      EXPECT_TRUE(r) << r.error().mesaj;
      if (!r) break;
      if (*r && kosul(**r)) return std::move(**r);
    }
    ADD_FAILURE() << "resim gelmedi";
    return {};
  }

  std::string ekran_ = "1280x720x24";
  std::unique_ptr<destek::Xvfb> x_;
  std::unique_ptr<Istemci> ist_;
};

TEST_F(YakalamaX11, IkiMonitorListesiVeSecim) {
  // Primary on the right, so the left monitor has a negative x and comes first.
  ist_->monitorler({{0, 0, 640, 480, false}, {640, 0, 640, 720, true}});
  ist_->boya(0, 0, 640, 720, 0x0000FF);
  ist_->boya(640, 0, 640, 720, 0x00FF00);
  ist_->imlec(false);
  auto y = platform::x11::yakalayici();
  const std::vector<EkranBilgisi> beklenen = {{"Ekran 1", -640, 0, 640, 480, false}, {"Ekran 2", 0, 0, 640, 720, true}};
  EXPECT_EQ(y->ekranlar(), beklenen);
  EXPECT_EQ(y->secili(), 1u);

  auto e = resim_al(*y);
  EXPECT_EQ(e.genislik, 640u);
  EXPECT_EQ(e.yukseklik, 720u);
  EXPECT_EQ(ist_->piksel(e, 10, 10), 0x00FF00u);

  ASSERT_TRUE(y->sec(0));
  e = resim_al(*y);
  EXPECT_EQ(e.genislik, 640u);
  EXPECT_EQ(e.yukseklik, 480u);
  EXPECT_EQ(ist_->piksel(e, 639, 479), 0x0000FFu);
  EXPECT_EQ(y->sec(2).error().mesaj, "böyle bir ekran yok");
}

// A monitor change during capture moves the layout generation (what makes the
// session send a fresh screen list) and the list follows it.
TEST_F(YakalamaX11, MonitorDegisinceSurumIlerler) {
  ist_->monitorler({{0, 0, 640, 720, true}});
  auto y = platform::x11::yakalayici();
  (void)resim_al(*y);
  const auto ilk = y->ekran_surumu();
  EXPECT_EQ(y->ekranlar().size(), 1u);
  EXPECT_EQ(y->ekran_surumu(), ilk);  // nothing changed
  ist_->monitorler({{0, 0, 640, 720, true}, {640, 0, 640, 720, false}});
  const auto son = std::chrono::steady_clock::now() + 5s;
  while (y->ekran_surumu() == ilk && std::chrono::steady_clock::now() < son) (void)y->yakala(50ms);
  EXPECT_NE(y->ekran_surumu(), ilk);
  EXPECT_EQ(y->ekranlar().size(), 2u);
  (void)resim_al(*y);  // capture goes on after the rebuild
}

// Pixel by pixel against ImageMagick's own grab of the root window.
void import_ile_ayni(const std::string& ekran, const cekirdek::yakalama::Ekran& e) {
  ASSERT_EQ(e.genislik, 1280u);
  ASSERT_EQ(e.yukseklik, 720u);
  const auto r = destek::calistir({"import", "-display", ekran, "-window", "root", "-depth", "8", "rgb:-"});
  ASSERT_EQ(r.durum, 0) << r.hata;
  ASSERT_EQ(r.cikti.size(), 1280u * 720 * 3);
  std::size_t farkli = 0;
  for (std::size_t i = 0; i < 1280u * 720; ++i) {
    const auto* p = &e.veri[i * 4];
    const auto* q = reinterpret_cast<const std::uint8_t*>(&r.cikti[i * 3]);
    if (p[2] != q[0] || p[1] != q[1] || p[0] != q[2] || p[3] != 255) ++farkli;
  }
  EXPECT_EQ(farkli, 0u);
}

TEST_F(YakalamaX11, ResimImportIleAyni) {
  if (!destek::program_var("import")) GTEST_SKIP() << "ImageMagick yok";
  ist_->desen(1280, 720);
  ist_->imlec(false);
  auto y = platform::x11::yakalayici();
  import_ile_ayni(x_->ad(), resim_al(*y));
}

// A server without shared memory is read with XGetImage, to the same picture.
TEST(YakalamaX11Paylasimsiz, ResimImportIleAyni) {
  if (!destek::program_var("Xvfb") || !destek::program_var("import")) GTEST_SKIP() << "Xvfb ya da ImageMagick yok";
  destek::Xvfb x("1280x720x24", {"-extension", "MIT-SHM"});
  ASSERT_TRUE(x.hazir());
  Istemci ist;
  ASSERT_NE(ist.d, nullptr);
  ist.desen(1280, 720);
  auto k = platform::x11::Kapici::yeni(ist.d, {0, 0, 1280, 720, true}, 1280, 720, false);
  ASSERT_TRUE(k);
  EXPECT_FALSE((*k)->paylasimli());
  auto e = (*k)->kap();
  ASSERT_TRUE(e) << e.error().mesaj;
  import_ile_ayni(x.ad(), *e);
}

// A capture made ready while the host waits grabs nothing until asked: the first
// picture is the screen as it is then (the pattern drawn after the preparation, not
// the blank the preparation used), equal to an outside grab, and changes after it
// still arrive.
TEST_F(YakalamaX11, HazirlananAkisIlkResmiIstenincekiEkranla) {
  if (!destek::program_var("import")) GTEST_SKIP() << "ImageMagick yok";
  ist_->imlec(false);
  ist_->boya(0, 0, 1280, 720, 0x3060A0);
  cekirdek::mac::GecikmeliMacYakalayici y(std::make_shared<platform::x11::X11EkranArkasi>());
  y.hazirla();
  ASSERT_TRUE(y.olusturuldu());
  EXPECT_FALSE(y.basladi());
  ist_->desen(1280, 720);
  import_ile_ayni(x_->ad(), resim_al(y));
  EXPECT_TRUE(y.basladi());
  ist_->boya(200, 200, 40, 40, 0x00FF00);
  auto e = resim_al(y, [&](const auto& r) { return ist_->piksel(r, 210, 210) == 0x00FF00u; });
  EXPECT_EQ(ist_->piksel(e, 210, 210), 0x00FF00u);
}

TEST_F(YakalamaX11, DuraganEkrandaResimYok) {
  ist_->imlec(false);
  ist_->boya(0, 0, 1280, 720, 0x202020);
  auto y = platform::x11::yakalayici();
  resim_al(*y);
  // Nothing changed: several waits well past the frame interval bring nothing.
  for (int i = 0; i < 3; ++i) {
    auto r = y->yakala(200ms);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  ist_->boya(100, 100, 50, 50, 0xFF8000);
  auto e = resim_al(*y, [&](const auto& r) { return ist_->piksel(r, 120, 120) == 0xFF8000u; });
  EXPECT_EQ(ist_->piksel(e, 120, 120), 0xFF8000u);
  EXPECT_EQ(ist_->piksel(e, 10, 10), 0x202020u);
}

TEST_F(YakalamaX11, ImlecResmeCizilir) {
  ist_->boya(0, 0, 1280, 720, 0x000000);
  ist_->imlec(true, 0xFF0000);
  ist_->imleci_tasi(100, 100);
  auto y = platform::x11::yakalayici();
  auto e = resim_al(*y);
  EXPECT_EQ(ist_->piksel(e, 103, 103), 0xFF0000u);
  EXPECT_EQ(ist_->piksel(e, 110, 110), 0u);

  // A moved pointer is a change even though the screen itself is static.
  ist_->imleci_tasi(300, 200);
  e = resim_al(*y, [&](const auto& r) { return ist_->piksel(r, 303, 203) == 0xFF0000u; });
  EXPECT_EQ(ist_->piksel(e, 303, 203), 0xFF0000u);
  EXPECT_EQ(ist_->piksel(e, 103, 103), 0u);
}

TEST_F(YakalamaX11, HasarliAkisYalnizDegiseniKapsarVeTamResimVerir) {
  // The stream grabs only what the damage names and refills pictures handed back;
  // each picture must still equal a whole grab of the screen, and what it says
  // changed must hold every pixel that differs from the picture taken before it.
  struct Adim {
    enum { boya, desen, imlec_tasi, imlec_rengi, tazele } tur;
    int x, y;
    unsigned g, h;
    unsigned long renk;
    bool geri_ver;  // hand the picture back for the stream to refill
  };
  const Adim adimlar[] = {
      {Adim::boya, 100, 100, 50, 50, 0xFF8000, true},
      {Adim::boya, 1270, 700, 10, 20, 0x00FF00, true},
      {Adim::desen, 0, 0, 300, 200, 0, true},
      {Adim::imlec_tasi, 640, 360, 0, 0, 0, true},
      {Adim::boya, 630, 350, 60, 60, 0x0000FF, false},
      {Adim::imlec_rengi, 0, 0, 0, 0, 0x00FFFF, true},
      {Adim::imlec_tasi, 5, 715, 0, 0, 0, true},
      {Adim::boya, 0, 0, 1280, 4, 0x123456, true},
      {Adim::tazele, 0, 0, 0, 0, 0, true},
      {Adim::boya, 64, 64, 64, 64, 0xABCDEF, true},
      {Adim::imlec_tasi, 70, 70, 0, 0, 0, true},
      {Adim::boya, 700, 10, 200, 300, 0x808080, true},
  };
  ist_->boya(0, 0, 1280, 720, 0x202020);
  ist_->imlec(true, 0xFF0000);
  ist_->imleci_tasi(300, 300);
  auto y = platform::x11::yakalayici();
  auto tam = platform::x11::Kapici::yeni(ist_->d, {0, 0, 1280, 720, true}, 1280, 720, true);
  ASSERT_TRUE(tam);
  auto onceki = resim_al(*y);
  int sinirli = 0;
  int imlec_x = 300, imlec_y = 300;
  unsigned long imlec_rengi = 0xFF0000;
  for (std::size_t i = 0; i < std::size(adimlar); ++i) {
    const auto& a = adimlar[i];
    SCOPED_TRACE(testing::Message() << "adım " << i);
    // The picture that shows the step: a pixel of it, or for the refresh any picture.
    unsigned ix = 0, iy = 0;
    unsigned long beklenen = 0;
    switch (a.tur) {
      case Adim::boya:
        ist_->boya(a.x, a.y, a.g, a.h, a.renk);
        ix = a.x + a.g / 2, iy = a.y + a.h / 2, beklenen = a.renk;
        break;
      case Adim::desen:
        ist_->desen(a.g, a.h);
        ix = 7, iy = 3, beklenen = ((7 * 7) & 0xFF) << 16 | ((3 * 5) & 0xFF) << 8 | (7 ^ 3);
        break;
      case Adim::imlec_tasi:
        ist_->imleci_tasi(a.x, a.y);
        imlec_x = a.x, imlec_y = a.y;
        ix = a.x + 1, iy = a.y + 1, beklenen = imlec_rengi;
        break;
      case Adim::imlec_rengi:
        ist_->imlec(true, a.renk);
        imlec_rengi = a.renk;
        ix = imlec_x + 1, iy = imlec_y + 1, beklenen = imlec_rengi;
        break;
      case Adim::tazele:
        y->tazele();
        break;
    }
    auto e = resim_al(*y, [&](const auto& r) {
      return a.tur == Adim::tazele ? !r.degisen.has_value() : ist_->piksel(r, ix, iy) == beklenen;
    });
    auto butun = (*tam)->kap();
    ASSERT_TRUE(butun);
    ASSERT_EQ(e.genislik, 1280u);
    ASSERT_EQ(e.veri.size(), butun->veri.size());
    EXPECT_TRUE(e.veri == butun->veri) << "adım " << i;
    if (e.degisen) {
      ++sinirli;
      std::size_t disarida = 0;
      for (unsigned py = 0; py < 720; ++py)
        for (unsigned px = 0; px < 1280; ++px) {
          if (ist_->piksel(e, px, py) == ist_->piksel(onceki, px, py)) continue;
          bool icinde = false;
          for (const auto& d : *e.degisen)
            icinde = icinde || (px >= d.x && px < d.x + d.genislik && py >= d.y && py < d.y + d.yukseklik);
          disarida += !icinde;
        }
      EXPECT_EQ(disarida, 0u) << "adım " << i;
    }
    auto kopya = e;
    if (a.geri_ver) y->geri_ver(std::move(e));
    onceki = std::move(kopya);
  }
  EXPECT_GE(sinirli, 8);  // the steps went through the damage path, not only whole pictures
}

// A small change on a screen that stood still is grabbed at once, out of the stream's
// pace, and the capture thread's wait hears of it; a large one waits for the pace. The
// pace here is a minute long, so that only the grab out of pace can bring the first,
// and the second stays held while the test looks.
TEST_F(YakalamaX11, KucukDegisimTempoyuBeklemez) {
  ist_->imlec(false);
  ist_->boya(0, 0, 1280, 720, 0x202020);
  auto ani = std::make_shared<cekirdek::GirdiAni>();
  platform::x11::X11EkranArkasi arka(ani);
  std::vector<cekirdek::mac::ArkaEkran> liste;
  arka.icerik_al([&](cekirdek::mac::IcerikSonucu s) {
    ASSERT_TRUE(s);
    liste = std::move(*s);
  });
  ASSERT_EQ(liste.size(), 1u);
  cekirdek::mac::AkisAyari ayar;
  ayar.ekran = liste[0];
  ayar.genislik = 1280;
  ayar.yukseklik = 720;
  ayar.en_kisa_aralik = 60s;
  ayar.imlec = false;
  auto paylasim = std::make_shared<cekirdek::mac::Paylasim>();
  auto akis = arka.akis_olustur(ayar, paylasim);
  ASSERT_TRUE(akis) << akis.error();
  arka.baslat(**akis, [](std::optional<std::string> h) { ASSERT_FALSE(h) << *h; });
  auto ilk = paylasim->al(30s);  // the first picture, on the pace
  ASSERT_TRUE(ilk);
  paylasim->geri_ver(std::move(*ilk));  // refilled with only what changes

  ist_->boya(100, 100, 30, 30, 0xFF0000);
  ani->bekle(std::chrono::steady_clock::now() + 24h);  // hangs when nothing was announced
  auto e = paylasim->al(30s);
  ASSERT_TRUE(e);
  EXPECT_EQ(ist_->piksel(*e, 110, 110), 0xFF0000u);
  ASSERT_TRUE(e->degisen);
  for (const auto& d : *e->degisen) EXPECT_LE(std::size_t{d.genislik} * d.yukseklik, 4u * 64 * 64);

  ist_->boya(0, 0, 1280, 720, 0x0000FF);
  EXPECT_FALSE(paylasim->al(300ms));
}

TEST_F(YakalamaX11, KapiciPaylasimliBellekVeTekMonitor) {
  // Without monitors set by a client, the whole screen is the one main display.
  auto y = platform::x11::yakalayici();
  EXPECT_EQ(y->ekranlar(), (std::vector<EkranBilgisi>{{"Ekran 1", 0, 0, 1280, 720, true}}));
  auto k = platform::x11::Kapici::yeni(ist_->d, {0, 0, 1280, 720, true}, 1280, 720, false);
  ASSERT_TRUE(k);
  EXPECT_TRUE((*k)->paylasimli());
  EXPECT_FALSE(platform::x11::Kapici::yeni(ist_->d, {0, 0, 1280, 720, true}, 1282, 720, false));
}

TEST(YakalamaX11EkranYok, BosListeVeHata) {
  const char* eski = std::getenv("DISPLAY");
  const std::string sakla = eski ? eski : "";
  unsetenv("DISPLAY");
  auto y = platform::x11::yakalayici();
  EXPECT_TRUE(y->ekranlar().empty());
  EXPECT_TRUE(y->sec(0));
  EXPECT_FALSE(y->yakala(0ms));
  if (eski) setenv("DISPLAY", sakla.c_str(), 1);
}

}  // namespace
