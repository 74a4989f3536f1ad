#pragma once

#include <string>

// Looks for the entry that the last component of `path` names in the folder before it, matching
// names without regard to case (common/text.h) and returns the matching entry's name spelt as
// stored, or empty text when there is none. An entry whose name is exactly the one asked for wins
// over other matches; among several inexact matches the first by byte order wins. Only ordinary
// files count, unless `includefolders` is set; dot-files are hidden and never count. Names are
// bytes: one that is not UTF-8 matches only in its ASCII letters' case.
std::string filelookup(const std::string& path, bool includefolders = false);

// True when `filelookup(path)` yields the name exactly as `path` spells it. Where the folder's
// file system is known to tell names apart by case it answers from the entry itself, without
// reading the folder, which may hold thousands of entries; elsewhere (vfat, SMB, case-folded
// folders) a stat cannot tell the stored spelling, and the folder is read.
bool storedexactly(const std::string& path, bool includefolders = false);
