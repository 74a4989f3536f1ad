#pragma once

#include <string>
#include <vector>

// The window system's platforms that the application object is to try, in order, as Qt names
// them ("wayland", "xcb", "offscreen", ...), with what the user named: the "-platform" option,
// else QT_QPA_PLATFORM (a list separated by ';'); when neither names one, Wayland when
// WAYLAND_DISPLAY is set and Qt's Wayland plug-in is installed, then X11. `named` tells the
// user's choice from the launcher's.
struct displaychoice {
  std::vector<std::string> platforms;
  bool named = false;
};
// `pluginfolders` are where Qt looks for its platform plug-ins.
displaychoice choosedisplay(int argc, char** argv, const std::vector<std::string>& pluginfolders);

// The one line the program prints before it ends with status 1 when none of `choice`'s
// platforms opened, naming what was tried, such as `tovix-loader: cannot open a display: Wayland
// socket "wayland-0" refused the connection; DISPLAY is not set`. A platform whose plug-in is
// installed but cannot be mapped for want of memory (an address-space limit) is named for that:
// `Qt's platform plug-in "xcb" cannot be loaded: Cannot allocate memory`. `pluginfolders` are
// where Qt looks for its platform plug-ins.
std::string displayproblem(int argc, char** argv, const displaychoice& choice,
                           const std::vector<std::string>& pluginfolders);

// Called just before the application object is made: hands the launcher's choice of platform to
// it and holds back Qt's messages while it connects, so that where no platform opens the program
// prints displayproblem's line and ends with status 1 instead of Qt's messages and abort. The
// connection Qt makes is the only one.
void beforedisplay(int argc, char** argv);

// Called once the application object exists: puts QT_QPA_PLATFORM back as it was, so that the
// programs the launcher starts inherit the user's environment, and passes on the messages held
// back, except those of a platform the launcher chose to try first that did not open.
void afterdisplay();
