#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The fake emulator (target fakeemu) stands in for "tovix.exe" and "tovrax.exe" in tests. Copy it
// into a temporary emulator folder under the name the launcher looks for (installfakeemu); when
// started it writes "<program path>.log" beside itself with its working folder and arguments,
// which waitfakeemu reads back. Link the `fakeemurun` library to use it; it builds `fakeemu`.

struct fakeemurun {
  std::string workingfolder;
  std::vector<std::string> arguments;  // the words after the program's own name
  // The descriptors it received beyond standard input, output and error, and what each held.
  std::map<int, std::string> descriptors;
};

// `word` with each "/proc/self/fd/<n>" in it replaced by the path of what the program's
// descriptor <n> held: a path as the program reached it. A number it did not hold stays.
std::string resolvedword(const fakeemurun& run, const std::string& word);

// Copies the fake emulator to `emudir`/`name` with execute permission and returns that path.
std::string installfakeemu(const std::string& emudir, const std::string& name);

// The record of the fake emulator installed at `program`, once it has written one; polls up to
// `timeout`, since the program runs detached.
std::optional<fakeemurun> waitfakeemu(const std::string& program,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The record as it is now, without waiting: nothing when the program has not run.
std::optional<fakeemurun> readfakeemu(const std::string& program);
