#pragma once

#include <string>
#include <vector>

#include "settings/launchsettings.h"

// True when `emudir` holds an ordinary file whose name, matched without regard to case, is
// `exename` ("tovix.exe" finds a file stored as Tovix.exe).
bool emuexists(const std::string& emudir, const std::string& exename);

// What a start did: `started`, or the text of the message box to show (`message`), and the
// box's title when it is not the program's own (`title`).
struct launchresult {
  bool started = false;
  std::string message;
  std::string title;
};

// The reaction to "Start Tovix" (which 0) and "Start Tovrax" (which 1). `folder` and `filename`
// are the game list's folder and selected entry, `filename` empty when nothing is selected.
launchresult startemu(int which, const launchsettings& options, const std::string& folder,
                      const std::string& filename);

// The reaction to "Calibrate Joystick": Tovix with "-calib", whatever the options.
launchresult calibrate(const std::string& emudir);
