#include "arayuz/kit/glfw_penceresi.hpp"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "arayuz/kit/sistem_gorunumu.hpp"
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

namespace {

// The window system's last error text (GLFW reports through a callback).
std::string& son_hata() {
  static std::string s;
  return s;
}

void hata_geri_cagrisi(int, const char* metin) { son_hata() = metin ? metin : "bilinmeyen hata"; }

// At most 60 frames a second, also while something animates.
constexpr std::int64_t kare_araligi_ns = 16'666'667;
// How often a wake-up without a frame asks whether the X window still exists.
constexpr std::int64_t yoklama_araligi_ns = 250'000'000;

struct Durum {
  std::atomic<bool> olay{false};
  std::atomic<bool> yeniden_boya{true};  // the window's pixels were lost or resized
  Kit* kit = nullptr;
};

Durum& durum(GLFWwindow* w) { return *static_cast<Durum*>(glfwGetWindowUserPointer(w)); }

void olay_isaretle(GLFWwindow* w) { durum(w).olay.store(true, std::memory_order_relaxed); }

void boya_isaretle(GLFWwindow* w) {
  durum(w).yeniden_boya.store(true, std::memory_order_relaxed);
  olay_isaretle(w);
}

// A digest of everything that decides the frame's pixels: equal digests mean an
// equal picture, so the frame need not be rasterised again.
std::uint64_t ozet(const ImDrawData& d, int en, int boy, ImU32 zemin) {
  std::uint64_t h = 1469598103934665603ull;
  auto kat = [&h](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  kat(&en, sizeof en);
  kat(&boy, sizeof boy);
  kat(&zemin, sizeof zemin);
  kat(&d.DisplaySize, sizeof d.DisplaySize);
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
  void kare();

  GLFWwindow* pencere_ = nullptr;
  ImGuiContext* baglam_ = nullptr;
  bool glfw_ = false, gl_ = false;
  std::unique_ptr<Kit> kit_;
  std::unique_ptr<Uygulama> uygulama_;
  std::unique_ptr<GorunumIzleyici> izleyici_;
  std::shared_ptr<Yenileyici> yenileyici_;
  GlDokulari dokular_;
  Durum durum_;
  std::int64_t son_kare_ = 0;
  int ek_kare_ = 0;
  bool ilk_kare_ = true;
  bool x_gitti_ = false;  // the X window no longer exists
  std::int64_t son_yoklama_ = 0;
  std::uint64_t son_ozet_ = 0;
  const bool iz_ = std::getenv("PELOVARD_IZ") != nullptr;  // why each frame was drawn
};

cekirdek::Sonuc<void> Calisma::ac(const PencereAyari& ayar, const Kurucu& kurucu) {
  son_hata().clear();
  glfwSetErrorCallback(hata_geri_cagrisi);
  if (!glfwInit()) return cekirdek::hata("{}", son_hata().empty() ? "pencere sistemi başlatılamadı" : son_hata());
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, ayar.uygulama_adi.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, ayar.uygulama_adi.c_str());
  {
    SurucuKapsami surucu;
    pencere_ = glfwCreateWindow(ayar.en, ayar.boy, ayar.baslik.c_str(), nullptr, nullptr);
  }
  if (!pencere_) return cekirdek::hata("{}", son_hata().empty() ? "pencere açılamadı" : son_hata());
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
  }  // frames are paced here, not by the swap

