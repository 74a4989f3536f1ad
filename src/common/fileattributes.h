#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

// What a file that replaces another takes over from it: its owner and group, its mode, its POSIX
// access control list and its extended attributes.

// Gives the file open as `target` (new, written by this process) the attributes of the file open
// as `source`, whose status is `old`: the owner and group (root may give them, a user only a group
// of theirs), the mode, the ACL (`system.posix_acl_access`, through libacl) and every other
// extended attribute that the process may set (`user.*`, and `security.*` or `trusted.*` where
// permitted: where not, the new file has the system's own). What the new file cannot take comes
// back, "its owner and group (<reason>)", "its extended attribute 'user.x' (<reason>)" and the
// like, at the first such; nothing when it took all. A file without it would take rights from
// someone or give them to someone: it must not replace the old one.
std::optional<std::string> keepfileattributes(int source, int target, const struct stat& old);
