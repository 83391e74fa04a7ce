// The viewer window on SDL2: the window with its software pixel surface, the event
// cycle on the main thread, and the mailbox through which other threads post to it.
//
// Other threads never touch the window: they post closures on the `Posta`, which
// wakes the cycle with an SDL user event; the cycle runs them on the main thread
// against the `Goruntuleyici`. Once the cycle has ended every post fails. A redraw is
// composed at most once per batch of events, and only the rectangles the redraw
// reports are uploaded (the whole window after an expose or a resize).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "cekirdek/hata.hpp"
#include "pencere/goruntuleyici.hpp"

namespace pelovard::pencere {

class Posta {
 public:
  using Is = std::function<void(Goruntuleyici&)>;
  // Queues the closure and wakes the cycle; false once the cycle has ended.
  bool gonder(Is is);

 private:
  friend class SdlDongusu;
  std::mutex m_;
  std::deque<Is> isler_;
  bool kapali_ = false;
  std::uint32_t olay_turu_ = 0;
};

class SdlDongusu {
 public:
  // Initialises SDL's video; fails with SDL's error text.
  static cekirdek::Sonuc<std::unique_ptr<SdlDongusu>> yeni();
  ~SdlDongusu();

  std::shared_ptr<Posta> posta() const { return posta_; }

  // Creates the window (1280 × 760 points, the title `pencere_basligi`), stores the
  // usable screen size in EKRAN, and runs the cycle until the window asks to end.
  // Fails with "pencere" or "yüzey" when the window or its surface cannot be made.
  cekirdek::Sonuc<void> calistir(Goruntuleyici& g);

  // The window's X11 id under the x11 driver, 0 otherwise (for tests).
  std::uint64_t pencere_kimligi() const;

 private:
  SdlDongusu() = default;
  std::shared_ptr<Posta> posta_ = std::make_shared<Posta>();
  struct Ic;
  std::unique_ptr<Ic> ic_;
  struct Dongu;
};

}  // namespace pelovard::pencere
