#pragma once

#include <string>
#include <vector>

#include "settings/launchsettings.h"

// True when `emudir` holds an ordinary file whose name, matched without regard to case, is
// `exename` ("tovix.exe" finds a file stored as Tovix.exe).
bool emuexists(const std::string& emudir, const std::string& exename);

// The path of the file that `emuexists` finds, spelt as stored ("<emudir>/Tovix.exe"), or empty
// text when there is none.
std::string findemu(const std::string& emudir, const std::string& exename);

// What a start did: `started`, or the text of the message box to show (`message`).
struct launchresult {
  bool started = false;
  std::string message;
};

// The reaction to "Start Tovix" (which 0) and "Start Tovrax" (which 1). `folder` and `filename`
// are the game list's folder and selected entry, `filename` empty when nothing is selected.
// The program found in `options.emudir` is started with the image path and the switches as its
// arguments, in the emulator folder, without waiting; `classifyprogram` decides how it is run.
// A Windows program is started through Wine (launch/wine.h) on the image's Windows path, a DOS
// program in DOSBox (launch/dosboxrun.h) on an image path DOS can open.
// Messages: "Please select a game" (checked first), "Tovix not found" or "Tovrax not found", and,
// when the system refuses to run the file, "Cannot start '<program path>': <reason>" (for example
// "Permission denied"); for a Windows program also the texts of `findwine`, `wine32message`,
// `winefoldermessage` and `winenamemessage`, and "Cannot start '<program path>' with Wine
// ('<wine>'): <reason>". For a DOS program, the texts of `startdosbox` (launch/dosboxrun.h).
launchresult startemu(int which, const launchsettings& options, const std::string& folder,
                      const std::string& filename);

// The reaction to "Calibrate Joystick": Tovix with "-calib", whatever the options.
launchresult calibrate(const std::string& emudir);
