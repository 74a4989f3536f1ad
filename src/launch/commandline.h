#pragma once

#include <string>
#include <vector>

#include "settings/launchsettings.h"

// One of the two emulator programs: "Start Tovix" is 0, "Start Tovrax" is 1.
struct emuprogram {
  const char* exename;  // file name looked for in the emulator folder
  const char* prefix;   // the program's word in the command line text
  const char* missing;  // message when the program is not found
};

// The Tovrax row for any `which` other than 0, else the Tovix row.
const emuprogram& emuprogramfor(int which);

// The switch that makes Tovix calibrate the joystick.
inline constexpr const char* kCalibSwitch = "-calib";

// The switches the options ask for, in the emulator's order, one word an entry ("-frame" and the
// rate are two words).
std::vector<std::string> emuswitches(const launchsettings& options);

// What to start: the program file and the words it receives after its own name.
struct emucommand {
  std::string program;
  std::vector<std::string> arguments;
};

// The start of a game: `program` (the file found in the emulator folder), the image path as one
// word, then the switches.
emucommand gamecommand(const std::string& program, const launchsettings& options,
                       const std::string& folder, const std::string& filename);

// The command line as the user reads it: emulator folder, the program's word, the image path and
// the switches, separated by single blanks and never quoted. `gamecommand` starts exactly these
// words, keeping the image path whole.
std::string gamecommandline(int which, const launchsettings& options, const std::string& folder,
                            const std::string& filename);

// The calibration's command line: Tovix in `emudir` with "-calib".
std::string calibcommandline(const std::string& emudir);
