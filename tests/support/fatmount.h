#pragma once

#include <string>

#include "support/files.h"

namespace fixture {

// A small FAT file system image, made with mkfs.vfat and mounted on a temporary folder, whose
// names match without regard to case as on a USB stick. The kernel mounts it through a loop
// device when the process may and the kernel has vfat; otherwise fusefat mounts it. Unmounted
// and removed by the destructor.
class fatmount {
 public:
  fatmount();
  ~fatmount();
  fatmount(const fatmount&) = delete;
  fatmount& operator=(const fatmount&) = delete;

  // False when no way of mounting worked; `why` then says what failed.
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // The mounted folder.
  const std::string& path() const { return path_; }

 private:
  tempfolder folder_;
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace fixture
