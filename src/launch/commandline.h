#pragma once

#include <string>
#include <vector>

#include "launch/process/detachedstart.h"
#include "settings/launchsettings.h"

// One of the two emulator programs: "Start Tovix" is 0, "Start Tovrax" is 1.
struct emuprogram {
  const char* exename;  // file name looked for in the emulator folder
  const char* missing;  // message when the program is not found
};

// The Tovrax row for any `which` other than 0, else the Tovix row.
const emuprogram& emuprogramfor(int which);

// The switch that makes Tovix calibrate the joystick.
inline constexpr const char* kCalibSwitch = "-calib";

// The switches the options ask for, in the emulator's order, one word an entry ("-frame" and the
// rate are two words).
std::vector<std::string> emuswitches(const launchsettings& options);

// What the user asked to start, whichever way the program is then run: the program file found in
// the emulator folder, that folder, the image path (empty for the calibration) and the switches.
struct emurequest {
  std::string program;
  std::string emudir;
  std::string image;
  std::vector<std::string> switches;
};

// The start of a game: the image is the game list's folder joined with the selected entry, the
// switches those the options ask for.
emurequest gamerequest(const std::string& program, const launchsettings& options,
                       const std::string& folder, const std::string& filename);

// The calibration: Tovix with "-calib" and no image, whatever the options.
emurequest calibrequest(const std::string& program, const std::string& emudir);

// The reason of the failed start `outcome` of `command`, for its message: "cannot change to the
// emulator folder '<folder>': <reason>" when its folder failed, else the system's reason alone
// ("Permission denied").
std::string startreason(const startoutcome& outcome, const emucommand& command);

// A native program run as it is: the image path as one word, then the switches, in the emulator
// folder.
emucommand nativecommand(const emurequest& request);
