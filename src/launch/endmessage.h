#pragma once

#include <string>

#include "launch/process/childreaper.h"

// What the launcher says of a started program that ended before it showed a window.

// The words for the wait status `status`: "exit status 3", or "signal SIGSEGV (Segmentation
// fault)", with ", core dumped" when the system wrote a core file.
std::string endreason(int status);

// The last lines of `errors` (at most `lines`, without the empty ones and line ends, CR LF too),
// a first line cut off by the tail's start left out when whole lines follow it.
std::string lastlines(const std::string& errors, int lines);

// The text of the message box for `program`, which ended as `end` tells before it showed a
// window: "'<program>' ended before showing a window (<endreason>)", then, after an empty line,
// the last lines it wrote to standard error. Empty for an end that is no failure (status 0) or
// not known.
std::string endedmessage(const std::string& program, const programend& end);

// The most lines of standard error the message shows.
inline constexpr int kEndedLines = 6;
