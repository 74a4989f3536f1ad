#pragma once

#include <optional>
#include <string>
#include <string_view>

// Files replaced whole so that each is either the old file or the new one. Errors are reasons only
// (the system's text); the caller names the file. Nothing here throws.

// Replaces `path` with `bytes` through a temporary file beside it: every write is checked, the
// file synced and closed, then renamed over the old one. A symbolic link is followed to the file
// it names. An existing file that the process may not write is refused; one that it may passes
// on to the new file its owner and group, mode, ACL and extended attributes (keepfileattributes).
// Where the new file cannot take all of them (another user's file saved by one who may not give
// it to them, an ACL the file system refuses on the new file), the old file is written into
// instead (writeinplace: its old text in a journal beside it until the new one is whole), so that
// it keeps its inode and all that it had; should that fail, the reason says what a new file
// could not have ("a new file could not have its owner and group (<reason>), and writing into it
// failed: <reason>"). A new file gets the umask's mode.
//
// The temporary has no name while it is written (O_TMPFILE) where the file system allows, and
// gets one, "<name>.saving-" and twelve letters (savenames.h), only for the moment before the
// rename; elsewhere it has that name from the start. Its saver holds a lock on it from the start
// to the rename, so the temporaries of savers that were killed (their lock free) are removed by
// the next save, and their journals put back (recoverinterruptedsave).
//
// On failure (no space, no inodes, a quota, the file size limit, a failed sync or rename) the
// temporary file is removed, the old file stays byte for byte as it was, and the reason comes
// back. SIGXFSZ is ignored while the file is written, so the size limit fails the write instead
// of ending the process.
std::optional<std::string> replacewholefile(const std::string& path, std::string_view bytes);
// The same for the entry `name` of the open folder `folder`, every step relative to it: the
// temporary file is made there with O_EXCL | O_NOFOLLOW and renamed onto `name` there, so that a
// rename of a folder above cannot redirect the save. A symbolic link in `name`'s place is
// replaced, never followed.
std::optional<std::string> replacewholefileat(int folder, const std::string& name,
                                              std::string_view bytes);

// Puts back into `path` (a symbolic link followed) the old text that a save of this user's,
// killed while it wrote into the file, left in its journal; does nothing when there is none. A
// read of a file that may be saved in place calls it first, so that it reads the old text whole.
void recoverinterruptedsave(const std::string& path);
