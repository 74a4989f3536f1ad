#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

// What a file that replaces another takes over from it: its owner and group where the process
// may give them, its mode, its POSIX access control list and its extended attributes.

struct attributeskept {
  // Why the new file must not replace the old one: its ACL could not be kept, and without it some
  // user would get rights that the ACL denies. Empty otherwise.
  std::optional<std::string> refusal;
  // What the new file goes without, where that takes rights away from no one and gives none:
  // "its extended attribute 'user.x' (<reason>)" and the like, joined by "; ". Empty when it
  // kept everything.
  std::string dropped;
};

// Gives the file open as `target` (new, written by this process) the attributes of the file open
// as `source`, whose status is `old`. The owner and group go over where the process may give them
// (root, or a group the user belongs to); the mode always, its group bits never wider than the
// old file's owning group had; the ACL (`system.posix_acl_access`) through libacl, so that the
// owning group keeps its own entry apart from the mask; every other extended attribute that the
// process may set (`user.*`, and `security.*` or `trusted.*` where permitted: where not, the new
// file has the system's own). Fails only as `refusal` says.
attributeskept keepfileattributes(int source, int target, const struct stat& old);
