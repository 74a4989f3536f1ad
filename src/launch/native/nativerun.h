#pragma once

#include "launch/commandline.h"
#include "launch/launchresult.h"

// Starts the native program of `request` as it is (nativecommand), detached. Messages:
// "Cannot start '<program>': <reason>" when the system refuses to run it ("Permission denied",
// "Exec format error"), "Cannot start '<program>': cannot change to the emulator folder
// '<folder>': <reason>" when its folder has gone.
launchresult startnative(const emurequest& request);
