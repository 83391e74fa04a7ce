#include "arayuz/kit/glfw_penceresi.hpp"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <thread>

#include "arayuz/kit/sistem_gorunumu.hpp"
#include "platform/x11.hpp"

// GLFW's native access, declared alone: its header would bring all of Xlib's macros.
extern "C" _XDisplay* glfwGetX11Display(void);
#include "arayuz/kit/tema.hpp"
#include "x11_penceresi.hpp"

namespace pelovard::arayuz {
std::span<const unsigned char> gomulu_simge();
}

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Mesa's software OpenGL (LLVM) keeps a few compiler objects until the process
// ends; they are the driver's, not ours. Its stacks are not always attributed to
// its library, so calls into the driver also run with leak tracking off.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\nleak:libGLX_mesa\n";
}
namespace {
struct SurucuKapsami {
  __lsan::ScopedDisabler kapali;
};
}  // namespace
#else
namespace {
// Nothing to switch off without LeakSanitizer; the destructor keeps the guard a used variable.
struct SurucuKapsami {
  ~SurucuKapsami() {}
};
}  // namespace
#endif

namespace pelovard::arayuz::pencere {

std::span<const unsigned char> gomulu_simge() { return gorsel::gomulu_simge(); }

std::optional<std::pair<int, int>> ilk_konum(const std::vector<Dikdortgen>& monitorler,
                                             std::optional<std::pair<int, int>> imlec, int en, int boy) {
  if (monitorler.empty()) return std::nullopt;
  const Dikdortgen* m = &monitorler.front();
  if (imlec) {
    for (const auto& x : monitorler) {
      if (imlec->first >= x.x && imlec->first < x.x + x.en && imlec->second >= x.y && imlec->second < x.y + x.boy) {
        m = &x;
        break;
      }
    }
  }
  // Centred; a window larger than the monitor keeps its top left corner on it.
  const int x = m->x + std::max(0, (m->en - en) / 2);
  const int y = m->y + std::max(0, (m->boy - boy) / 2);
  return std::pair{x, y};
}

namespace {

// The window system's last error text (GLFW reports through a callback).
std::string& son_hata() {
  static std::string s;
  return s;
}

void hata_geri_cagrisi(int, const char* metin) { son_hata() = metin ? metin : "bilinmeyen hata"; }

// At most 60 frames a second, also while something animates; frames that redraw only
// live regions (a mark's light, a spinner) at most 30 a second.
constexpr std::int64_t kare_araligi_ns = 16'666'667;
constexpr std::int64_t canli_araligi_ns = 33'333'333;

// One input event of the window system, in arrival order.
struct Olay {
  enum class Tur : std::uint8_t { Tus, Dugme, Karakter, Imlec, Teker, Odak, Icerde };
  Tur tur;
  int kod = 0;  // key or button
  bool basili = false;  // pressed; for Odak and Icerde: gained, entered
  double x = 0, y = 0;  // pointer position or wheel offsets
  unsigned karakter = 0;
};

constexpr int tus_sayisi = 512;  // ImGui 1.86's KeysDown
constexpr int dugme_sayisi = 5;  // ImGui's MouseDown
// How often a wake-up without a frame asks whether the X window still exists.
constexpr std::int64_t yoklama_araligi_ns = 250'000'000;

struct Durum {
  bool olay = false;           // something woke the window (also events that queue nothing)
  bool yeniden_boya = true;    // the window's pixels were lost or resized
  bool simgede = false;        // minimised
  std::deque<Olay> kuyruk;     // input not yet handed to ImGui
  Kit* kit = nullptr;
  TusBaglamaIzleyici* baglamalar = nullptr;  // characters typed outside the layout
  bool karakter_yut = false;  // the press's character came from `baglamalar`: GLFW's is stale
};

Durum& durum(GLFWwindow* w) { return *static_cast<Durum*>(glfwGetWindowUserPointer(w)); }

void olay_isaretle(GLFWwindow* w) { durum(w).olay = true; }

void kuyrukla(GLFWwindow* w, Olay o) {
  durum(w).kuyruk.push_back(o);
  olay_isaretle(w);
}

void boya_isaretle(GLFWwindow* w) {
  durum(w).yeniden_boya = true;
  olay_isaretle(w);
}

// The partial presentation of the window system, where the driver offers it.
using AltKopya = void (*)(Display*, GLXDrawable, int, int, int, int);

// A digest of everything that decides the frame's pixels: equal digests mean an
// equal picture, so the frame need not be rasterised again.
std::uint64_t ozet(const ImDrawData& d, int en, int boy, ImU32 zemin, const std::vector<Kit::CanliBolge>& canlilar) {
  std::uint64_t h = 1469598103934665603ull;
  auto kat = [&h](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  kat(&en, sizeof en);
  kat(&boy, sizeof boy);
  kat(&zemin, sizeof zemin);
  kat(&d.DisplaySize, sizeof d.DisplaySize);
  // Where the live regions are (what they draw is redrawn apart).
  for (const Kit::CanliBolge& c : canlilar) kat(&c.kutu, sizeof c.kutu);
  for (int i = 0; i < d.CmdListsCount; ++i) {
    const ImDrawList* l = d.CmdLists[i];
    kat(l->VtxBuffer.Data, static_cast<std::size_t>(l->VtxBuffer.Size) * sizeof(ImDrawVert));
    kat(l->IdxBuffer.Data, static_cast<std::size_t>(l->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& c : l->CmdBuffer) {
      kat(&c.ClipRect, sizeof c.ClipRect);
      kat(&c.TextureId, sizeof c.TextureId);
      kat(&c.VtxOffset, sizeof c.VtxOffset);
      kat(&c.IdxOffset, sizeof c.IdxOffset);
      kat(&c.ElemCount, sizeof c.ElemCount);
      const bool geri_cagri = c.UserCallback != nullptr;
      kat(&geri_cagri, sizeof geri_cagri);
    }
  }
  return h;
}

class GlDokulari final : public DokuArkasi {
 public:
  ImTextureID yukle(const Resim& r, bool dogrusal) override {
    GLuint d = 0;
    glGenTextures(1, &d);
    glBindTexture(GL_TEXTURE_2D, d);
    const GLint suzgec = dogrusal ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, suzgec);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, suzgec);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(r.en), static_cast<GLsizei>(r.boy), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, r.rgba.data());
    degisti_ = true;
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(d));
  }
  // True once after any upload: a reused texture name may carry new pixels.
  bool degisti_mi() { return std::exchange(degisti_, false); }
  void sil(ImTextureID k) override {
    const auto d = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(k));
    glDeleteTextures(1, &d);
  }

 private:
  bool degisti_ = false;
};

