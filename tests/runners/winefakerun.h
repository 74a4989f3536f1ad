#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "launch/launchresult.h"

// The Windows fake emulator (winefake.c, built with mingw-w64 as a 64-bit and a 32-bit program)
// stands in for "tovix.exe" and "tovrax.exe" run through Wine. Copy it into an emulator folder
// under the name the launcher looks for (installwinefake); when started it writes
// "<program path>.log" beside itself, which waitwinefake reads back.

struct winefakerun {
  std::string commandline;             // GetCommandLineW, as UTF-8
  std::string folder;                  // GetCurrentDirectoryW
  std::vector<std::string> arguments;  // the C runtime's argv, its own name first
  std::string opened;  // argv[1]'s first bytes in hex as CreateFileW read them; "failed <error>"
                       // or "none"
};

// The 64-bit fake (`bits` 64) or the 32-bit one (32); empty text when it was not built.
std::string winefakepath(int bits);

// Copies the fake for `bits` to `emudir`/`name` and returns that path.
std::string installwinefake(const std::string& emudir, const std::string& name, int bits);

// The record of the fake installed at `program` by the start `started`, once it has written one;
// polls up to `timeout`, since Wine runs it detached and its first start in a prefix takes
// seconds, and stops early once the start has ended and left nothing running in its session.
std::optional<winefakerun> waitwinefake(
    const std::string& program, const launchresult& started,
    std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Why the start `started` left no record, for a failure's message: how it ended and the end of
// its standard error, and what still runs in its session and as a wineserver, with each
// process's state and where it waits in the kernel.
std::string norecordreason(const launchresult& started);

// The record as it is now: nothing when the program has not run.
std::optional<winefakerun> readwinefake(const std::string& program);

// `bytes` in lower-case hex, as the fake writes what it read.
std::string hexbytes(const std::string& bytes);

// Every Wine test talks to the run's private prefix `prefix`, quietly, in a UTF-8 locale, without
// Mono or Gecko: set in the test program's environment before anything starts.
void usewineprefix(const char* prefix);
