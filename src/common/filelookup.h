#pragma once

#include <string>

// Looks for the entry that the last component of `path` names in the folder before it, matching
// names without regard to (ASCII) case, and returns the matching entry's name spelt as stored,
// or empty text when there is none. An entry whose case matches exactly wins over other matches;
// among several inexact matches the first by byte order wins. Only ordinary files count, unless
// `includefolders` is set; dot-files are hidden and never count.
std::string filelookup(const std::string& path, bool includefolders = false);

// True when `filelookup(path)` yields the name exactly as `path` spells it. Answers from the entry
// itself, without reading the folder, which may hold thousands of entries.
bool storedexactly(const std::string& path, bool includefolders = false);