// Reads the system appearance now and then on its own thread, so that a slow
// helper never holds a frame; a change asks for a frame.
class GorunumIzleyici {
 public:
  GorunumIzleyici(std::string program, std::chrono::milliseconds aralik, std::shared_ptr<Yenileyici> y)
      : program_(std::move(program)), aralik_(aralik), yenileyici_(std::move(y)), is_([this] { dongu(); }) {}
  ~GorunumIzleyici() {
    {
      std::lock_guard k(m_);
      dur_ = true;
    }
    cv_.notify_all();
    is_.join();
  }
  std::optional<bool> koyu() const {
    const int d = deger_.load(std::memory_order_relaxed);
    return d < 0 ? std::nullopt : std::optional<bool>(d == 1);
  }

 private:
  void dongu() {
    std::unique_lock k(m_);
    while (!dur_) {
      k.unlock();
      // A read that fails or times out (a loaded machine) is no news: the theme
      // keeps what was last known rather than flickering to light.
      if (const auto v = sistem_koyu_mu(program_)) {
        const int yeni = *v ? 1 : 0;
        if (deger_.exchange(yeni) != yeni) yenileyici_->iste();
      }
      k.lock();
      cv_.wait_for(k, aralik_, [this] { return dur_; });
    }
  }

  std::string program_;
  std::chrono::milliseconds aralik_;
  std::shared_ptr<Yenileyici> yenileyici_;
  std::atomic<int> deger_{-1};
  std::mutex m_;
  std::condition_variable cv_;
  bool dur_ = false;
  std::thread is_;
};

Resim ekrani_oku(int en, int boy) {
  Resim r{static_cast<std::uint32_t>(en), static_cast<std::uint32_t>(boy),
          std::vector<std::uint8_t>(static_cast<std::size_t>(en) * static_cast<std::size_t>(boy) * 4)};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, en, boy, GL_RGBA, GL_UNSIGNED_BYTE, r.rgba.data());
  // OpenGL's rows start at the bottom.
  const std::size_t satir = static_cast<std::size_t>(en) * 4;
  for (int y = 0; y < boy / 2; ++y) {
    std::swap_ranges(r.rgba.begin() + static_cast<std::ptrdiff_t>(y * satir),
                     r.rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * satir),
                     r.rgba.begin() + static_cast<std::ptrdiff_t>((boy - 1 - y) * satir));
  }
  return r;
}

// Everything that lives as long as the window, torn down in reverse order.
class Calisma {
 public:
  ~Calisma() {
    if (yenileyici_) yenileyici_->uyandirici(nullptr);  // later requests only record a time
    // Off the screen at once: the application's own end (its host, its jobs) may take
    // a moment more.
    if (pencere_ && !x_gitti_) glfwHideWindow(pencere_);
    izleyici_.reset();
    uygulama_.reset();
    if (x_gitti_) {
      // The X window was destroyed under us: any request on it would be an X error,
      // fatal to the process. The application ended in order; the rest stays for the
      // process's end (kept reachable).
      [[maybe_unused]] static Kit* const kalan = kit_.release();
      return;
    }
    kit_.reset();  // deletes the textures while the GL context is current
    if (gl_) ImGui_ImplOpenGL3_Shutdown();
    if (glfw_) ImGui_ImplGlfw_Shutdown();
    if (baglam_) ImGui::DestroyContext(baglam_);
    if (pencere_) glfwDestroyWindow(pencere_);
    glfwTerminate();
  }

  cekirdek::Sonuc<void> ac(const PencereAyari& ayar, const Kurucu& kurucu);
  void dongu();

 private:
  enum class Cizilen { Hic, Tam, Bolge };

  cekirdek::Sonuc<void> pencereyi_ac(const PencereAyari& ayar);
  void girdiyi_kuyrukla();
  cekirdek::Sonuc<void> imgui_kur();
  void panoyu_sar();
  void kare(bool gorunur);
  bool kareye_basla();
  void girdiyi_yansit();
  void sonraki_kareler(bool girdi, std::int64_t simdi);
  Cizilen resmi_ciz(bool goruntu, int en, int boy, std::int64_t simdi);
  std::vector<std::pair<std::function<void(const Resim&)>, Resim>> komutlari_isle(
      std::vector<GorunumKomutu>& komutlar, bool goruntu, bool gorunur, int en, int boy, std::int64_t simdi);
  void sag_tiki_yinele(int onceki_menuler);
  void canli_kare();
  bool girdi_ver();
  void canli_zamani(double sonra_sn, std::int64_t simdi);
  void bolge_ciz(ImDrawData* d, const std::vector<Kit::CanliBolge>& bolgeler, int en, int boy);
  void tam_ciz(int en, int boy);

