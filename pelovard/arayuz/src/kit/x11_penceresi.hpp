// What the runner asks the X server behind GLFW's back, kept apart so that Xlib's
// macros stay out of the runner.
#pragma once

struct GLFWwindow;

namespace pelovard::arayuz::pencere {

// Another client may destroy the window's X window at any moment (without the window
// manager's close request), also between a look at it and the frame drawn into it.
// Xlib's default handler ends the process on the errors that follow, and GLFW reads
// sizes out of failed requests. From `x_hatalarini_izle` on, X errors that name the
// window or its GLX drawable only mark it gone; others go to the handler that was
// there before. GUI thread only; it installs the handler again if another was put
// in its place since.
void x_hatalarini_izle(GLFWwindow* p);
// Whether an error named the window since `x_hatalarini_izle`: what GLFW answered
// since then may be garbage, and nothing more may be drawn.
bool x_penceresi_gitti();

// False once the window's X window no longer exists. A round trip.
bool x_penceresi_var(GLFWwindow* p);

}  // namespace pelovard::arayuz::pencere
