// The per-window context of the main-window kit: fonts, the two installed looks and
// the theme preference, repaint requests, viewport commands, textures, dropped files,
// taken keys, live regions and (for tests) the texts a frame drew. The window runner (`glfw_penceresi.hpp`) and the
// headless harness (`basliksiz.hpp`) each own one and make it reachable from the
// painters through the ImGui context (`kit()`).
//
// Everything here runs on the GUI thread except `Yenileyici`, whose requests may come
// from any thread, also after the window is gone.
#pragma once

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arayuz/kit/renk.hpp"
#include "arayuz/kit/yazi_tipleri.hpp"
#include "gorsel/png.hpp"

namespace pelovard::arayuz {

// The kit draws the application's one picture type.
using gorsel::png_coz;
using gorsel::png_kodla;
using gorsel::png_yaz;
using gorsel::Resim;

// Theme preference, in this order: dark, light, follow the system.
enum class Tercih : std::uint8_t { Koyu, Acik, Sistem };

// Repaint requests from any thread. A request sets a deadline (the earliest wins)
// and wakes the window's event wait when it moves the deadline earlier; once the
// window is gone requests are recorded and ignored.
class Yenileyici {
 public:
  using Saat = std::chrono::steady_clock;

  void iste(std::chrono::nanoseconds sonra = std::chrono::nanoseconds{0});

  // Window side: the wake-up (thread-safe, e.g. glfwPostEmptyEvent) or none.
  void uyandirici(std::function<void()> f);
  // Takes the current deadline, leaving none (INT64_MAX ns when nothing is due).
  std::int64_t al();
  // Puts a deadline back without waking anyone.
  void geri_koy(std::int64_t son);
  static std::int64_t simdi_ns();

 private:
  bool oncele(std::int64_t son);  // true when `son` became the earliest deadline

  std::atomic<std::int64_t> son_{INT64_MAX};
  std::mutex m_;
  std::function<void()> uyandir_;
};

// Commands the window executes after the frame has been drawn.
struct Kucult {};
struct Kapat {};
struct Baslik {
  std::string metin;
};
struct Dikkat {
  bool kritik = false;
};
struct EkranGoruntusu {
  std::function<void(const Resim&)> teslim;  // called on the GUI thread with the frame
};
// Shown, restored if minimised, raised and focused (another start of the program asked).
struct OneGetir {};
using GorunumKomutu = std::variant<Kucult, Kapat, Baslik, Dikkat, EkranGoruntusu, OneGetir>;

// Texture store of the back end (OpenGL in the window, counters in the harness).
class DokuArkasi {
 public:
  virtual ~DokuArkasi() = default;
  virtual ImTextureID yukle(const Resim& resim, bool dogrusal) = 0;
  virtual void sil(ImTextureID kimlik) = 0;
};

// One text a frame drew, in drawing order (for tests and the harness).
struct CizilenYazi {
  std::string metin;
  Aile aile = Aile::Duz;
  float boyut = 0;
  ImVec2 konum;
  ImU32 renk = 0;
};

class Kit {
 public:
  // `baglam` is the current ImGui context.
  explicit Kit(ImGuiContext* baglam);
  ~Kit();
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  YaziKaydi& yazilar() { return yazilar_; }

  // Theme: the preference, what the system reports (none = unknown, taken as light),
  // the two installed looks.
  Tercih tercih = Tercih::Sistem;
  void sistem_koyu(std::optional<bool> koyu) { sistem_koyu_ = koyu; }
  std::optional<bool> sistem_koyu() const { return sistem_koyu_; }
  bool koyu() const;
  ImGuiStyle acik_stil, koyu_stil;

  // Repaint: the handle for other threads, and the GUI thread's own request (in
  // seconds from now). The two are kept apart: a minimised window runs a frame only for
  // what other threads ask (worker messages), never for its own timers.
  std::shared_ptr<Yenileyici> yenileyici() const { return yenileyici_; }
  void yeniden_ciz(double saniye = 0);
  // Takes the GUI thread's deadline (INT64_MAX ns on the steady clock when none), leaving none.
  std::int64_t ic_istek_al() { return std::exchange(ic_son_, INT64_MAX); }

  // A key press a shortcut has taken: hidden from every later reader, in this frame and
  // until the key is released (the window feeds ImGui its keys through `tus_durumu`).
  void tus_tuket(int glfw_kodu);
  bool tuketildi(int glfw_kodu) const;
  void tus_birakildi(int glfw_kodu);

  // Keys and typed text held back from ImGui after a frame that opened a dialog, until
  // ImGui has settled it (shown, its field focused): what is typed right after the
  // click belongs to the dialog, not to the frame before it. The runner asks
  // `girdi_tutuluyor` before handing input over; a few frames at most.
  void girdiyi_tut();
  bool girdi_tutuluyor() const { return tut_kadar_ >= kare_no_ && tut_kadar_ != 0; }

  // A character the toolkit's fields cannot hold (beyond U+FFFF: an emoji), typed or in
  // pasted text, that the runner kept out of the field rather than let it become "�":
  // the application says so. Taken once.
  void karakter_reddedildi() { reddedildi_ = true; }
  bool reddedilen_al() { return std::exchange(reddedildi_, false); }