  GLFWwindow* pencere_ = nullptr;
  ImGuiContext* baglam_ = nullptr;
  bool glfw_ = false, gl_ = false;
  std::unique_ptr<Kit> kit_;
  std::unique_ptr<Uygulama> uygulama_;
  std::unique_ptr<GorunumIzleyici> izleyici_;
  std::unique_ptr<TusBaglamaIzleyici> baglamalar_;
  std::shared_ptr<Yenileyici> yenileyici_;
  GlDokulari dokular_;
  Durum durum_;
  AltKopya alt_kopya_ = nullptr;
  std::int64_t son_kare_ = 0;       // last frame of any kind
  std::int64_t son_canli_ = 0;      // last frame that redrew live regions only
  std::int64_t ic_son_ = INT64_MAX; // the GUI thread's own next repaint
  std::int64_t canli_son_ = INT64_MAX;  // when a live region changes next
  double son_saat_ = 0, son_glfw_ = 0;  // ImGui's clock and GLFW's at the last frame
  int ek_kare_ = 0;
  int eksik_atlanan_ = 0;
  // After a size change the driver's back buffer may keep its old size for a frame: the
  // frames that follow are drawn in full, whatever the picture's digest says.
  int boyut_karesi_ = 0;
  int son_en_ = 0, son_boy_ = 0;
  bool ilk_kare_ = true;
  bool ekranda_ = false;  // the last full frame was presented (the live regions may draw over it)
  bool x_gitti_ = false;  // the X window no longer exists
  std::int64_t son_yoklama_ = 0;
  std::uint64_t son_ozet_ = 0;
  // Input as handed to ImGui: the state of every key and button, the pointer.
  std::bitset<tus_sayisi> tuslar_;
  std::bitset<dugme_sayisi> dugmeler_;
  std::bitset<dugme_sayisi> basilan_;  // buttons pressed in this frame
  ImVec2 imlec_{-FLT_MAX, -FLT_MAX};
  bool icerde_ = false;
  const bool iz_ = std::getenv("PELOVARD_IZ") != nullptr;  // why each frame was drawn
  // The back end's clipboard, wrapped (the pasted text of a one-line field).
  const char* (*pano_oku_)(void*) = nullptr;
  void (*pano_yaz_)(void*, const char*) = nullptr;
  void* pano_verisi_ = nullptr;
  std::string pano_metni_;
};

// The X monitors and the pointer, for the window's first place.
std::optional<std::pair<int, int>> imlecin_ekraninda(int en, int boy) {
  _XDisplay* d = glfwGetX11Display();
  if (!d) return std::nullopt;
  std::vector<Dikdortgen> m;
  for (const auto& x : platform::x11::monitorler(d))
    m.push_back({x.x, x.y, static_cast<int>(x.genislik), static_cast<int>(x.yukseklik)});
  std::optional<std::pair<int, int>> imlec;
  if (const auto i = platform::x11::imlec(d)) imlec = std::pair{i->x, i->y};
  return ilk_konum(m, imlec, en, boy);
}

// The X window with its OpenGL context, placed, shown and current.
cekirdek::Sonuc<void> Calisma::pencereyi_ac(const PencereAyari& ayar) {
  son_hata().clear();
  glfwSetErrorCallback(hata_geri_cagrisi);
  if (!glfwInit()) return cekirdek::hata("{}", son_hata().empty() ? "pencere sistemi başlatılamadı" : son_hata());
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, ayar.uygulama_adi.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, ayar.uygulama_adi.c_str());
  // Hidden until placed: a window manager that places new windows its own way may put
  // it partly off screen; the place asked for goes with the first show.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  {
    SurucuKapsami surucu;
    pencere_ = glfwCreateWindow(ayar.en, ayar.boy, ayar.baslik.c_str(), nullptr, nullptr);
  }
  if (!pencere_) return cekirdek::hata("{}", son_hata().empty() ? "pencere açılamadı" : son_hata());
  x_hatalarini_izle(pencere_);
  if (const auto k = imlecin_ekraninda(ayar.en, ayar.boy)) glfwSetWindowPos(pencere_, k->first, k->second);
  glfwShowWindow(pencere_);
  glfwSetWindowSizeLimits(pencere_, ayar.en_az, ayar.boy_az, GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (ayar.simge) {
    GLFWimage resim{static_cast<int>(ayar.simge->en), static_cast<int>(ayar.simge->boy),
                    const_cast<unsigned char*>(ayar.simge->rgba.data())};
    glfwSetWindowIcon(pencere_, 1, &resim);
  }
  {
    SurucuKapsami surucu;
    glfwMakeContextCurrent(pencere_);
    glfwSwapInterval(0);
    // A region redrawn alone is presented alone where the driver can; elsewhere the
    // whole frame is.
    if (glfwExtensionSupported("GLX_MESA_copy_sub_buffer") && glfwGetGLXWindow(pencere_) != 0) {
      alt_kopya_ = reinterpret_cast<AltKopya>(glfwGetProcAddress("glXCopySubBufferMESA"));
    }
  }  // frames are paced here, not by the swap
  if (iz_) std::fprintf(stderr, "pencere: bolge sunumu %s\n", alt_kopya_ ? "var" : "yok");
  return {};
}

