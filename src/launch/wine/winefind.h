#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Which Wine starts a Windows program, and whether it can run it at all.

// The Wine to start: `$WINE` when set and not empty (a bare name is looked up on PATH), else
// "wine" found on PATH. `program` is the absolute path found or named, `message` the text to show
// when it cannot be run; one of them is empty.
struct winefound {
  std::string program;
  std::string message;
};
winefound findwine(const std::string& emulator);

// Whether `wine` has a 32-bit side, when that can be known before a start: Debian's wrapper
// ("wine" leading to ".../bin/wine-stable") runs 32-bit programs with ".../lib/wine/wine", which
// only the wine32 package installs, beside wine64's ".../lib/wine/wine64". Nothing for any other
// Wine.
std::optional<bool> winehas32bit(const std::string& wine);

// The text of the message box when `emulator`, a Windows program for `machine` (the PE header's
// field), needs the 32-bit side that `wine` is known to lack; empty when it may be started.
std::string wine32message(const std::string& wine, std::uint16_t machine,
                          const std::string& emulator);
