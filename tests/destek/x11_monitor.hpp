// Replacing an X server's RandR monitors from a test's own client. Include after
// gtest: Xlib's macros (None, Bool) clash with its names.
#pragma once

#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/x11.hpp"

namespace destek {

// Sets the given monitors (root coordinates); the first takes the place of the first
// output's automatic monitor. False when the server has no output to give it.
inline bool monitorleri_kur(Display* d, const std::vector<platform::x11::Monitor>& liste) {
  const Window kok = DefaultRootWindow(d);
  XRRScreenResources* k = XRRGetScreenResources(d, kok);
  if (k == nullptr) return false;
  if (k->noutput <= 0) {
    XRRFreeScreenResources(k);
    return false;
  }
  for (std::size_t i = 0; i < liste.size(); ++i) {
    XRRMonitorInfo* m = XRRAllocateMonitor(d, i == 0 ? 1 : 0);
    m->name = XInternAtom(d, ("PV" + std::to_string(i)).c_str(), False);
    m->primary = liste[i].ana;
    m->x = liste[i].x;
    m->y = liste[i].y;
    m->width = static_cast<int>(liste[i].genislik);
    m->height = static_cast<int>(liste[i].yukseklik);
    m->mwidth = m->width / 4;
    m->mheight = m->height / 4;
    if (i == 0) m->outputs[0] = k->outputs[0];
    XRRSetMonitor(d, kok, m);
    XRRFreeMonitors(m);
  }
  XRRFreeScreenResources(k);
  XSync(d, False);
  return true;
}

}  // namespace destek