// The window system's events into the queue, in arrival order.
void Calisma::girdiyi_kuyrukla() {
  glfwSetWindowUserPointer(pencere_, &durum_);
  // Input is queued in arrival order and handed to ImGui between frames (`girdi_ver`):
  // ImGui 1.86 reads the state of keys and buttons once a frame, so a press and its
  // release within one frame would otherwise never be seen.
  glfwSetCursorPosCallback(pencere_, [](GLFWwindow* w, double x, double y) {
    kuyrukla(w, {.tur = Olay::Tur::Imlec, .x = x, .y = y});
  });
  glfwSetMouseButtonCallback(pencere_, [](GLFWwindow* w, int d, int eylem, int) {
    if (eylem == GLFW_PRESS) x_tiklaninca_odaklan(w);
    kuyrukla(w, {.tur = Olay::Tur::Dugme, .kod = d, .basili = eylem == GLFW_PRESS});
  });
  glfwSetScrollCallback(pencere_, [](GLFWwindow* w, double x, double y) {
    kuyrukla(w, {.tur = Olay::Tur::Teker, .x = x, .y = y});
  });
  glfwSetKeyCallback(pencere_, [](GLFWwindow* w, int tus, int tarama, int eylem, int degistirici) {
    Durum& d = durum(w);
    d.karakter_yut = false;
    // A key outside the layout, bound for this one press by a typing tool: its
    // character is the one the binding carried, whatever Xlib reads for it now.
    if (tus == GLFW_KEY_UNKNOWN && eylem == GLFW_PRESS && d.baglamalar) {
      if (const auto c = d.baglamalar->al(tarama, (degistirici & GLFW_MOD_SHIFT) != 0)) {
        kuyrukla(w, {.tur = Olay::Tur::Karakter, .karakter = static_cast<unsigned>(*c)});
        d.karakter_yut = true;
        return;
      }
    }
    // A held key's repeats are ImGui's to make from the held state.
    if (eylem == GLFW_REPEAT) {
      olay_isaretle(w);
      return;
    }
    kuyrukla(w, {.tur = Olay::Tur::Tus, .kod = tus, .basili = eylem == GLFW_PRESS});
  });
  glfwSetCharCallback(pencere_, [](GLFWwindow* w, unsigned c) {
    if (durum(w).karakter_yut) return;
    kuyrukla(w, {.tur = Olay::Tur::Karakter, .karakter = c});
  });
  baglamalar_ = TusBaglamaIzleyici::ac(nullptr);
  durum_.baglamalar = baglamalar_.get();
  glfwSetWindowFocusCallback(pencere_, [](GLFWwindow* w, int odak) {
    kuyrukla(w, {.tur = Olay::Tur::Odak, .basili = odak != 0});
  });
  glfwSetCursorEnterCallback(pencere_, [](GLFWwindow* w, int giris) {
    kuyrukla(w, {.tur = Olay::Tur::Icerde, .basili = giris != 0});
  });
  glfwSetFramebufferSizeCallback(pencere_, [](GLFWwindow* w, int, int) { boya_isaretle(w); });
  glfwSetWindowRefreshCallback(pencere_, [](GLFWwindow* w) { boya_isaretle(w); });
  glfwSetWindowIconifyCallback(pencere_, [](GLFWwindow* w, int simge) {
    durum(w).simgede = simge != 0;
    boya_isaretle(w);
  });
  glfwSetDropCallback(pencere_, [](GLFWwindow* w, int n, const char** yollar) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.emplace_back(yollar[i]);
    if (Kit* k = durum(w).kit) k->birakildi(std::move(v));
    olay_isaretle(w);
  });
  icerde_ = glfwGetWindowAttrib(pencere_, GLFW_HOVERED) != 0;
  double x = 0, y = 0;
  glfwGetCursorPos(pencere_, &x, &y);
  imlec_ = {static_cast<float>(x), static_cast<float>(y)};
}

// ImGui's context with the kit over it and the back ends under it.
cekirdek::Sonuc<void> Calisma::imgui_kur() {
  IMGUI_CHECKVERSION();
  baglam_ = ImGui::CreateContext();
  kit_ = std::make_unique<Kit>(baglam_);
  durum_.kit = kit_.get();
  // The back end's own callbacks stay out: the queue above feeds ImGui.
  if (!ImGui_ImplGlfw_InitForOpenGL(pencere_, false)) return cekirdek::hata("imgui glfw başlatılamadı");
  glfw_ = true;
  panoyu_sar();
  {
    SurucuKapsami surucu;
    if (!ImGui_ImplOpenGL3_Init("#version 150")) return cekirdek::hata("OpenGL 3 başlatılamadı");
  }
  gl_ = true;
  kit_->doku_arkasi(&dokular_);
  return {};
}

// ImGui drops the line breaks of text pasted into a one-line field, gluing the words of
// two lines together: the back end's clipboard is wrapped so that they become spaces.
void Calisma::panoyu_sar() {
  ImGuiIO& io = ImGui::GetIO();
  pano_oku_ = io.GetClipboardTextFn;
  pano_verisi_ = io.ClipboardUserData;
  io.ClipboardUserData = this;
  io.GetClipboardTextFn = [](void* v) -> const char* {
    auto* c = static_cast<Calisma*>(v);
    const char* metin = c->pano_oku_ ? c->pano_oku_(c->pano_verisi_) : nullptr;
    if (!metin) return nullptr;
    const ImGuiContext& g = *GImGui;
    const bool cok_satirli = g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId &&
                             (g.InputTextState.Flags & ImGuiInputTextFlags_Multiline);
    c->pano_metni_ = cok_satirli ? std::string(metin) : tek_satira(metin);
    // A field keeps no character beyond U+FFFF (it would become "�"): such a text is
    // not pasted in part, it is not pasted, and the person is told.
    const bool alanda = g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
    if (alanda && std::any_of(c->pano_metni_.begin(), c->pano_metni_.end(),
                              [](char b) { return static_cast<unsigned char>(b) >= 0xF0; })) {
      c->kit_->karakter_reddedildi();
      c->pano_metni_.clear();
    }
    return c->pano_metni_.c_str();
  };
  const auto yaz = io.SetClipboardTextFn;
  pano_yaz_ = yaz;
  io.SetClipboardTextFn = [](void* v, const char* metin) {
    auto* c = static_cast<Calisma*>(v);
    if (c->pano_yaz_) c->pano_yaz_(c->pano_verisi_, metin);
  };
}

