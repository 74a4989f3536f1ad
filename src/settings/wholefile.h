#pragma once

#include <optional>
#include <string>
#include <string_view>

// A file read whole without waiting on another process, and a file replaced whole so that it is
// either the old file or the new one. Errors are reasons only (the system's text, or one of the
// texts below); the caller names the file.

inline constexpr const char* kNotOrdinaryReason = "it is not an ordinary file";
// A lease or a mandatory lock of another process stands in the way of reading.
inline constexpr const char* kLockedReason = "another program holds it locked";

struct wholefileread {
  bool missing = false;  // no such entry, or a symbolic link to none: nothing to read
  std::string bytes;
  std::string error;  // why an existing entry could not be read; empty when it was read
};

// Reads `path` in one pass. Only an ordinary file is read, and neither the opening nor the reading
// waits: a lease or a mandatory lock gives kLockedReason at once.
wholefileread readwholefile(const std::string& path);

// Replaces `path` with `bytes` through a temporary file beside it: every write is checked, the
// file synced and closed, then renamed over the old one. A symbolic link is followed to the file
// it names. An existing file that the process may not write is refused; one that it may keeps its
// mode, and its owner and group where the process may set them; a new file gets the umask's mode.
// On failure (no space, no inodes, a quota, the file size limit, a failed sync or rename) the
// temporary file is removed, the old file stays byte for byte as it was, and the reason comes
// back. SIGXFSZ is ignored while the file is written, so the size limit fails the write instead
// of ending the process.
std::optional<std::string> replacewholefile(const std::string& path, std::string_view bytes);
