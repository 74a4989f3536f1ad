#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The Wine prefix a start uses and the drives it shows to Windows programs. Windows programs see
// files under drive letters, so every path a Windows program is handed goes through the prefix's
// drive map.

// One drive of a Wine prefix: its letter (lower case, as Wine stores it) and the real path of the
// folder it shows.
struct winedrive {
  char letter = 'z';
  std::string folder;
  bool operator==(const winedrive&) const = default;
};

// The prefix a Wine started now uses: `$WINEPREFIX` when set and not empty, else "~/.wine".
std::string wineprefix();

// The text of the message box when Wine cannot use `prefix` (as `wineprefix` gives it): a prefix
// that is not an absolute path, that names something other than a folder, or that belongs to
// another user, all of which make Wine exit at once. Empty when Wine can use it; a prefix that
// does not exist yet is fine, Wine makes it.
std::string wineprefixmessage(const std::string& prefix);

// The architecture a prefix was made for, from the "#arch=" line at the head of its system.reg:
// "win32" or "win64"; empty text when the prefix has none yet or the file does not say.
std::string wineprefixarch(const std::string& prefix);

// The text of the message box when `emulator`, a Windows program for `machine` (the PE header's
// field), cannot run in `prefix`: a 64-bit program and a prefix made for win32 only, where Wine
// fails after the start ("Bad EXE format"). Empty when it may be started.
std::string wineprefixarchmessage(const std::string& prefix, std::uint16_t machine,
                                  const std::string& emulator);

// True when `prefix` does not exist yet: Wine's first start will make it, which takes a while.
bool wineprefixmissing(const std::string& prefix);

// The text of the message box that tells, before the start, that Wine makes `prefix` first.
std::string wineprefixnotice(const std::string& prefix);

// The drives of the prefix at `prefix`, read from its "dosdevices" folder (one symbolic link per
// drive, "c:" to "../drive_c", "z:" to "/"), in letter order, each folder a real path. Only
// entries that Wine takes for drives count: a name of one lower-case ASCII letter and ":" that
// leads to a folder ("D:", a link to a file and a link that leads nowhere are no drives). A prefix
// without that folder, which Wine makes at its first start, maps "/" to Z: as Wine's default does.
std::vector<winedrive> readwinedrives(const std::string& prefix);

// The Windows form of `path`, an absolute path whose folders are real (links resolved): the drive
// whose folder is the longest leading part of the path, upper case, then the rest with "\"
// separators ("/home/ann/Sonic.md" with Z: at "/" is "Z:\home\ann\Sonic.md"). Of two drives with
// the same folder the first letter wins, as in Wine. A path that no drive holds is returned
// unchanged.
std::string windowspath(const std::string& path, const std::vector<winedrive>& drives);

// True when one of `drives` holds `path` (as for `windowspath`).
bool ondrive(const std::string& path, const std::vector<winedrive>& drives);

// The text of the message box when no drive of `prefix` holds `path`: "Wine's prefix '<prefix>'
// has no drive that holds '<path>'. Add one in winecfg (Drives), or link it: ln -s /
// <prefix>/dosdevices/z:".
std::string winedrivemessage(const std::string& prefix, const std::string& path);