cekirdek::Sonuc<void> Calisma::ac(const PencereAyari& ayar, const Kurucu& kurucu) {
  if (auto s = pencereyi_ac(ayar); !s) return s;
  girdiyi_kuyrukla();
  if (auto s = imgui_kur(); !s) return s;
  yenileyici_ = kit_->yenileyici();
  yenileyici_->uyandirici([] { glfwPostEmptyEvent(); });
  izleyici_ = std::make_unique<GorunumIzleyici>(ayar.gsettings, ayar.gorunum_araligi, yenileyici_);

  auto u = kurucu(*kit_);
  if (!u) return cekirdek::hata(u.error());
  uygulama_ = std::move(*u);
  ic_son_ = std::min(ic_son_, kit_->ic_istek_al());
  ic_son_ = std::min(ic_son_, Yenileyici::simdi_ns());
  return {};
}

// Hands ImGui the queued input in arrival order, as much of it as one frame can show:
// one change of a key (a press and its release in one frame would cancel out, and a
// modifier released in the frame of its key's press would hide the shortcut), one of
// each button, no key or button after typed text (the order of keys and text stays),
// no pointer move, key or text after a button changed (a click lands where it was made,
// and what is typed after it goes to what the click opens), no button change after the
// pointer moved with a button held (a drag is seen with its button down).
// While a focus request is on its way to a field, or the kit holds input for a dialog
// just opened, nothing is handed over: the field ignores keys and text in the frame that
// gives it the focus. The rest waits for the
// next frame, which is asked for at once. True when anything was handed over.
bool Calisma::girdi_ver() {
  ImGuiIO& io = ImGui::GetIO();
  Kit& k = *kit_;
  basilan_.reset();
  if (odak_bekliyor() || k.girdi_tutuluyor()) return false;
  std::bitset<tus_sayisi> tus_degisti;
  std::bitset<dugme_sayisi> dugme_degisti;
  bool yazi = false, verildi = false, kaydi = false;
  auto& q = durum_.kuyruk;
  while (!q.empty()) {
    const Olay o = q.front();
    switch (o.tur) {
      case Olay::Tur::Tus:
        if (o.kod >= 0 && o.kod < tus_sayisi) {
          const auto i = static_cast<std::size_t>(o.kod);
          if (tus_degisti.any() || yazi || dugme_degisti.any()) return verildi;
          tuslar_[i] = o.basili;
          tus_degisti[i] = true;
          if (!o.basili) k.tus_birakildi(o.kod);
        }
        break;
      case Olay::Tur::Dugme:
        if (o.kod >= 0 && o.kod < dugme_sayisi) {
          const auto i = static_cast<std::size_t>(o.kod);
          // A button let go after a drag's moves waits a frame: the moves are seen
          // with the button down, or the drag would be lost.
          if (dugme_degisti[i] || yazi || (kaydi && dugmeler_.any())) return verildi;
          dugmeler_[i] = o.basili;
          dugme_degisti[i] = true;
          basilan_[i] = o.basili;
        }
        break;
      case Olay::Tur::Karakter:
        if (dugme_degisti.any()) return verildi;
        if (o.karakter > IM_UNICODE_CODEPOINT_MAX && o.karakter <= 0x10FFFF) {
          k.karakter_reddedildi();
        } else if (o.karakter > 0) {
          io.AddInputCharacter(o.karakter);
        }
        yazi = true;
        break;
      case Olay::Tur::Imlec:
        if (dugme_degisti.any()) return verildi;
        imlec_ = {static_cast<float>(o.x), static_cast<float>(o.y)};
        kaydi = true;
        break;
      case Olay::Tur::Teker:
        io.MouseWheelH += static_cast<float>(o.x);
        io.MouseWheel += static_cast<float>(o.y);
        break;
      case Olay::Tur::Odak:
        io.AddFocusEvent(o.basili);
        break;
      case Olay::Tur::Icerde:
        icerde_ = o.basili;
        break;
    }
    q.pop_front();
    verildi = true;
  }
  return verildi;
}

void Calisma::canli_zamani(double sonra_sn, std::int64_t simdi) {
  canli_son_ = std::isfinite(sonra_sn) ? simdi + static_cast<std::int64_t>(std::max(sonra_sn, 0.0) * 1e9) : INT64_MAX;
}

