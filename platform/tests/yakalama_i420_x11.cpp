// The capture's I420 form under a private Xvfb: the planes converted straight from
// the grab equal those of the BGRA picture, pointer included, with shared memory and
// without it, and a running capture switches form when asked.
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// gtest before Xlib, whose macros (None, Bool) clash with gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "cekirdek/kodlama.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"
#include "platform/x11_yakalama.hpp"

namespace {

using namespace std::chrono_literals;
using cekirdek::Baytlar;
using cekirdek::yakalama::Ekran;

// Random pixels over the whole root window.
void rastgele_boya(Display* d, unsigned g, unsigned h) {
  std::mt19937 rastgele(44);
  const int s = DefaultScreen(d);
  XImage* i = XCreateImage(d, DefaultVisual(d, s), DefaultDepth(d, s), ZPixmap, 0, nullptr, g, h, 32, 0);
  i->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(i->bytes_per_line) * h, 1));
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < g; ++x) XPutPixel(i, static_cast<int>(x), static_cast<int>(y), rastgele() & 0xFFFFFF);
  GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
  XPutImage(d, DefaultRootWindow(d), gc, i, 0, 0, 0, 0, g, h);
  XFreeGC(d, gc);
  XDestroyImage(i);
  XSync(d, False);
}

// A 16×16 pointer, a checkerboard of an orange colour and holes, with its hot spot at
// its corner, moved to (x, y).
void imlec_koy(Display* d, int x, int y) {
  const Window kok = DefaultRootWindow(d);
  Pixmap p = XCreatePixmap(d, kok, 16, 16, 1);
  GC gc = XCreateGC(d, p, 0, nullptr);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      XSetForeground(d, gc, (r + c) % 2);
      XDrawPoint(d, p, gc, c, r);
    }
  XColor on{};
  on.red = 0xFFFF;
  on.green = 0x8000;
  XColor arka{};
  Cursor imlec = XCreatePixmapCursor(d, p, p, &on, &arka, 0, 0);
  XDefineCursor(d, kok, imlec);
  XFreeCursor(d, imlec);
  XFreeGC(d, gc);
  XFreePixmap(d, p);
  XWarpPointer(d, None, kok, 0, 0, 0, 0, x, y);
  XSync(d, False);
}

Baytlar i420(const Ekran& e) {
  Baytlar b;
  cekirdek::kodlama::i420_yap(e.veri.data(), std::size_t{e.genislik} * 4, e.genislik, e.yukseklik, b);
  return b;
}

}  // namespace

TEST(YakalamaI420X11, KapiciI420BgraResminDuzlemleri) {
  if (!destek::program_var("Xvfb")) GTEST_SKIP() << "Xvfb yok";
  struct Alan {
    platform::x11::Monitor alan;
    std::uint32_t g, h;
  };
  // The whole screen, an odd-sized area in the middle with the pointer inside, and a
  // corner the pointer leaves through the screen's edge.
  const Alan alanlar[] = {
      {{0, 0, 1280, 720, true}, 1280, 720},
      {{101, 37, 333, 251, false}, 333, 251},
      {{1200, 700, 80, 20, false}, 80, 20},
  };
  for (const bool paylasimli : {true, false}) {
    SCOPED_TRACE(paylasimli ? "paylaşımlı bellek" : "XGetImage");
    destek::Xvfb x("1280x720x24",
                   paylasimli ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"});
    ASSERT_TRUE(x.hazir());
    auto b = platform::x11::ac();
    ASSERT_TRUE(b);
    Display* d = b->get();
    rastgele_boya(d, 1280, 720);
    for (const auto& [ix, iy] : {std::pair{300, 200}, std::pair{1272, 712}}) {
      imlec_koy(d, ix, iy);
      for (const auto& a : alanlar) {
        SCOPED_TRACE(std::to_string(a.alan.x) + "," + std::to_string(a.alan.y) + " imleç " + std::to_string(ix));
        auto k = platform::x11::Kapici::yeni(d, a.alan, a.g, a.h, true);
        ASSERT_TRUE(k);
        EXPECT_EQ((*k)->paylasimli(), paylasimli);
        auto bgra = (*k)->kap();
        auto yuv = (*k)->kap_i420();
        ASSERT_TRUE(bgra);
        ASSERT_TRUE(yuv);
        EXPECT_EQ(yuv->genislik, a.g);
        EXPECT_EQ(yuv->yukseklik, a.h);
        EXPECT_TRUE(yuv->veri.empty());
        EXPECT_EQ(yuv->i420, i420(*bgra));
        // The pointer drawn into the grab does not stay in the next one.
        auto tekrar = (*k)->kap();
        ASSERT_TRUE(tekrar);
        EXPECT_EQ(tekrar->veri, bgra->veri);
      }
    }
  }
}

TEST(YakalamaI420X11, AkisIstenenBicimeGecer) {
  if (!destek::program_var("Xvfb")) GTEST_SKIP() << "Xvfb yok";
  destek::Xvfb x("1280x720x24");
  ASSERT_TRUE(x.hazir());
  auto b = platform::x11::ac();
  ASSERT_TRUE(b);
  rastgele_boya(b->get(), 1280, 720);
  imlec_koy(b->get(), 640, 360);
  auto y = platform::x11::yakalayici();
  // The first picture of a still screen, then one asked for with `tazele` each time.
  const auto al = [&y](bool tazele) -> Ekran {
    if (tazele) y->tazele();
    const auto son = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < son) {
      auto r = y->yakala(1000ms);
      EXPECT_TRUE(r);
      if (!r) break;
      if (*r) return std::move(**r);
    }
    ADD_FAILURE() << "resim gelmedi";
    return {};
  };
  y->i420_iste(true);  // before the capture exists: its stream starts in I420
  const Ekran ilk = al(false);
  EXPECT_TRUE(ilk.veri.empty());
  y->i420_iste(false);
  const Ekran bgra = al(true);
  ASSERT_EQ(bgra.veri.size(), 1280u * 720 * 4);
  EXPECT_TRUE(bgra.i420.empty());
  EXPECT_EQ(ilk.i420, i420(bgra));
  y->i420_iste(true);
  const Ekran yine = al(true);
  EXPECT_TRUE(yine.veri.empty());
  EXPECT_EQ(yine.i420, ilk.i420);
}
