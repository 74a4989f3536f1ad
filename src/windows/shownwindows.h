#pragma once

#include <optional>
#include <vector>

// The processes whose top-level windows are shown on the display, by the windows' _NET_WM_PID:
// the window manager's client list where there is one, else the root window's mapped children.
// Nothing when the launcher does not run on X11, where windows cannot be told apart by process.
std::optional<std::vector<int>> shownwindowpids();
