// Grabbing a rectangle of the root window into BGRA bytes, pointer drawn in.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>

#include "cekirdek/kodlama.hpp"
#include "platform/x11_yakalama.hpp"

namespace platform::x11 {

namespace {

struct ImajSil {
  void operator()(XImage* i) const {
    i->data = nullptr;  // shared-memory pixels are not Xlib's to free
    XDestroyImage(i);
  }
};
using Imaj = std::unique_ptr<XImage, ImajSil>;

struct ImajSilVeri {
  void operator()(XImage* i) const { XDestroyImage(i); }
};
using VeriliImaj = std::unique_ptr<XImage, ImajSilVeri>;

struct ImlecSil {
  void operator()(XFixesCursorImage* i) const { XFree(i); }
};

// Premultiplied ARGB pointer pixels over 32-bit BGRX pixels `adim` bytes from row
// to row; the fourth byte becomes 255 where the pointer shows.
void imlec_ciz(std::uint8_t* veri, std::size_t adim, std::uint32_t genislik, std::uint32_t yukseklik,
               const XFixesCursorImage& c, int sol, int ust) {
  for (int r = 0; r < c.height; ++r) {
    const int y = ust + r;
    if (y < 0 || y >= static_cast<int>(yukseklik)) continue;
    for (int s = 0; s < c.width; ++s) {
      const int x = sol + s;
      if (x < 0 || x >= static_cast<int>(genislik)) continue;
      const auto p = static_cast<std::uint32_t>(c.pixels[static_cast<std::size_t>(r) * c.width + s]);
      const std::uint32_t a = p >> 24;
      if (a == 0) continue;
      std::uint8_t* h = veri + static_cast<std::size_t>(y) * adim + static_cast<std::size_t>(x) * 4;
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t kaynak = (p >> (8 * k)) & 0xFF;
        h[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, kaynak + h[k] * (255 - a) / 255));
      }
      h[3] = 255;
    }
  }
}

void imlec_ciz(cekirdek::yakalama::Ekran& e, const XFixesCursorImage& c, int sol, int ust) {
  imlec_ciz(e.veri.data(), std::size_t{e.genislik} * 4, e.genislik, e.yukseklik, c, sol, ust);
}

// The common 32-bit little-endian xRGB layout, which is BGRA but for the alpha byte.
bool bgrx_mi(const XImage& i) {
  return i.bits_per_pixel == 32 && i.byte_order == LSBFirst && i.red_mask == 0xFF0000 && i.green_mask == 0xFF00 &&
         i.blue_mask == 0xFF;
}

int kaydirma(unsigned long maske) {
  return maske == 0 ? 0 : std::countr_zero(maske);
}

std::uint8_t kanal(unsigned long p, unsigned long maske) {
  if (maske == 0) return 0;
  const unsigned long v = (p & maske) >> kaydirma(maske);
  const unsigned long en_cok = maske >> kaydirma(maske);
  return static_cast<std::uint8_t>(v * 255 / en_cok);
}

}  // namespace

struct Kapici::Ic {
  Display* d = nullptr;
  Monitor alan;
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  bool imlec = false;
  bool xfixes = false;
  XShmSegmentInfo shm{};
  bool shm_bagli = false;
  Imaj imaj;
  std::vector<std::uint8_t> satir;  // one converted row, reused

  ~Ic() {
    if (shm_bagli) {
      XShmDetach(d, &shm);
      XSync(d, False);
    }
    imaj.reset();
    if (shm.shmaddr != nullptr) shmdt(shm.shmaddr);
  }

