/*
 * Mounts a tmpfs over a temporary folder and uses up the blocks or inodes of a file system by
 * writing until the kernel refuses.
 */
#include "support/smallfilesystem.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/paths.h"
#include "support/needsroot.h"

namespace fixture {

smallfilesystem::smallfilesystem(const std::string& options) {
  if (geteuid() != 0) {
    whynot_ = std::string("mounting a tmpfs ") + kNeedsRoot;
  } else if (mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                   options.c_str()) != 0) {
    whynot_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
}

smallfilesystem::~smallfilesystem() {
  // The folder member is destroyed after this body, so it is removed once the mount is off it.
  // MNT_DETACH works even while files there are open.
  if (mounted()) {
    umount2(folder_.path().c_str(), MNT_DETACH);
  }
}

bool fillblocks(const std::string& folder, const std::string& name, long leavefree) {
  const std::string path = joinpath(folder, name);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  const std::string block(4096, 'f');
  off_t size = 0;
  for (ssize_t wrote; (wrote = write(fd, block.data(), block.size())) > 0;) {
    size += wrote;
  }
  // Read before ftruncate and close can change errno; any other error means the disk was not
  // filled.
  const bool full = errno == ENOSPC;
  // With 65536 bytes written and `leavefree` 4096, the file shrinks to 61440.
  const bool freed = ftruncate(fd, size > leavefree ? size - leavefree : 0) == 0;
  close(fd);
  return full && freed;
}

bool fillinodes(const std::string& folder) {
  for (int i = 0;; ++i) {
    const std::string path = joinpath(folder, "inode" + std::to_string(i));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // O_EXCL makes a leftover "inode0" fail with EEXIST, so a second call in the same folder
      // gives false.
      return errno == ENOSPC;
    }
    close(fd);
  }
}

}  // namespace fixture
