// The native window of the main window and of the quick-support window: GLFW 3.3 +
// OpenGL 3 + ImGui, event-driven. While nothing asks for a frame the thread sleeps in the
// window system's event wait.
//
// The frame schedule has one rule: whatever may change the picture asks for the next
// frame itself. Here that is input (each event is queued and handed to ImGui at most one
// change of a key or button per frame, so no press is lost however short; what is left
// and ImGui's answer to it ask for the next frame), ImGui's pending work (a pop-up,
// menu, modal or tooltip measured on its first frame and shown on the next, a focus or
// activation request, a change of the active item: `Kit::kare_sonu`), a size of text
// baked for the frame, a repaint request whose time has come (`Kit::yeniden_ciz` on the
// GUI thread for the painters' timed texts and the state's timers, `Yenileyici::iste`
// from any thread for worker messages), a dropped file, a change of the system
// appearance, and the live regions (`Kit::canli`). Full frames are paced to at most 60 a
// second. A frame whose picture equals the one on screen is not rasterised; one whose
// only change is in its live regions (the brand mark's light, a spinner) redraws and
// presents those rectangles alone (GLX_MESA_copy_sub_buffer; the whole frame where the
// driver lacks it), and between full frames the live regions alone are redrawn, at
// most 30 times a second. A frame that drew text in a size not baked yet is not shown:
// the next one, with the size baked, follows at once. While the window is minimised
// nothing is drawn and its own timers wait; requests of other threads still run a
// frame, without drawing.
//
// `calistir` runs on the main thread and returns when the window has closed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arayuz/kit/kit.hpp"
#include "cekirdek/hata.hpp"
#include "gorsel/png.hpp"

namespace pelovard::arayuz::pencere {

// The application a window runs: one call per frame, on the GUI thread.
class Uygulama {
 public:
  virtual ~Uygulama() = default;
  virtual void kare(Kit& kit) = 0;
};

// Builds the application once the window and its GUI context exist.
using Kurucu = std::function<cekirdek::Sonuc<std::unique_ptr<Uygulama>>(Kit&)>;

struct PencereAyari {
  std::string baslik;
  std::string uygulama_adi;  // the X11 class of the window
  int en = 1200, boy = 760;  // inner size
  int en_az = 900, boy_az = 600;
  std::optional<Resim> simge;  // none: no icon
  // How often the system appearance is read again.
  std::chrono::milliseconds gorunum_araligi{5000};
  // Command for reading the appearance (tests replace it).
  std::string gsettings = "gsettings";
};

// A monitor's rectangle, and where a window of `en` × `boy` goes on first show: centred
// on the monitor that holds the pointer (the first one when none does), moved inside it
// where it would stick out. Nothing without monitors.
struct Dikdortgen {
  int x = 0, y = 0, en = 0, boy = 0;
};
std::optional<std::pair<int, int>> ilk_konum(const std::vector<Dikdortgen>& monitorler,
                                             std::optional<std::pair<int, int>> imlec, int en, int boy);

// The built-in 256 × 256 window icon (PNG).
std::span<const unsigned char> gomulu_simge();

// "Pelo Vard", 1200 × 760, at least 900 × 600, the built-in icon when it decodes.
PencereAyari ana_pencere_ayari();
// "{company} · Uzaktan destek", 420 × 560, at least 360 × 480, same icon.
PencereAyari destek_penceresi_ayari(std::string_view sirket);

// Opens the window, runs it until it closes. An error carries the window system's
// text (no display, no OpenGL 3, a failing `kurucu`).
cekirdek::Sonuc<void> calistir(const PencereAyari& ayar, Kurucu kurucu);

// `calistir` for the main window; a failure is also printed on standard error as
// "Pelo Vard açılamadı: {}". The caller then exits with status 1.
cekirdek::Sonuc<void> ana_pencereyi_calistir(Kurucu kurucu);
// The same for the quick-support window ("Destek uygulaması açılamadı: {}").
cekirdek::Sonuc<void> destek_penceresini_calistir(std::string_view sirket, Kurucu kurucu);

}  // namespace pelovard::arayuz::pencere