  // Shared memory works only with a local server; any failure leaves XGetImage.
  void shm_kur() {
    if (!XShmQueryExtension(d)) return;
    const int s = DefaultScreen(d);
    imaj.reset(
        XShmCreateImage(d, DefaultVisual(d, s), DefaultDepth(d, s), ZPixmap, nullptr, &shm, genislik, yukseklik));
    if (!imaj) return;
    const std::size_t boy = static_cast<std::size_t>(imaj->bytes_per_line) * imaj->height;
    shm.shmid = shmget(IPC_PRIVATE, boy, IPC_CREAT | 0600);
    if (shm.shmid < 0) {
      imaj.reset();
      return;
    }
    void* adres = shmat(shm.shmid, nullptr, 0);
    if (adres == reinterpret_cast<void*>(-1)) {
      shmctl(shm.shmid, IPC_RMID, nullptr);
      imaj.reset();
      return;
    }
    shm.shmaddr = static_cast<char*>(adres);
    imaj->data = shm.shmaddr;
    shm.readOnly = False;
    son_hata_al();
    const bool bagli = XShmAttach(d, &shm) && (XSync(d, False), son_hata_al() == 0);
    // Marked for removal now, so the segment goes with the last detach even on a crash.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    if (!bagli) {
      imaj.reset();
      shmdt(shm.shmaddr);
      shm.shmaddr = nullptr;
      return;
    }
    shm_bagli = true;
  }

  // Grabs the rectangle: into the shared image, or into `ayri` through XGetImage.
  cekirdek::Sonuc<XImage*> al(VeriliImaj& ayri) {
    const Window kok = DefaultRootWindow(d);
    if (shm_bagli) {
      if (!XShmGetImage(d, kok, imaj.get(), alan.x, alan.y, AllPlanes)) return cekirdek::hata("ekran okunamadı");
      return imaj.get();
    }
    son_hata_al();
    ayri.reset(XGetImage(d, kok, alan.x, alan.y, genislik, yukseklik, AllPlanes, ZPixmap));
    if (!ayri) return cekirdek::hata("ekran okunamadı ({})", son_hata_al());
    return ayri.get();
  }

  // The pointer's picture when it is to be drawn and the server has one.
  std::unique_ptr<XFixesCursorImage, ImlecSil> imlec_al() {
    if (!imlec || !xfixes) return nullptr;
    std::unique_ptr<XFixesCursorImage, ImlecSil> c(XFixesGetCursorImage(d));
    if (!c || c->pixels == nullptr) return nullptr;
    return c;
  }

  // The pointer picture `imleci_al` fetched and where its top-left corner goes.
  std::unique_ptr<XFixesCursorImage, ImlecSil> imlec_resmi;
  int imlec_sol = 0;
  int imlec_ust = 0;

  // Writes the w×h image `i` into `e` at (x, y); the same conversion as `donustur`.
  static void alana_donustur(XImage& i, cekirdek::yakalama::Ekran& e, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                             std::uint32_t h) {
    const bool bgrx = i.bits_per_pixel == 32 && i.byte_order == LSBFirst && i.red_mask == 0xFF0000 &&
                      i.green_mask == 0xFF00 && i.blue_mask == 0xFF;
    const auto* kaynak_bas = reinterpret_cast<const std::uint8_t*>(i.data);
    const std::size_t adim = static_cast<std::size_t>(i.bytes_per_line);
    for (std::uint32_t r = 0; r < h; ++r) {
      std::uint8_t* ara = e.veri.data() + (std::size_t{y + r} * e.genislik + x) * 4;
      if (bgrx) {
        const std::uint8_t* kaynak = kaynak_bas + r * adim;
        for (std::size_t s = 0; s < std::size_t{w} * 4; s += 4) {
          std::uint32_t p;
          std::memcpy(&p, kaynak + s, 4);
          p |= 0xFF000000u;
          std::memcpy(ara + s, &p, 4);
        }
      } else {
        for (std::uint32_t s = 0; s < w; ++s) {
          const unsigned long p = XGetPixel(&i, static_cast<int>(s), static_cast<int>(r));
          ara[s * 4 + 0] = kanal(p, i.blue_mask);
          ara[s * 4 + 1] = kanal(p, i.green_mask);
          ara[s * 4 + 2] = kanal(p, i.red_mask);
          ara[s * 4 + 3] = 255;
        }
      }
    }
  }

  // Grabs one rectangle into `e`. Through shared memory the image header is pointed
  // at a w×h image at the segment's start for the one request, then restored.
  bool alani_kap(cekirdek::yakalama::Ekran& e, const cekirdek::karo::Dikdortgen& a) {
    const Window kok = DefaultRootWindow(d);
    const int x = alan.x + static_cast<int>(a.x), y = alan.y + static_cast<int>(a.y);
    if (shm_bagli && imaj->bits_per_pixel == 32) {
      XImage& i = *imaj;
      const int g = i.width, h = i.height, adim = i.bytes_per_line;
      i.width = static_cast<int>(a.genislik);
      i.height = static_cast<int>(a.yukseklik);
      i.bytes_per_line = i.width * 4;
      const bool tamam = XShmGetImage(d, kok, &i, x, y, AllPlanes);
      if (tamam) alana_donustur(i, e, a.x, a.y, a.genislik, a.yukseklik);
      i.width = g;
      i.height = h;
      i.bytes_per_line = adim;
      return tamam;
    }
    son_hata_al();
    VeriliImaj i(XGetImage(d, kok, x, y, a.genislik, a.yukseklik, AllPlanes, ZPixmap));
    if (!i) return false;
    alana_donustur(*i, e, a.x, a.y, a.genislik, a.yukseklik);
    return true;
  }

  // The whole rectangle into `e`, replacing what it held.
  cekirdek::Sonuc<void> butun_kap(cekirdek::yakalama::Ekran& e);

  // Appends the picture to `veri` (empty, with room reserved) row by row through a
  // row buffer that stays in the cache: the picture's bytes are written once and
  // never zero-filled first. The common 32-bit little-endian xRGB layout is BGRA
  // already and only needs its alpha set, a loop the compiler vectorises.
  void donustur(const XImage& i, cekirdek::Baytlar& veri) {
    const bool bgrx = bgrx_mi(i);
    const std::uint32_t g = genislik;
    const std::uint32_t h = yukseklik;
    const std::size_t satir_boyu = std::size_t{g} * 4;
    satir.resize(satir_boyu);
    std::uint8_t* ara = satir.data();
    const auto* kaynak_bas = reinterpret_cast<const std::uint8_t*>(i.data);
    const std::size_t adim = static_cast<std::size_t>(i.bytes_per_line);
    for (std::uint32_t r = 0; r < h; ++r) {
      if (bgrx) {
        const std::uint8_t* kaynak = kaynak_bas + r * adim;
        for (std::size_t s = 0; s < satir_boyu; s += 4) {
          std::uint32_t p;
          std::memcpy(&p, kaynak + s, 4);
          p |= 0xFF000000u;
          std::memcpy(ara + s, &p, 4);
        }
      } else {
        for (std::uint32_t s = 0; s < g; ++s) {
          const unsigned long p = XGetPixel(const_cast<XImage*>(&i), static_cast<int>(s), static_cast<int>(r));
          ara[s * 4 + 0] = kanal(p, i.blue_mask);
          ara[s * 4 + 1] = kanal(p, i.green_mask);
          ara[s * 4 + 2] = kanal(p, i.red_mask);
          ara[s * 4 + 3] = 255;
        }
      }
      veri.insert(veri.end(), ara, ara + satir_boyu);
    }
  }
};

