// The one question the runner asks the X server behind GLFW's back, kept apart so that
// Xlib's macros stay out of the runner.
#pragma once

struct GLFWwindow;

namespace pelovard::arayuz::pencere {

// False once the window's X window no longer exists (destroyed by another client
// without the window manager's close request). A round trip; errors are swallowed.
bool x_penceresi_var(GLFWwindow* p);

}  // namespace pelovard::arayuz::pencere