// Draws the frame's whole picture into the back buffer.
void Calisma::tam_ciz(int en, int boy) {
  glViewport(0, 0, en, boy);
  const ImVec4 zemin = Renkler::yap(kit_->koyu()).zemin.imgui4();
  glDisable(GL_SCISSOR_TEST);
  glClearColor(zemin.x, zemin.y, zemin.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(kit_->cizim_verisi());
}

// Draws only the live regions' rectangles (everything in them, not only the regions'
// own lists) and presents them alone.
void Calisma::bolge_ciz(ImDrawData* d, const std::vector<Kit::CanliBolge>& bolgeler, int en, int boy) {
  const ImVec4 zemin = Renkler::yap(kit_->koyu()).zemin.imgui4();
  const ImVec2 olcek = d->FramebufferScale;
  glViewport(0, 0, en, boy);
  for (const Kit::CanliBolge& b : bolgeler) {
    const int x0 = std::clamp(static_cast<int>(std::floor(b.kutu.x * olcek.x)), 0, en);
    const int y0 = std::clamp(static_cast<int>(std::floor(b.kutu.y * olcek.y)), 0, boy);
    const int x1 = std::clamp(static_cast<int>(std::ceil(b.kutu.z * olcek.x)), 0, en);
    const int y1 = std::clamp(static_cast<int>(std::ceil(b.kutu.w * olcek.y)), 0, boy);
    if (x1 <= x0 || y1 <= y0) continue;
    const ImVec4 kutu{static_cast<float>(x0) / olcek.x, static_cast<float>(y0) / olcek.y,
                      static_cast<float>(x1) / olcek.x, static_cast<float>(y1) / olcek.y};
    // Every command is cut to the rectangle; lists that do not reach it stay out.
    std::vector<ImDrawList*> listeler;
    std::vector<ImVec4> eski;
    for (int i = 0; i < d->CmdListsCount; ++i) {
      ImDrawList* l = d->CmdLists[i];
      bool degiyor = false;
      for (ImDrawCmd& c : l->CmdBuffer) {
        eski.push_back(c.ClipRect);
        c.ClipRect = {std::max(c.ClipRect.x, kutu.x), std::max(c.ClipRect.y, kutu.y), std::min(c.ClipRect.z, kutu.z),
                      std::min(c.ClipRect.w, kutu.w)};
        degiyor |= c.ClipRect.z > c.ClipRect.x && c.ClipRect.w > c.ClipRect.y;
      }
      if (degiyor) listeler.push_back(l);
    }
    ImDrawData parca = *d;
    parca.CmdLists = listeler.data();
    parca.CmdListsCount = static_cast<int>(listeler.size());
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, boy - y1, x1 - x0, y1 - y0);
    glClearColor(zemin.x, zemin.y, zemin.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    if (parca.CmdListsCount > 0) ImGui_ImplOpenGL3_RenderDrawData(&parca);
    std::size_t n = 0;
    for (int i = 0; i < d->CmdListsCount; ++i) {
      for (ImDrawCmd& c : d->CmdLists[i]->CmdBuffer) c.ClipRect = eski[n++];
    }
    glFlush();
    alt_kopya_(glfwGetX11Display(), glfwGetGLXWindow(pencere_), x0, boy - y1, x1 - x0, y1 - y0);
  }
}

// The back ends' part of a new frame: the font texture again after a new size was baked,
// the GL objects, the window's size. False when the X window is gone: no frame then.
bool Calisma::kareye_basla() {
  Kit& k = *kit_;
  k.sistem_koyu(izleyici_->koyu());
  if (k.kare_basi() && !ilk_kare_) {
    SurucuKapsami surucu;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    durum_.yeniden_boya = true;  // a texture name may come back with new pixels
  }
  ilk_kare_ = false;
  {
    SurucuKapsami surucu;  // creates the shaders and the font texture on the first frame
    ImGui_ImplOpenGL3_NewFrame();
  }
  x_hatalarini_izle(pencere_);
  ImGui_ImplGlfw_NewFrame();
  // The sizes the back end just read came from a window that is gone.
  return !x_penceresi_gitti();
}

// The back end sampled the pointer and buttons; the state handed over from the queue
// decides them, less the keys a widget consumed.
void Calisma::girdiyi_yansit() {
  ImGuiIO& io = ImGui::GetIO();
  const Kit& k = *kit_;
  for (int i = 0; i < tus_sayisi; ++i) io.KeysDown[i] = tuslar_[static_cast<std::size_t>(i)] && !k.tuketildi(i);
  io.KeyCtrl = tuslar_[GLFW_KEY_LEFT_CONTROL] || tuslar_[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = tuslar_[GLFW_KEY_LEFT_SHIFT] || tuslar_[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = tuslar_[GLFW_KEY_LEFT_ALT] || tuslar_[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = tuslar_[GLFW_KEY_LEFT_SUPER] || tuslar_[GLFW_KEY_RIGHT_SUPER];
  for (int i = 0; i < dugme_sayisi; ++i) io.MouseDown[i] = dugmeler_[static_cast<std::size_t>(i)];
  // A pointer that left the window hovers nothing there, focus or not; a drag that
  // left it (a button held) still follows it.
  io.MousePos = icerde_ || dugmeler_.any() ? imlec_ : ImVec2(-FLT_MAX, -FLT_MAX);
}

// When the frames after this one come: what the application and ImGui asked for, the
// live regions' next change, and input: what is still queued, and ImGui's answer to what
// was handed over (hover after a move, release after a click) a frame later.
void Calisma::sonraki_kareler(bool girdi, std::int64_t simdi) {
  Kit& k = *kit_;
  ic_son_ = std::min(ic_son_, k.ic_istek_al());
  canli_zamani(k.canli_sonra(), simdi);
  ek_kare_ = girdi ? 1 : std::max(ek_kare_ - 1, 0);
  if (!durum_.kuyruk.empty()) ek_kare_ = std::max(ek_kare_, 1);
}

// Puts the frame's picture into the back buffer: whole, or only its live regions
// (presented at once). Which one was done.
Calisma::Cizilen Calisma::resmi_ciz(bool goruntu, int en, int boy, std::int64_t simdi) {
  Kit& k = *kit_;
  const auto canlilar = k.canli_bolgeler();
  if (en != son_en_ || boy != son_boy_) {
    son_en_ = en;
    son_boy_ = boy;
    boyut_karesi_ = 3;
  }
  // A frame whose picture equals the one on screen is not rasterised again: an idle
  // window's periodic frame then costs only its layout, and one whose only change is
  // in its live regions redraws those alone.
  const std::uint64_t yeni_ozet = ozet(*ImGui::GetDrawData(), en, boy, Renkler::yap(k.koyu()).zemin.imgui(), canlilar);
  const bool tam = std::exchange(durum_.yeniden_boya, false) | dokular_.degisti_mi() || goruntu ||
                   yeni_ozet != son_ozet_ || !ekranda_ || (!canlilar.empty() && !alt_kopya_) || boyut_karesi_ > 0;
  if (boyut_karesi_ > 0 && --boyut_karesi_ > 0) ic_son_ = std::min(ic_son_, simdi + kare_araligi_ns);
  if (tam) {
    son_ozet_ = yeni_ozet;
    tam_ciz(en, boy);
    return Cizilen::Tam;
  }
  if (canlilar.empty()) return Cizilen::Hic;
  bolge_ciz(k.cizim_verisi(), canlilar, en, boy);
  return Cizilen::Bolge;
}

// Carries out what the frame asked of the window; the screenshots to hand over once the
// frame is presented. A screenshot of a frame that is not shown waits for the next one.
std::vector<std::pair<std::function<void(const Resim&)>, Resim>> Calisma::komutlari_isle(
    std::vector<GorunumKomutu>& komutlar, bool goruntu, bool gorunur, int en, int boy, std::int64_t simdi) {
  std::vector<std::pair<std::function<void(const Resim&)>, Resim>> teslimler;
  for (auto& komut : komutlar) {
    std::visit(
        [&](auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, Kucult>) {
            glfwIconifyWindow(pencere_);
          } else if constexpr (std::is_same_v<T, Kapat>) {
            glfwSetWindowShouldClose(pencere_, GLFW_TRUE);
          } else if constexpr (std::is_same_v<T, Baslik>) {
            glfwSetWindowTitle(pencere_, c.metin.c_str());
          } else if constexpr (std::is_same_v<T, Dikkat>) {
            glfwRequestWindowAttention(pencere_);
          } else if constexpr (std::is_same_v<T, OneGetir>) {
            glfwRestoreWindow(pencere_);
            glfwShowWindow(pencere_);
            glfwFocusWindow(pencere_);
          } else if constexpr (std::is_same_v<T, EkranGoruntusu>) {
            if (!goruntu) {
              kit_->komut(std::move(c));  // for the next frame that is drawn
              if (gorunur) ic_son_ = std::min(ic_son_, simdi);
            } else if (c.teslim && en > 0 && boy > 0) {
              teslimler.emplace_back(std::move(c.teslim), ekrani_oku(en, boy));
            }
          }
        },
        komut);
  }
  return teslimler;
}

// Menus and pop-ups open, dialogs not counted (one opened in this frame counts).
int acik_menuler() {
  int n = 0;
  for (const ImGuiPopupData& p : GImGui->OpenPopupStack) n += !p.Window || !(p.Window->Flags & ImGuiWindowFlags_Modal);
  return n;
}

// ImGui spends a right click outside an open menu on closing it: what was under the
// pointer never sees it, so a second row's menu would need a second click. Such a press
// is handed over once more (let go, pressed again) in the frames that follow, where
// the menu is gone.
void Calisma::sag_tiki_yinele(int onceki_menuler) {
  if (!basilan_[GLFW_MOUSE_BUTTON_RIGHT] || acik_menuler() >= onceki_menuler) return;
  auto& q = durum_.kuyruk;
  q.push_front({.tur = Olay::Tur::Dugme, .kod = GLFW_MOUSE_BUTTON_RIGHT, .basili = true});
  q.push_front({.tur = Olay::Tur::Dugme, .kod = GLFW_MOUSE_BUTTON_RIGHT, .basili = false});
}

void Calisma::kare(bool gorunur) {
  Kit& k = *kit_;
  if (!kareye_basla()) return;
  const bool girdi = girdi_ver();
  girdiyi_yansit();
  const int menuler = acik_menuler();
  ImGui::NewFrame();
  son_saat_ = ImGui::GetTime();
  son_glfw_ = glfwGetTime();
  uygulama_->kare(k);
  ImGui::Render();
  k.kare_sonu();
  sag_tiki_yinele(menuler);
  const std::int64_t simdi = Yenileyici::simdi_ns();
  sonraki_kareler(girdi, simdi);

  auto komutlar = k.komutlari_al();
  // A frame that drew text in a size not baked yet (drawn with a stand-in) is not shown:
  // the size is baked before the next frame, which follows at once. Viewport commands
  // run; a screenshot waits for that next frame.
  const bool eksik = gorunur && k.yazi_eksik() && eksik_atlanan_ < 3;
  eksik_atlanan_ = eksik ? eksik_atlanan_ + 1 : 0;
  if (eksik) ic_son_ = simdi;

  int en = 0, boy = 0;
  glfwGetFramebufferSize(pencere_, &en, &boy);
  if (x_penceresi_gitti()) return;
  const bool goruntu = gorunur && !eksik && std::any_of(komutlar.begin(), komutlar.end(), [](const GorunumKomutu& c) {
    return std::holds_alternative<EkranGoruntusu>(c);
  });
  SurucuKapsami surucu;
  const Cizilen cizilen = gorunur && !eksik ? resmi_ciz(goruntu, en, boy, simdi) : Cizilen::Hic;
  auto teslimler = komutlari_isle(komutlar, goruntu, gorunur, en, boy, simdi);
  if (cizilen == Cizilen::Tam) {
    glfwSwapBuffers(pencere_);
    ekranda_ = true;
  }
  if (iz_) {
    std::fprintf(stderr, "pencere: %s (girdi %d, ek %d, boya %d, bolge %d)\n", gorunur ? "kare" : "simgede kare", girdi,
                 ek_kare_, cizilen == Cizilen::Tam, cizilen == Cizilen::Bolge);
  }
  for (auto& [teslim, resim] : teslimler) teslim(resim);
}

// Between full frames only the live regions change: they are drawn again for the moment
// the window's clock has reached, and only their rectangles are presented.
void Calisma::canli_kare() {
  Kit& k = *kit_;
  const double saat = son_saat_ + (glfwGetTime() - son_glfw_);
  const double sonra = k.canlilari_ciz(saat);
  canli_zamani(sonra, Yenileyici::simdi_ns());
  int en = 0, boy = 0;
  x_hatalarini_izle(pencere_);
  glfwGetFramebufferSize(pencere_, &en, &boy);
  if (x_penceresi_gitti()) return;
  SurucuKapsami surucu;
  if (alt_kopya_) {
    bolge_ciz(k.cizim_verisi(), k.canli_bolgeler(), en, boy);
  } else {
    tam_ciz(en, boy);
    glfwSwapBuffers(pencere_);
  }
  if (iz_) std::fprintf(stderr, "pencere: canli kare\n");
}

void Calisma::dongu() {
  while (!glfwWindowShouldClose(pencere_)) {
    // A request of the last frame failed on a window destroyed meanwhile.
    if (x_penceresi_gitti()) {
      if (iz_) std::fprintf(stderr, "pencere: X penceresi gitti (hata)\n");
      x_gitti_ = true;
      break;
    }
    const std::int64_t simdi = Yenileyici::simdi_ns();
    const std::int64_t dis = yenileyici_->al();  // other threads: worker messages, a theme change
    // Minimised: nothing is drawn, and the window's own timers wait; what other threads
    // ask for still runs a frame (without drawing), so that a message can call for attention.
    if (durum_.simgede) {
      ekranda_ = false;
      durum_.olay = false;
      if (dis <= simdi) {
        son_kare_ = simdi;
        kare(false);
        glfwPollEvents();
        continue;
      }
      yenileyici_->geri_koy(dis);
      if (dis == INT64_MAX) {
        glfwWaitEvents();
      } else {
        glfwWaitEventsTimeout(static_cast<double>(dis - simdi) / 1e9);
      }
      continue;
    }
    const bool girdi = durum_.olay || ek_kare_ > 0 || !durum_.kuyruk.empty();
    std::int64_t tam = girdi ? simdi : std::min(dis, ic_son_);
    if (tam != INT64_MAX) tam = std::max(tam, son_kare_ + kare_araligi_ns);
    std::int64_t canli = canli_son_;
    if (canli != INT64_MAX) canli = std::max({canli, son_canli_ + canli_araligi_ns, son_kare_ + kare_araligi_ns});
    const std::int64_t hedef = std::min(tam, canli);
    if (hedef > simdi) {
      yenileyici_->geri_koy(dis);
      if (hedef == INT64_MAX) {
        glfwWaitEvents();
      } else {
        glfwWaitEventsTimeout(static_cast<double>(hedef - simdi) / 1e9);
      }
      // A destroyed X window only wakes the wait (GLFW drops its notice): look now and
      // then whether it still exists, and end in order when it does not.
      const std::int64_t uyanis = Yenileyici::simdi_ns();
      if (uyanis - son_yoklama_ >= yoklama_araligi_ns) {
        son_yoklama_ = uyanis;
        if (!x_penceresi_var(pencere_)) {
          if (iz_) std::fprintf(stderr, "pencere: X penceresi gitti (yoklama)\n");
          x_gitti_ = true;
          break;
        }
      }
      continue;
    }
    // Never draw into a window that is gone.
    if (!x_penceresi_var(pencere_)) {
      if (iz_) std::fprintf(stderr, "pencere: X penceresi gitti (kare oncesi)\n");
      x_gitti_ = true;
      break;
    }
    if (tam <= simdi) {
      // A deadline still in the future stays for later.
      if (dis > simdi) yenileyici_->geri_koy(dis);
      if (ic_son_ <= simdi) ic_son_ = INT64_MAX;
      durum_.olay = false;
      son_kare_ = simdi;
      kare(true);
    } else {
      yenileyici_->geri_koy(dis);
      son_kare_ = son_canli_ = simdi;
      canli_kare();
    }
    glfwPollEvents();
  }
}

cekirdek::Sonuc<void> yazdirarak(std::string_view onek, cekirdek::Sonuc<void> s) {
  if (!s) std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(onek.size()), onek.data(), s.error().mesaj.c_str());
  return s;
}

}  // namespace

PencereAyari ana_pencere_ayari() {
  PencereAyari a;
  a.baslik = "Pelo Vard";
  a.uygulama_adi = "Pelo Vard";
  if (auto r = png_coz(gomulu_simge())) a.simge = std::move(*r);
  return a;
}

PencereAyari destek_penceresi_ayari(std::string_view sirket) {
  PencereAyari a = ana_pencere_ayari();
  a.baslik = std::string(sirket) + " · Uzaktan destek";
  a.uygulama_adi = "Pelo Vard Destek";
  a.en = 420, a.boy = 560, a.en_az = 360, a.boy_az = 480;
  return a;
}

cekirdek::Sonuc<void> calistir(const PencereAyari& ayar, Kurucu kurucu) {
  Calisma c;
  if (auto s = c.ac(ayar, kurucu); !s) return s;
  c.dongu();
  return {};
}

cekirdek::Sonuc<void> ana_pencereyi_calistir(Kurucu kurucu) {
  return yazdirarak("Pelo Vard açılamadı", calistir(ana_pencere_ayari(), std::move(kurucu)));
}

cekirdek::Sonuc<void> destek_penceresini_calistir(std::string_view sirket, Kurucu kurucu) {
  return yazdirarak("Destek uygulaması açılamadı", calistir(destek_penceresi_ayari(sirket), std::move(kurucu)));
}

}  // namespace pelovard::arayuz::pencere
