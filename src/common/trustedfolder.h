#pragma once

#include <string>

#include "common/filedescriptor.h"

// A folder that no other user can swap: reached from "/" one folder at a time through
// descriptors, each folder on the way owned by root or this user and writable by no one else
// unless sticky (where others may add entries but not rename or remove this user's), and each
// symbolic link on the way owned by root or this user. What is checked is what is held open, so
// a rename after the walk changes nothing for the holder.

// What the walk gave: the folder open, or the first folder on the way at fault and why.
struct trustedfolderopen {
  filedescriptor folder;  // O_PATH | O_DIRECTORY; valid when every step was trusted
  std::string fault;      // the folder (or link) at fault, by the path walked to it
  std::string reason;     // "owned by another user", "writable by others and not sticky",
                          // "a symbolic link owned by another user", "too many symbolic
                          // links", "not a folder", "impossible to make: <system's reason>",
                          // "impossible to open: <system's reason>"
};

// Walks to the absolute `path` as above, following at most 40 symbolic links; with
// `makemissing`, a folder missing on the way is made with mode 0700 in its parent's descriptor
// (and then checked like the rest).
trustedfolderopen opentrustedfolder(const std::string& path, bool makemissing);

// True when the folder of status `info` could be swapped by no user but this one: owned by root
// or this user, and not writable by group or others unless sticky.
bool trustedfolderstatus(const struct stat& info);
