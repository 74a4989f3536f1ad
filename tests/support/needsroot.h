#pragma once

// Ends the reason of every skip for want of root, as in "mounting a tmpfs needs root (sudo
// scripts/test)": scripts/test counts these at the end of a run to say how to run them too.
inline constexpr char kNeedsRoot[] = "needs root (sudo scripts/test)";
