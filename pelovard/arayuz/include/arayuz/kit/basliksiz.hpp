// A window without a window: an ImGui context with a built font atlas and no
// renderer, driven by a script (pointer, buttons, keys, typed text) and a fake clock,
// that runs frames and hands back what each drew (texts, viewport commands, the
// repaint it asked for) and the actions it queued. For logic tests and benchmarks.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "arayuz/kit/kit.hpp"

namespace pelovard::arayuz {

struct KareSonucu {
  std::vector<CizilenYazi> yazilar;
  std::vector<GorunumKomutu> komutlar;
  // Seconds until the repaint the frame asked for (none: +infinity), a live region's
  // redraw included; `canli_sonra` alone is the live regions' next change.
  double yeniden_sonra = 0;
  double canli_sonra = 0;
  // Seconds until the full frame the frame asked for, live regions left out.
  double tam_sonra = 0;
  // The live regions the frame drew (x0, y0, x1, y1).
  std::vector<ImVec4> canli_kutular;
  // The frame drew text in a size not baked yet: the window would not show it.
  bool gosterilmez = false;
  int ciz_komutu = 0;  // draw commands of the frame
  int kose = 0;        // vertices of the frame
};

class Basliksiz {
 public:
  // Installs the fonts and the looks as the window does (`tema::yazi_tipleri`,
  // `tema::gorunum`), with the given preference.
  explicit Basliksiz(Tercih tercih = Tercih::Acik, ImVec2 boyut = {1200, 760});
  ~Basliksiz();
  Basliksiz(const Basliksiz&) = delete;
  Basliksiz& operator=(const Basliksiz&) = delete;

  Kit& kit() { return *kit_; }

  // Script for the next frame.
  void fare(ImVec2 konum);
  void dugme(int dugme, bool basili);
  // A key by its GLFW code (pressed for one frame, released at the next).
  void tus(int glfw_kodu);
  void yazi(std::string_view metin);
  void birak(std::vector<std::string> yollar) { kit_->birakildi(std::move(yollar)); }
  // Moves the fake clock.
  void bekle(double saniye) { bekleyen_ += saniye; }

  // Runs one frame (inside a full-window root panel when `kok` is set).
  KareSonucu kare(const std::function<void(Kit&)>& ciz, bool kok = true);

  // A click at a point: move there, press, frame, release, frame.
  template <class F>
  KareSonucu tikla(ImVec2 konum, const F& ciz) {
    fare(konum);
    kare(ciz);
    dugme(0, true);
    kare(ciz);
    dugme(0, false);
    return kare(ciz);
  }

  // A frame that also collects the actions the painters queued.
  template <class E>
  std::vector<E> eylemli_kare(const std::function<void(Kit&, std::vector<E>&)>& ciz, KareSonucu* sonuc = nullptr) {
    std::vector<E> eylemler;
    KareSonucu s = kare([&](Kit& k) { ciz(k, eylemler); });
    if (sonuc) *sonuc = std::move(s);
    return eylemler;
  }

 private:
  class SahteDokular;
  ImGuiContext* baglam_ = nullptr;
  std::unique_ptr<Kit> kit_;
  std::unique_ptr<SahteDokular> dokular_;
  double bekleyen_ = 1.0 / 60.0;
  std::vector<int> birakilacak_tuslar_;
};

}  // namespace pelovard::arayuz
