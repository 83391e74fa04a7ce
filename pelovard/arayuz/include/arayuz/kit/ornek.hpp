// The kit's demonstration page: every painter, the brand mark and text in all three
// families, on a full-window panel. Used by the window tests and the benchmarks.
#pragma once

#include "arayuz/kit/kit.hpp"
#include "arayuz/kit/glfw_penceresi.hpp"

namespace pelovard::arayuz {

// Draws the page inside the current window (with the animated brand mark when
// `isaret`); asks for a frame within 2 s at the latest, like the main window does.
void ornek_ciz(Kit& kit, bool isaret = true);
// The page in a full-window root panel.
void ornek_kok_ciz(Kit& kit, bool isaret = true);

// The page as a window application, optionally counting frames into `sayac`.
std::unique_ptr<pencere::Uygulama> ornek_uygulama(std::atomic<std::uint64_t>* sayac = nullptr);

// The page in the main window for a while, measured: frames drawn and processor time
// of the whole process between `isinma` seconds after the start and the end.
struct OrnekAyari {
  bool koyu = false;
  bool isaret = true;
  double saniye = 0;  // 0: until the user closes the window
  double isinma = 2;
};
struct OrnekOlcumu {
  std::uint64_t kareler = 0;
  double islemci_sn = 0;
  double sure_sn = 0;
};
cekirdek::Sonuc<OrnekOlcumu> ornek_penceresi(const OrnekAyari& ayar);

}  // namespace pelovard::arayuz
