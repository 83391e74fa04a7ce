/*
 * Finds out whether the X display opens, lets its screen be read and offers XTEST. The answer is
 * kept for the whole process and asked again once it reaches the age the caller allows.
 */
#include "arayuz/gorunumler/izinler.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>

#include "platform/x11.hpp"

namespace pelovard::arayuz::gorunumler {

namespace {

Izinler sor() {
  auto b = platform::x11::ac();
  if (!b) return {false, false, false};
  Display* d = b->get();
  Izinler i;
  (void)platform::x11::son_hata_al();
  XImage* resim = XGetImage(d, DefaultRootWindow(d), 0, 0, 1, 1, AllPlanes, ZPixmap);
  // Makes sure an error from the one-pixel grab has arrived before it is read.
  XSync(d, False);
  i.ekran = resim != nullptr && platform::x11::son_hata_al() == 0;
  if (resim) XDestroyImage(resim);
  int ana = 0, olay = 0, hata = 0;
  i.girdi = XQueryExtension(d, "XTEST", &ana, &olay, &hata) == True;
  return i;
}

}  // namespace

Izinler izinler_oku(std::chrono::steady_clock::duration yas) {
  static std::optional<std::pair<Izinler, std::chrono::steady_clock::time_point>> son;
  const auto simdi = std::chrono::steady_clock::now();
  // With a yas of zero each call asks anew.
  if (!son || simdi - son->second >= yas) son.emplace(sor(), simdi);
  return son->first;
}

}  // namespace pelovard::arayuz::gorunumler
