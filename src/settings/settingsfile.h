#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/launchsettings.h"

// The settings file "deridev.ini", every key in section "DERIDEV". Text is stored as UTF-8.
//
// Where the settings go: "deridev.ini" in the program's own folder whenever that folder is
// writable and lies outside /usr (a portable copy, the build folder). Otherwise (the launcher
// installed system-wide, by a package or into /usr/local, even when run by root)
// "deridev.ini" in the folder "tovix-loader" of the user's configuration folder: on Linux
// $XDG_CONFIG_HOME/tovix-loader, by default ~/.config/tovix-loader; on Windows
// %LOCALAPPDATA%\tovix-loader; on macOS ~/Library/Preferences/tovix-loader. That folder is created
// by the first write, at "Exit".

inline constexpr const char* kSettingsFileName = "deridev.ini";
inline constexpr const char* kSettingsSection = "DERIDEV";
inline constexpr const char* kSettingsFolderName = "tovix-loader";

// The settings file for a program whose folder is `programdir`, as described above. It depends on
// the folder's permissions and the user's environment only, not on a running application.
std::string settingsfilepath(const std::string& programdir);

// The games folder to show while the settings name none (or one that is gone): the program's own
// folder for a portable copy, whose settings lie beside it; the user's home folder otherwise, as
// for an installed copy, whose program folder holds no games.
std::string firstgamesfolder(const std::string& programdir);

// The record read from `file`: missing keys read as empty text and zeros; a "tovgames" value
// that does not name an existing folder reads as `programdir`. Values are not checked against
// what the window's controls accept: the window keeps them in range when it takes them. Also why
// the file could not be read when it exists but cannot be ("cannot read '<file>': <reason>", a
// lease or lock of another program included): the record then reads as from a missing file, and the
// file must not be replaced by it.
struct settingsread {
  launchsettings record;
  std::optional<std::string> error;
  // The error is the file's size ("... it is <size> bytes, more than a settings file can be"):
  // something the user has to hear of at once, since the launcher runs on its defaults.
  bool toolarge = false;
};
// Want of memory for the file's text is a reason too ("cannot read '<file>': Cannot allocate
// memory"), and so it is for writesettings ("cannot write ...").
settingsread readsettingsfile(const std::string& file, const std::string& programdir);

// Writes the record into `file`, key by key in the order tovixdir, warntovix, tovgames, efrate,
// mute, type, z80, fz80, nojoy, modex, rate, numbers in decimal without blanks, texts unchanged,
// leaving the rest of the file as it was. The file is replaced in one rename, or written into
// where a new file could not keep its owner, group, ACL or attributes (see saveprofiletext), so
// a failed write leaves it whole; its folder is created when missing. Returns the error text,
// naming the file and the reason, when the file or its folder cannot be written (or a value
// cannot be stored; the other keys are written all the same). The file is read once and written
// once, whatever its length.
std::optional<std::string> writesettings(const launchsettings& record, const std::string& file);