  // A live region: pixels inside [sol_ust, sag_alt] of the current window that change
  // with time alone (the brand mark's light, a spinner). `ciz` draws them for a moment of
  // the frame clock (seconds, as `ImGui::GetTime`) and returns the seconds until they
  // change again (+infinity: never). It draws now, for this frame, into a list of its
  // own that is shown right after the window's list; until the next full frame the
  // window redraws only these regions, at most 30 times a second (`canli_kare`).
  using CanliCizer = std::function<double(ImDrawList& boya, double saat)>;
  void canli(ImVec2 sol_ust, ImVec2 sag_alt, CanliCizer ciz);
  // The live regions' lists, each with the window list it follows, and their clipped
  // rectangles (for the window and the harness).
  struct CanliBolge {
    ImVec4 kutu;              // clipped rectangle (x0, y0, x1, y1) in window points
    const ImDrawList* ev;     // drawn right after this list
    ImDrawList* liste;
  };
  std::vector<CanliBolge> canli_bolgeler() const;
  // Redraws every live region for the moment `saat`; the seconds until the next change
  // (+infinity when none changes again).
  double canlilari_ciz(double saat);
  // Seconds until a live region changes, as its last drawing said.
  double canli_sonra() const;
  // The frame's draw data with the live lists in their places; valid until the next
  // frame or `canlilari_ciz`.
  ImDrawData* cizim_verisi();

  void komut(GorunumKomutu k) { komutlar_.push_back(std::move(k)); }
  std::vector<GorunumKomutu> komutlari_al() { return std::exchange(komutlar_, {}); }

  // Named textures; a second upload under the same name replaces the first.
  ImTextureID doku(const std::string& ad, const Resim& resim, bool dogrusal = true);
  std::optional<ImTextureID> doku(const std::string& ad) const;
  void doku_arkasi(DokuArkasi* arka);

  // Files dropped on the window since the previous frame.
  const std::vector<std::string>& birakilanlar() const { return birakilanlar_; }
  void birakildi(std::vector<std::string> yollar);

  // Text capture (tests): while set, every text the painters draw is appended.
  std::vector<CizilenYazi>* yazi_kaydi = nullptr;

  // Frame bracket used by the runner and the harness: bakes missing font sizes
  // (true when the atlas changed and must be uploaded again), installs the look of
  // the current theme. `kare_sonu` runs after `ImGui::Render`: it forgets the dropped
  // files and asks for the next frame when ImGui has work pending for it (below).
  bool kare_basi();
  void kare_sonu();
  // True after a frame that drew text in a size not baked yet (drawn with a stand-in):
  // that frame must not be shown; the size is baked before the next one.
  bool yazi_eksik() const { return yazilar_.eksik_var(); }
  // Frames started so far (the first frame is 1).
  std::uint64_t kare_no() const { return kare_no_; }

 private:
  ImGuiContext* baglam_;
  bool reddedildi_ = false;
  YaziKaydi yazilar_;
  std::optional<bool> sistem_koyu_;
  std::shared_ptr<Yenileyici> yenileyici_ = std::make_shared<Yenileyici>();
  std::int64_t ic_son_ = INT64_MAX;
  std::vector<bool> tuketilen_ = std::vector<bool>(512, false);
  std::uint64_t tut_kadar_ = 0;  // last frame whose input may be held (0: none)
  struct Canli {
    ImVec4 kutu;
    const ImDrawList* ev = nullptr;
    ImDrawListFlags bayraklar = 0;
    CanliCizer ciz;
    std::unique_ptr<ImDrawList> liste;
    double sonra = 0;
  };
  void canli_ciz(Canli& c, double saat);
  std::vector<Canli> canlilar_;
  std::vector<std::unique_ptr<ImDrawList>> bos_listeler_;
  std::vector<ImDrawList*> veri_listeleri_;
  ImDrawData veri_;
  std::vector<GorunumKomutu> komutlar_;
  DokuArkasi* doku_arkasi_ = nullptr;
  std::map<std::string, ImTextureID> dokular_;
  std::vector<std::string> birakilanlar_;
  std::uint64_t kare_no_ = 0;
};

// The kit of the current ImGui context.
Kit& kit();

// Gives the keyboard focus to the text field drawn last, from the next frame on, by its
// id: unlike `ImGui::SetKeyboardFocusHere` it cannot land on another item when the
// field's page appears in this very frame (a shortcut that switches the view).
void son_alani_odakla();

// A focus request of this frame (`ImGui::SetKeyboardFocusHere`) still to reach a field
// that is not the active one: the next frame moves the focus, the one after gives the
// field what is typed.
bool odak_bekliyor();

// Text pasted into a one-line field: every line break (LF, CR, CRLF) and tab becomes
// one space, so that the words of several lines stay apart.
std::string tek_satira(std::string_view metin);

// True when the text field drawn last gave up the focus in this frame with an Enter (or
// keypad Enter) press; the press is then the field's: nothing drawn later, in this frame
// or while the key stays down, sees it (a list or dialog that the submission opens).
bool enter_ile_birakildi();

// True when the widget `kimlik` of the current window was drawn in the previous frame
// too; marks it drawn in this one. A widget that did not exist when a key went down
// leaves that press alone.
bool onceki_karede_vardi(ImGuiID kimlik);

}  // namespace pelovard::arayuz