  glfwSetWindowUserPointer(pencere_, &durum_);
  // Any input marks the next frame as due; ImGui's own handlers (installed next)
  // call these after theirs.
  glfwSetCursorPosCallback(pencere_, [](GLFWwindow* w, double, double) { olay_isaretle(w); });
  glfwSetMouseButtonCallback(pencere_, [](GLFWwindow* w, int, int, int) { olay_isaretle(w); });
  glfwSetScrollCallback(pencere_, [](GLFWwindow* w, double, double) { olay_isaretle(w); });
  glfwSetKeyCallback(pencere_, [](GLFWwindow* w, int, int, int, int) { olay_isaretle(w); });
  glfwSetCharCallback(pencere_, [](GLFWwindow* w, unsigned) { olay_isaretle(w); });
  glfwSetWindowFocusCallback(pencere_, [](GLFWwindow* w, int) { olay_isaretle(w); });
  glfwSetCursorEnterCallback(pencere_, [](GLFWwindow* w, int) { olay_isaretle(w); });
  glfwSetFramebufferSizeCallback(pencere_, [](GLFWwindow* w, int, int) { boya_isaretle(w); });
  glfwSetWindowRefreshCallback(pencere_, [](GLFWwindow* w) { boya_isaretle(w); });
  glfwSetWindowIconifyCallback(pencere_, [](GLFWwindow* w, int) { boya_isaretle(w); });
  glfwSetDropCallback(pencere_, [](GLFWwindow* w, int n, const char** yollar) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.emplace_back(yollar[i]);
    if (Kit* k = durum(w).kit) k->birakildi(std::move(v));
    olay_isaretle(w);
  });

  IMGUI_CHECKVERSION();
  baglam_ = ImGui::CreateContext();
  kit_ = std::make_unique<Kit>(baglam_);
  durum_.kit = kit_.get();
  if (!ImGui_ImplGlfw_InitForOpenGL(pencere_, true)) return cekirdek::hata("imgui glfw başlatılamadı");
  glfw_ = true;
  {
    SurucuKapsami surucu;
    if (!ImGui_ImplOpenGL3_Init("#version 150")) return cekirdek::hata("OpenGL 3 başlatılamadı");
  }
  gl_ = true;
  kit_->doku_arkasi(&dokular_);
  yenileyici_ = kit_->yenileyici();
  yenileyici_->uyandirici([] { glfwPostEmptyEvent(); });
  izleyici_ = std::make_unique<GorunumIzleyici>(ayar.gsettings, ayar.gorunum_araligi, yenileyici_);

  auto u = kurucu(*kit_);
  if (!u) return cekirdek::hata(u.error());
  uygulama_ = std::move(*u);
  kit_->yeniden_ciz(0);
  return {};
}

void Calisma::kare() {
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
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  uygulama_->kare(k);
  ImGui::Render();

  int en = 0, boy = 0;
  glfwGetFramebufferSize(pencere_, &en, &boy);
  const Renk zemin_rengi = Renkler::yap(k.koyu()).zemin;
  auto komutlar = k.komutlari_al();
  const bool goruntu = std::any_of(komutlar.begin(), komutlar.end(),
                                   [](const GorunumKomutu& c) { return std::holds_alternative<EkranGoruntusu>(c); });
  // A frame whose picture equals the one on screen is not rasterised again: an idle
  // window's periodic frame then costs only its layout.
  const std::uint64_t yeni_ozet = ozet(*ImGui::GetDrawData(), en, boy, zemin_rengi.imgui());
  const bool boya = durum_.yeniden_boya.exchange(false) | dokular_.degisti_mi() || goruntu || yeni_ozet != son_ozet_;
  SurucuKapsami surucu;
  if (boya) {
    son_ozet_ = yeni_ozet;
    glViewport(0, 0, en, boy);
    const ImVec4 zemin = zemin_rengi.imgui4();
    glClearColor(zemin.x, zemin.y, zemin.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  }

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
            if (c.teslim && en > 0 && boy > 0) teslimler.emplace_back(std::move(c.teslim), ekrani_oku(en, boy));
          }
        },
        komut);
  }
  if (boya) glfwSwapBuffers(pencere_);
  k.kare_sonu();
  for (auto& [teslim, resim] : teslimler) teslim(resim);
}

void Calisma::dongu() {
  while (!glfwWindowShouldClose(pencere_)) {
    const std::int64_t simdi = Yenileyici::simdi_ns();
    const std::int64_t son = yenileyici_->al();
    const bool girdi = durum_.olay.load(std::memory_order_relaxed) || ek_kare_ > 0;
    std::int64_t hedef = girdi ? simdi : son;
    if (hedef != INT64_MAX) hedef = std::max(hedef, son_kare_ + kare_araligi_ns);
    if (hedef > simdi) {
      yenileyici_->geri_koy(son);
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
          x_gitti_ = true;
          break;
        }
      }
      continue;
    }
    // Never draw into a window that is gone.
    if (!x_penceresi_var(pencere_)) {
      x_gitti_ = true;
      break;
    }
    // A deadline still in the future stays for later.
    if (son > simdi) yenileyici_->geri_koy(son);
    const bool olay = durum_.olay.exchange(false, std::memory_order_relaxed);
    if (iz_) std::fprintf(stderr, "pencere: kare (girdi %d, ek %d, istek %d)\n", olay, ek_kare_, son <= simdi);
    son_kare_ = simdi;
    kare();
    // ImGui answers some input one frame late (hover after a move, release after a
    // click): one more frame settles it.
    ek_kare_ = olay ? 1 : std::max(ek_kare_ - 1, 0);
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
