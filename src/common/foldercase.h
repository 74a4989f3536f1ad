#pragma once

#include <string>

// Whether a folder's names are told apart by case. Where they are, an entry that answers a stat
// under a name is stored under exactly that spelling; on vfat, exFAT, SMB shares, ext4 or f2fs
// folders with case folding and file systems of unknown kind it may be stored otherwise.

// True for the file system types known to keep names case-sensitive (by their statfs magic),
// unless the folder carries the case-folding attribute.
bool casesensitivetype(unsigned long fstype, bool casefolded);

// True when `folder` (empty for the current folder) is known to tell names apart by case;
// false when it does not, or when that cannot be told. A folder that may be entered but not read
// counts as its file system's type says, since it cannot be searched anyway.
bool casesensitivefolder(const std::string& folder);
