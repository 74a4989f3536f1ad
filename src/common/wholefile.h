#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/filedescriptor.h"

// Files read whole without waiting on another process and within a size limit, and files replaced
// whole so that each is either the old file or the new one. Errors are reasons only (the system's
// text, or one of the texts below); the caller names the file. Nothing here throws.

inline constexpr const char* kNotOrdinaryReason = "it is not an ordinary file";
// A lease or a mandatory lock of another process stands in the way of reading.
inline constexpr const char* kLockedReason = "another program holds it locked";

// The most a whole-file read takes in: far beyond any file read whole here, far below what would
// exhaust the memory of a machine the launcher runs on.
inline constexpr std::uint64_t kWholeFileLimit = std::uint64_t{256} << 20;

// What opening a file for reading gave.
struct openedfile {
  filedescriptor file;   // valid when the file was opened
  bool missing = false;  // no such entry, or a symbolic link to none
  std::string error;     // why an existing entry could not be opened; empty when it was
  struct stat info {};   // the opened file's status
};

// Opens `path` for reading, neither blocking nor waiting: a lease or a mandatory lock gives
// kLockedReason at once. Only an ordinary file is opened (a device or FIFO is not even opened:
// its status is looked at first).
openedfile openforreading(const std::string& path);
// The same for the entry `name` of the open folder `folder`; a symbolic link there is not
// followed (it gives the system's reason).
openedfile openforreadingat(int folder, const std::string& name);

// Reads up to `length` bytes at `offset` of the open `fd`: the count read, short at the file's
// end or on a failure.
std::size_t readat(int fd, void* into, std::size_t length, off_t offset);

struct wholefileread {
  bool missing = false;  // no such entry, or a symbolic link to none: nothing to read
  // The file holds more than the limit: `size` says how much, nothing was read.
  bool toolarge = false;
  std::uint64_t size = 0;
  std::string bytes;
  std::string error;  // why an existing entry could not be read; empty when it was read
};

// "it is <size> bytes, more than <what> can be"
std::string toolargereason(std::uint64_t size, std::string_view what);

// Reads `path` in one pass (see openforreading). A file larger than `limit`, by its status or by
// what it holds when read (it grew meanwhile), is not read: it gives toolarge and the reason
// toolargereason(size, "a file read whole"), without a buffer of its size ever being made. Want
// of memory for the buffer is a reason too.
wholefileread readwholefile(const std::string& path, std::uint64_t limit = kWholeFileLimit);
// The same for the entry `name` of the open folder `folder`, not following a symbolic link.
wholefileread readwholefileat(int folder, const std::string& name,
                              std::uint64_t limit = kWholeFileLimit);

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
