#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launch/commandline.h"
#include "launch/detachedstart.h"

// A Windows program runs through Wine: Wine is the program started, the emulator program its
// first argument. Windows programs see files under drive letters, so the image path is handed
// over in the Windows form of the Wine prefix's drive map.

// One drive of a Wine prefix: its letter (lower case, as Wine stores it) and the real path of the
// folder it shows.
struct winedrive {
  char letter = 'z';
  std::string folder;
  bool operator==(const winedrive&) const = default;
};

// The drives of the prefix at `prefix`, read from its "dosdevices" folder (one symbolic link per
// drive, "c:" to "../drive_c", "z:" to "/"), in letter order, each folder a real path. A prefix
// without that folder, which Wine makes at its first start, maps "/" to Z: as Wine's default
// does. Links that lead nowhere are left out.
std::vector<winedrive> readwinedrives(const std::string& prefix);

// The prefix a Wine started now uses: `$WINEPREFIX` when set and not empty, else "~/.wine".
std::string wineprefix();

// The Windows form of `path`, an absolute path whose folders are real (links resolved): the drive
// whose folder is the longest leading part of the path, upper case, then the rest with "\"
// separators ("/home/ann/Sonic.md" with Z: at "/" is "Z:\home\ann\Sonic.md"). Of two drives with
// the same folder the first letter wins, as in Wine. A path that no drive holds is returned
// unchanged.
std::string windowspath(const std::string& path, const std::vector<winedrive>& drives);

// `path` with its folder part made real (links resolved), its own name kept: the emulator builds
// its save file's name from the name the game list shows. Unchanged when the folder cannot be
// resolved.
std::string realfolderpath(const std::string& path);

// The start of `request` through `wine`: Wine runs the emulator program, then the image's
// Windows path (when there is an image), then the switches, each one argument, in the emulator
// folder. `request.image` must already be a real path (realfolderpath).
emucommand winecommand(const emurequest& request, const std::string& wine,
                       const std::vector<winedrive>& drives);

// The Wine to start: `$WINE` when set and not empty (a bare name is looked up on PATH), else
// "wine" found on PATH. `program` is the path found or named, `message` the text to show when it
// cannot be run; one of them is empty.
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

// The character set a Wine started now converts its arguments with: the locale's, as the
// environment names it (LC_ALL, LC_CTYPE, LANG), or plain ASCII ("ANSI_X3.4-1968") when that
// locale is not installed, which is where a program falls back to.
std::string winecharset();

// The text of the message box when `image` cannot reach a Windows program whole: a name that is
// not valid UTF-8 in a UTF-8 locale, letters that the locale's character set cannot carry, or a
// name that Windows names cannot hold (control characters, \ * ? " < > |, a name ending in a dot,
// a file name ending in a blank, a device name such as CON or NUL.txt), which Wine would open as
// another file or not at all. Empty when the image can be handed over. `charset` gives the
// character set; it is asked only for names beyond ASCII, which every character set carries.
std::string winenamemessage(const std::string& image, const std::string& emulator,
                            const std::function<std::string()>& charset = winecharset);

// The text of the message box when the emulator folder `emudir` has a name that Windows names
// cannot hold (as for `winenamemessage`, its own name ending in a blank too), so that Wine cannot
// start the program there or starts it in another folder. Empty when it can run there. The
// folder's real path is what is checked.
std::string winefoldermessage(const std::string& emudir, const std::string& emulator);