Kapici::Kapici(std::unique_ptr<Ic> ic) : ic_(std::move(ic)) {}
Kapici::~Kapici() = default;

cekirdek::Sonuc<std::unique_ptr<Kapici>> Kapici::yeni(_XDisplay* d, Monitor alan, std::uint32_t genislik,
                                                      std::uint32_t yukseklik, bool imlec) {
  if (genislik == 0 || yukseklik == 0 || genislik > alan.genislik || yukseklik > alan.yukseklik) {
    return cekirdek::hata("geçersiz yakalama boyu {}×{}", genislik, yukseklik);
  }
  auto ic = std::make_unique<Ic>();
  ic->d = d;
  ic->alan = alan;
  ic->genislik = genislik;
  ic->yukseklik = yukseklik;
  ic->imlec = imlec;
  int olay = 0;
  int hata = 0;
  ic->xfixes = XFixesQueryExtension(d, &olay, &hata);
  ic->shm_kur();
  return std::make_unique<Kapici>(std::move(ic));
}

bool Kapici::paylasimli() const {
  return ic_->shm_bagli;
}

void Kapici::isit(cekirdek::yakalama::Ekran& hedef) {
  Ic& ic = *ic_;
  if (ic.shm_bagli) {
    Display* d = ic.d;
    const int s = DefaultScreen(d);
    const Window kok = DefaultRootWindow(d);
    // A pixmap of our own, filled: nothing of the screen is read.
    const Pixmap bos = XCreatePixmap(d, kok, ic.genislik, ic.yukseklik, static_cast<unsigned>(ic.imaj->depth));
    GC gc = XCreateGC(d, bos, 0, nullptr);
    XSetForeground(d, gc, BlackPixel(d, s));
    XFillRectangle(d, bos, gc, 0, 0, ic.genislik, ic.yukseklik);
    son_hata_al();
    XShmGetImage(d, bos, ic.imaj.get(), 0, 0, AllPlanes);
    XFreeGC(d, gc);
    XFreePixmap(d, bos);
    XSync(d, False);
    son_hata_al();  // a refusal only leaves the first grab slower
    const std::size_t boy = static_cast<std::size_t>(ic.imaj->bytes_per_line) * ic.imaj->height;
    const volatile char* p = ic.shm.shmaddr;
    for (std::size_t i = 0; i < boy; i += 4096) (void)p[i];
  }
  const std::size_t n = std::size_t{ic.genislik} * ic.yukseklik * 4;
  hedef.veri.clear();
  hedef.i420.clear();
  cekirdek::yakalama::iri_ayir(hedef.veri, n);
  hedef.veri.assign(n, 0);
  hedef.genislik = ic.genislik;
  hedef.yukseklik = ic.yukseklik;
  hedef.degisen.reset();
}

