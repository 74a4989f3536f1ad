#pragma once

#include <string>

#include "launch/launchresult.h"
#include "settings/launchsettings.h"

// True when `emudir` holds an ordinary file whose name, matched without regard to case, is
// `exename` ("tovix.exe" finds a file stored as Tovix.exe).
bool emuexists(const std::string& emudir, const std::string& exename);

// The path of the file that `emuexists` finds, spelt as stored ("<emudir>/Tovix.exe"), or empty
// text when there is none.
std::string findemu(const std::string& emudir, const std::string& exename);

// The reaction to "Start Tovix" (which 0) and "Start Tovrax" (which 1). `folder` and `filename`
// are the game list's folder and selected entry, `filename` empty when nothing is selected.
// The emulator folder `options.emudir` is taken against the current folder when relative, as the
// games folder is; the program found there is started with the image path and the switches as
// its arguments, in that folder, without waiting. `classifyprogram` chooses the route, and each
// route checks what it needs and words its own failures: a native program as it is
// (launch/native/nativerun.h), a Windows program through Wine (launch/wine/winerun.h), a DOS
// program in DOSBox (launch/dosbox/dosboxrun.h). `notice` receives what a route tells before its
// start. Messages: "Please select a game" (checked first), "Tovix not found" or "Tovrax not found",
// then the route's; for a file that begins as DOS and Windows programs do but cannot be one
// (programkind::unrunnable), "'<program>' is not a program that DOS or Windows can run".
launchresult startemu(int which, const launchsettings& options, const std::string& folder,
                      const std::string& filename, const launchnotice& notice = {});

// The reaction to "Calibrate Joystick": Tovix with "-calib", whatever the options.
launchresult calibrate(const std::string& emudir, const launchnotice& notice = {});
