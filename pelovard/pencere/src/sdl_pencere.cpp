#include "pencere/sdl_pencere.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cmath>
#include <cstring>
#include <span>

#include "cekirdek/asama.hpp"
#include "pencere/sdl_olay.hpp"
#include "platform/x11.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// SDL's video start-up keeps a few objects of D-Bus and Xlib until the process ends;
// they are the libraries', not ours: their allocations are not tracked.
namespace {
struct KutuphaneKapsami {
  __lsan::ScopedDisabler kapali;
};
}  // namespace
#else
namespace {
struct KutuphaneKapsami {
  ~KutuphaneKapsami() {}
};
}  // namespace
#endif

namespace pelovard::pencere {

struct SdlDongusu::Ic {
  SDL_Window* pencere = nullptr;
  ~Ic() {
    KutuphaneKapsami k;
    if (pencere) SDL_DestroyWindow(pencere);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

bool Posta::gonder(Is is) {
  std::uint32_t tur = 0;
  {
    std::lock_guard k(m_);
    if (kapali_) return false;
    isler_.push_back(std::move(is));
    tur = olay_turu_;
  }
  SDL_Event e{};
  e.type = tur;
  return SDL_PushEvent(&e) >= 0;
}

cekirdek::Sonuc<std::unique_ptr<SdlDongusu>> SdlDongusu::yeni() {
  {
    KutuphaneKapsami k;
    // The window's pixels go to the X server through shared memory. Left to itself
    // SDL may draw them through an OpenGL context instead, which on a machine without
    // a graphics driver is software rendering: it took more time than composing the
    // picture, and probing for it delayed the first picture. The environment variable
    // of the same name still decides where it is set.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SIGINT and SIGTERM are the process's own: SDL's handlers would only queue a quit
    // event, which a cycle that no longer runs never reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return cekirdek::hata("{}", SDL_GetError());
  }
  std::unique_ptr<SdlDongusu> d(new SdlDongusu());
  d->ic_ = std::make_unique<Ic>();
  const std::uint32_t tur = SDL_RegisterEvents(1);
  if (tur == static_cast<std::uint32_t>(-1)) return cekirdek::hata("{}", SDL_GetError());
  d->posta_->olay_turu_ = tur;
  return d;
}

SdlDongusu::~SdlDongusu() {
  std::lock_guard k(posta_->m_);
  posta_->kapali_ = true;
  posta_->isler_.clear();
}

std::uint64_t SdlDongusu::pencere_kimligi() const {
  if (!ic_ || !ic_->pencere) return 0;
  KutuphaneKapsami k;
  SDL_SysWMinfo bilgi;
  SDL_VERSION(&bilgi.version);
  if (!SDL_GetWindowWMInfo(ic_->pencere, &bilgi) || bilgi.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<std::uint64_t>(bilgi.info.x11.window);
}

namespace {

// SDL names an X window through the C library's locale: in the "C" locale a title
// beyond Latin-1 reaches the window manager as Latin-1 bytes and without
// _NET_WM_NAME. The name is written again, in forms that need no locale. (A UTF-8
// locale is no cure: SDL 2.26 then overruns a buffer when a key of a non-Latin-1
// letter is released.)
void baslik_yaz(SDL_Window* w, const std::string& baslik) {
  SDL_SetWindowTitle(w, baslik.c_str());
  SDL_SysWMinfo bilgi;
  SDL_VERSION(&bilgi.version);
  if (SDL_GetWindowWMInfo(w, &bilgi) && bilgi.subsystem == SDL_SYSWM_X11) {
    platform::x11::pencere_adi(bilgi.info.x11.display, bilgi.info.x11.window, baslik);
  }
}

// Copies the rectangles into the surface (converting when its format differs) and
// shows them.
void yukle(SDL_Window* w, SDL_Surface* yuzey, const Cizim& c, bool hepsi) {
  std::vector<SDL_Rect> alanlar;
  if (hepsi) {
    alanlar.push_back({0, 0, static_cast<int>(c.genislik), static_cast<int>(c.yukseklik)});
  } else {
    for (const auto& a : c.degisen)
      alanlar.push_back(
          {static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(a.en), static_cast<int>(a.boy)});
  }
  if (alanlar.empty()) return;
  if (c.piksel.data() == yuzey->pixels) {
    // Composed in place: only shown.
    SDL_UpdateWindowSurfaceRects(w, alanlar.data(), static_cast<int>(alanlar.size()));  // an error is ignored
    return;
  }
  if (SDL_MUSTLOCK(yuzey)) SDL_LockSurface(yuzey);
  const int yw = yuzey->w, yh = yuzey->h;
  for (auto& r : alanlar) {
    r.w = std::min(r.w, yw - r.x);
    r.h = std::min(r.h, yh - r.y);
    if (r.w <= 0 || r.h <= 0) continue;
    const std::uint32_t* kaynak =
        c.piksel.data() + static_cast<std::size_t>(r.y) * c.genislik + static_cast<std::size_t>(r.x);
    auto* hedef = static_cast<unsigned char*>(yuzey->pixels) + static_cast<std::ptrdiff_t>(r.y) * yuzey->pitch +
                  static_cast<std::ptrdiff_t>(r.x) * yuzey->format->BytesPerPixel;
    if (yuzey->format->format == SDL_PIXELFORMAT_RGB888 || yuzey->format->format == SDL_PIXELFORMAT_ARGB8888) {
      for (int i = 0; i < r.h; ++i)
        std::memcpy(hedef + static_cast<std::ptrdiff_t>(i) * yuzey->pitch,
                    kaynak + static_cast<std::size_t>(i) * c.genislik, static_cast<std::size_t>(r.w) * 4);
    } else {
      SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888, kaynak, static_cast<int>(c.genislik * 4),
                        yuzey->format->format, hedef, yuzey->pitch);
    }
  }
  if (SDL_MUSTLOCK(yuzey)) SDL_UnlockSurface(yuzey);
  alanlar.erase(std::remove_if(alanlar.begin(), alanlar.end(), [](const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; }),
                alanlar.end());
  SDL_UpdateWindowSurfaceRects(w, alanlar.data(), static_cast<int>(alanlar.size()));  // an error is ignored
}

// The surface's memory when the window can be composed straight into it: the window's
// size, 0x00RRGGBB pixels, rows packed, no lock; otherwise nothing (copied into it).
std::span<std::uint32_t> yerinde(SDL_Surface* yuzey, int w, int h) {
  if (!yuzey || !yuzey->pixels || SDL_MUSTLOCK(yuzey) || yuzey->w != w || yuzey->h != h ||
      yuzey->pitch != w * 4 ||
      (yuzey->format->format != SDL_PIXELFORMAT_RGB888 && yuzey->format->format != SDL_PIXELFORMAT_ARGB8888))
    return {};
  return {static_cast<std::uint32_t*>(yuzey->pixels), static_cast<std::size_t>(w) * static_cast<std::size_t>(h)};
}

// The usable screen: the display's size in points, less 110 points of height.
void kullanilabilir_ekrani_yaz(SDL_Window* w) {
  const int ekran = std::max(SDL_GetWindowDisplayIndex(w), 0);
  SDL_DisplayMode kip{};
  if (SDL_GetDesktopDisplayMode(ekran, &kip) != 0) return;
  const auto gw = static_cast<std::uint64_t>(std::max(kip.w, 0));
  const auto gh = static_cast<std::uint64_t>(std::max(kip.h - 110, 0));
  if (gw != 0 && gh != 0) goruntuleyici::EKRAN->store((gw << 32) | gh);
}

// Makes the window and its surface into `pencere` (kept there on an error for the
// destructor) and starts text input.
cekirdek::Sonuc<void> pencere_ac(SDL_Window*& pencere, const std::string& baslik) {
  KutuphaneKapsami k;
  pencere = SDL_CreateWindow(baslik.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 760,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!pencere) return cekirdek::hata("pencere");
  kullanilabilir_ekrani_yaz(pencere);
  if (!SDL_GetWindowSurface(pencere)) return cekirdek::hata("yüzey");
  // A display that goes away ends the process in the order the process chose, not
  // through Xlib's exit() with the runtime's threads still running.
  SDL_SysWMinfo bilgi;
  SDL_VERSION(&bilgi.version);
  if (SDL_GetWindowWMInfo(pencere, &bilgi) && bilgi.subsystem == SDL_SYSWM_X11)
    platform::x11::kopunca_bitir(bilgi.info.x11.display);
  // After the surface: making it may have made the X window anew.
  baslik_yaz(pencere, baslik);
  SDL_StartTextInput();  // under the scope above
  return {};
}

}  // namespace

// One run of the cycle over an open window: what is still to be drawn or uploaded, and
// whether the window asked to end.
struct SdlDongusu::Dongu {
  SDL_Window* pencere;
  Goruntuleyici& g;
  Posta& posta;
  bool ciz_gerek = true, hepsini_yukle = true, bitti = false;

  // Waits for events and handles each batch, then draws once; fails when waiting fails.
  cekirdek::Sonuc<void> calistir();
  void isle(SDL_Event& e);
  // Runs the closures posted so far, each followed by the requests it left.
  void postayi_isle();
  void girdiyi_isle(SDL_Event& e);
  // The window's requests of the viewer: redraw, title, show or raise, end.
  void istekleri_uygula();
  void ciz();
  double olcek() const;
};

double SdlDongusu::Dongu::olcek() const {
  int w = 0, pw = 0, h = 0, ph = 0;
  SDL_GetWindowSize(pencere, &w, &h);
  SDL_GetWindowSizeInPixels(pencere, &pw, &ph);
  return w > 0 ? static_cast<double>(pw) / w : 1.0;
}

void SdlDongusu::Dongu::istekleri_uygula() {
  auto i = g.istekleri_al();
  KutuphaneKapsami k;
  if (i.yeniden_ciz) ciz_gerek = true;
  if (i.baslik) baslik_yaz(pencere, *i.baslik);
  if ((i.goster || i.one) && (SDL_GetWindowFlags(pencere) & SDL_WINDOW_SHOWN) == 0) {
    SDL_ShowWindow(pencere);
    SDL_RaiseWindow(pencere);
  } else if (i.one) {
    SDL_RestoreWindow(pencere);
    SDL_RaiseWindow(pencere);
  }
  if (i.bitir) bitti = true;
}

void SdlDongusu::Dongu::postayi_isle() {
  std::deque<Posta::Is> isler;
  {
    std::lock_guard k(posta.m_);
    isler.swap(posta.isler_);
  }
  for (auto& is : isler) {
    if (bitti) break;
    is(g);
    istekleri_uygula();
  }
}

void SdlDongusu::Dongu::girdiyi_isle(SDL_Event& e) {
  SDL_Event sonraki;
  const bool bekleyen =
      e.type == SDL_KEYDOWN && SDL_PeepEvents(&sonraki, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
  auto c = sdl_olayi_cevir(e, bekleyen ? &sonraki : nullptr, olcek());
  if (c.sonrakini_al) SDL_PeepEvents(&sonraki, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
  using P = PencereGirdisiTurleri;
  std::visit(
      [&](auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, P::Kapat>) bitti = true;
        if constexpr (std::is_same_v<T, P::Boyut>) g.olcek(olcek());
        if constexpr (std::is_same_v<T, P::Boyut> || std::is_same_v<T, P::Acildi>) ciz_gerek = hepsini_yukle = true;
        if constexpr (std::is_same_v<T, P::Tus>) {
          g.degistiriciler(o.degistiriciler);
          g.tus(o.olay);
        }
        if constexpr (std::is_same_v<T, P::Metin>) g.tus(o.olay);
        if constexpr (std::is_same_v<T, P::Imlec>) g.imlec_hareket(o.x, o.y);
        if constexpr (std::is_same_v<T, P::Teker>) g.teker_satir(o.x, o.y);
        if constexpr (std::is_same_v<T, P::Dugme>) g.fare_dugmesi(o.tus, o.basili);
      },
      c.girdi);
  istekleri_uygula();
}

void SdlDongusu::Dongu::isle(SDL_Event& e) {
  if (e.type == posta.olay_turu_) {
    postayi_isle();
  } else {
    girdiyi_isle(e);
  }
}

void SdlDongusu::Dongu::ciz() {
  int w = 0, h = 0;
  SDL_Surface* yuzey = nullptr;
  {
    KutuphaneKapsami k;
    SDL_GetWindowSizeInPixels(pencere, &w, &h);
    yuzey = SDL_GetWindowSurface(pencere);  // remade by SDL after a resize
  }
  auto c = g.ciz(static_cast<std::size_t>(std::max(w, 0)), static_cast<std::size_t>(std::max(h, 0)),
                 yerinde(yuzey, w, h), hepsini_yukle);
  istekleri_uygula();
  if (c && yuzey) {
    KutuphaneKapsami k;
    yukle(pencere, yuzey, *c, hepsini_yukle);
    hepsini_yukle = false;
    cekirdek::asama::damga("sunuldu");
  }
}

cekirdek::Sonuc<void> SdlDongusu::Dongu::calistir() {
  while (!bitti) {
    SDL_Event e;
    int var = 0;
    {
      KutuphaneKapsami k;  // Xlib's input method allocates while events are read
      var = SDL_WaitEvent(&e);
    }
    if (var == 0) return cekirdek::hata("{}", SDL_GetError());
    isle(e);
    const auto sonraki = [&] {
      KutuphaneKapsami k;
      return SDL_PollEvent(&e);
    };
    while (!bitti && sonraki()) isle(e);
    if (bitti || !ciz_gerek) continue;
    ciz_gerek = false;
    ciz();
  }
  return {};
}

cekirdek::Sonuc<void> SdlDongusu::calistir(Goruntuleyici& g) {
  auto& ic = *ic_;
  if (!ic.pencere) {
    if (auto a = pencere_ac(ic.pencere, g.pencere_basligi); !a) return a;
  }
  g.pencere_var(true);
  Dongu d{ic.pencere, g, *posta_};
  g.olcek(d.olcek());
  if (auto s = d.calistir(); !s) {
    std::lock_guard k(posta_->m_);
    posta_->kapali_ = true;
    return s;
  }
  g.pencere_var(false);
  std::lock_guard k(posta_->m_);
  posta_->kapali_ = true;
  posta_->isler_.clear();
  return {};
}

}  // namespace pelovard::pencere
