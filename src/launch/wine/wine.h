#pragma once

#include <string>
#include <vector>

#include "launch/commandline.h"
#include "launch/process/detachedstart.h"
#include "launch/wine/wineprefix.h"

// A Windows program runs through Wine: Wine is the program started, the emulator program its
// first argument. This only computes; winerun.h checks and starts.

// The start of `request` through `wine`: Wine runs the emulator program, then the image's
// Windows path (when there is an image), then the switches, each one argument, in the emulator
// folder. `request.image` must already be a real path (realfolderpath).
emucommand winecommand(const emurequest& request, const std::string& wine,
                       const std::vector<winedrive>& drives);
