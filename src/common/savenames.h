#pragma once

#include <optional>
#include <string>
#include <string_view>

// The names of the files a save makes beside the file it saves: "<name>.saving-" and twelve
// letters or digits, six drawn at random and six that follow from them, the file's name and the
// file's kind. A name a user gives a file by hand ("deridev.ini.saving-mine01") is none of them,
// so a save that cleans up after a killed one takes nothing of the user's.

enum class savefile {
  temporary,  // the new text, renamed over the file
  journal,    // the old text, kept while the new one is written into the file itself
};

// A fresh name of that kind for a file beside `target` (a name, not a path).
std::string savefilename(const std::string& target, savefile kind);

// The kind of save file the folder entry `entry` is named as, for the file `target`; none when it
// is not named as one.
std::optional<savefile> savefilekind(std::string_view entry, const std::string& target);
