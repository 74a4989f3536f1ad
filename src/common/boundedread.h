#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/filedescriptor.h"

// Files opened and read without waiting on another process, whole within a size limit. Errors are
// reasons only (the system's text, or one of the texts below); the caller names the file. Nothing
// here throws.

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
