// What the runner asks the X server behind GLFW's back, kept apart so that Xlib's
// macros stay out of the runner.
#pragma once

#include <memory>
#include <optional>

struct GLFWwindow;

namespace pelovard::arayuz::pencere {

// Another client may destroy the window's X window at any moment (without the window
// manager's close request), also between a look at it and the frame drawn into it.
// Xlib's default handler ends the process on the errors that follow, and GLFW reads
// sizes out of failed requests. From `x_hatalarini_izle` on, X errors that name the
// window or its GLX drawable only mark it gone, and so does the loss of the window's
// connection (`xkill`); others go to the handler that was there before. GUI thread only; it installs the handler again if another was put
// in its place since.
void x_hatalarini_izle(GLFWwindow* p);
// Whether an error named the window since `x_hatalarini_izle`: what GLFW answered
// since then may be garbage, and nothing more may be drawn.
bool x_penceresi_gitti();

// False once the window's X window no longer exists. A round trip.
bool x_penceresi_var(GLFWwindow* p);

// A click in the window. Without a window manager nobody gives the keyboard focus to
// the window clicked: once another client's window took it and went (the focus left on
// nothing), typing would reach no window. The window takes it itself then. Round trips;
// called on a button press only.
void x_tiklaninca_odaklan(GLFWwindow* p);

// Characters outside the keyboard layout reach the window as a spare key code that the
// typing program (an auto-type tool, a password manager, xdotool) binds to the
// character's keysym just before the press and unbinds right after; Xlib reads the
// binding only when the window gets to the press, by which time it is gone, and the
// character is dropped or read as an earlier one. This watcher reads each binding from
// the typing program's own request as the server records it (or, on a server that
// records nothing, from the map the moment the server announces the change), on
// connections and a thread of its own, and hands the bindings out in order, one per
// press of that key code. Only single key codes that had no symbol when the watcher
// started count (a layout change is no typed character).
class TusBaglamaIzleyici {
 public:
  // None when the display cannot be opened.
  static std::unique_ptr<TusBaglamaIzleyici> ac(const char* ekran);
  virtual ~TusBaglamaIzleyici() = default;
  // The character bound to `tus_kodu` for this press (GUI thread), if one was read; waits
  // a few milliseconds for a binding still being read. Only spare key codes wait.
  virtual std::optional<char32_t> al(int tus_kodu, bool buyuk) = 0;
};

}  // namespace pelovard::arayuz::pencere
