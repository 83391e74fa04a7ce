// The window manager's close request (WM_DELETE_WINDOW), sent to a window as the close
// button of a title bar would: the test servers run no window manager. Header-only;
// for tests that link Xlib (the window tests do through the main window).
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace destek {

inline bool wm_kapat(const std::string& ekran, const std::string& pencere_kimligi) {
  Display* d = XOpenDisplay(ekran.c_str());
  if (d == nullptr) return false;
  const Window w = std::stoul(pencere_kimligi);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const Status s = XSendEvent(d, w, False, NoEventMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
  return s != 0;
}

}  // namespace destek
