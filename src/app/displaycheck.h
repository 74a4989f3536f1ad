#pragma once

#include <optional>
#include <string>

// The one line the program prints before it ends with status 1 when the X display it would open
// cannot be opened, instead of the abort that the window system's start would end in. Nothing when
// the display opens, or when the platform is not X11: "-platform" or QT_QPA_PLATFORM naming
// another (offscreen, wayland, ...), or no platform named in a Wayland session (XDG_SESSION_TYPE
// "wayland" with WAYLAND_DISPLAY set), where the window system picks its own. The display is the
// one that "-display" names, or else DISPLAY.
std::optional<std::string> displayproblem(int argc, char** argv);

// Prints displayproblem's line, if any, to standard error and ends the program with status 1.
// Called before the application object is made.
void requiredisplay(int argc, char** argv);
