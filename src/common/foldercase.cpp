#include "common/foldercase.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

bool casesensitivetype(unsigned long fstype, bool casefolded) {
  switch (fstype) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:  // answers the attribute from the layer that holds the folder
      return !casefolded;
    default:
      return false;
  }
}

bool casesensitivefolder(const std::string& folder) {
  const char* path = folder.empty() ? "." : folder.c_str();
  struct statfs info {};
  if (statfs(path, &info) != 0 ||
      !casesensitivetype(static_cast<unsigned long>(info.f_type), false)) {
    return false;
  }
  // The attribute needs the folder open. A folder that cannot be read cannot be searched either,
  // so there a stat is the only answer and is taken.
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return true;
  }
  // File systems without attributes refuse the request: they fold no case by attribute.
  int flags = 0;
  const bool casefolded = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
  close(fd);
  return !casefolded;
}