cekirdek::Sonuc<void> Kapici::Ic::butun_kap(cekirdek::yakalama::Ekran& e) {
  e.genislik = genislik;
  e.yukseklik = yukseklik;
  e.veri.clear();
  e.i420.clear();
  cekirdek::yakalama::iri_ayir(e.veri, static_cast<std::size_t>(e.genislik) * e.yukseklik * 4);
  VeriliImaj ayri;
  auto i = al(ayri);
  if (!i) return std::unexpected(i.error());
  donustur(**i, e.veri);
  return {};
}

cekirdek::Sonuc<cekirdek::yakalama::Ekran> Kapici::kap() {
  cekirdek::yakalama::Ekran e;
  if (auto b = ic_->butun_kap(e); !b) return std::unexpected(b.error());
  if (auto c = ic_->imlec_al()) imlec_ciz(e, *c, c->x - c->xhot - ic_->alan.x, c->y - c->yhot - ic_->alan.y);
  return e;
}

cekirdek::Sonuc<cekirdek::yakalama::Ekran> Kapici::kap_i420() {
  VeriliImaj ayri;
  auto i = ic_->al(ayri);
  if (!i) return std::unexpected(i.error());
  XImage& imaj = **i;
  cekirdek::yakalama::Ekran e;
  e.genislik = ic_->genislik;
  e.yukseklik = ic_->yukseklik;
  if (!bgrx_mi(imaj)) {
    // Other layouts go through BGRA; the planes are the same either way.
    cekirdek::yakalama::iri_ayir(e.veri, static_cast<std::size_t>(e.genislik) * e.yukseklik * 4);
    ic_->donustur(imaj, e.veri);
    if (auto c = ic_->imlec_al()) imlec_ciz(e, *c, c->x - c->xhot - ic_->alan.x, c->y - c->yhot - ic_->alan.y);
    cekirdek::kodlama::i420_yap(e.veri.data(), std::size_t{e.genislik} * 4, e.genislik, e.yukseklik, e.i420);
    e.veri = {};
    return e;
  }
  // The grab is ours until the next one: the pointer is drawn straight into it and
  // the planes are converted from it, with no BGRA copy of the picture in between.
  auto* veri = reinterpret_cast<std::uint8_t*>(imaj.data);
  const auto adim = static_cast<std::size_t>(imaj.bytes_per_line);
  if (auto c = ic_->imlec_al())
    imlec_ciz(veri, adim, ic_->genislik, ic_->yukseklik, *c, c->x - c->xhot - ic_->alan.x,
              c->y - c->yhot - ic_->alan.y);
  cekirdek::kodlama::i420_yap(veri, adim, e.genislik, e.yukseklik, e.i420);
  return e;
}

cekirdek::Sonuc<void> Kapici::alanlari_kap(cekirdek::yakalama::Ekran& hedef,
                                           std::span<const cekirdek::karo::Dikdortgen> alanlar) {
  const std::uint32_t G = ic_->genislik, Y = ic_->yukseklik;
  if (hedef.genislik != G || hedef.yukseklik != Y || hedef.veri.size() != std::size_t{G} * Y * 4) {
    return ic_->butun_kap(hedef);
  }
  for (const auto& a : alanlar) {
    if (a.x >= G || a.y >= Y || a.genislik == 0 || a.yukseklik == 0) continue;
    const cekirdek::karo::Dikdortgen k{a.x, a.y, std::min(a.genislik, G - a.x), std::min(a.yukseklik, Y - a.y)};
    if (!ic_->alani_kap(hedef, k)) return cekirdek::hata("ekran okunamadı");
  }
  return {};
}

std::optional<cekirdek::karo::Dikdortgen> Kapici::imleci_al() {
  ic_->imlec_resmi.reset();
  if (!ic_->imlec || !ic_->xfixes) return std::nullopt;
  ic_->imlec_resmi.reset(XFixesGetCursorImage(ic_->d));
  const XFixesCursorImage* c = ic_->imlec_resmi.get();
  if (c == nullptr || c->pixels == nullptr) return std::nullopt;
  ic_->imlec_sol = c->x - c->xhot - ic_->alan.x;
  ic_->imlec_ust = c->y - c->yhot - ic_->alan.y;
  const long x0 = std::max<long>(ic_->imlec_sol, 0), y0 = std::max<long>(ic_->imlec_ust, 0);
  const long x1 = std::min<long>(long{ic_->imlec_sol} + c->width, ic_->genislik);
  const long y1 = std::min<long>(long{ic_->imlec_ust} + c->height, ic_->yukseklik);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return cekirdek::karo::Dikdortgen{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                    static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

void Kapici::imleci_ciz(cekirdek::yakalama::Ekran& e) const {
  if (ic_->imlec_resmi && ic_->imlec_resmi->pixels != nullptr) {
    imlec_ciz(e, *ic_->imlec_resmi, ic_->imlec_sol, ic_->imlec_ust);
  }
}

}  // namespace platform::x11
