#pragma once

#include <string>

#include "support/files.h"

namespace fixture {

// A tmpfs of its own, mounted on a new temporary folder with the given options ("size=64k",
// "nr_inodes=16"), for tests of file systems that fill up or hold huge sparse files; unmounted and
// removed by the destructor. Mounting needs root: `whynot` says why there is none otherwise.
class smallfilesystem {
 public:
  explicit smallfilesystem(const std::string& options);
  ~smallfilesystem();
  smallfilesystem(const smallfilesystem&) = delete;
  smallfilesystem& operator=(const smallfilesystem&) = delete;

  bool mounted() const { return whynot_.empty(); }
  const std::string& whynot() const { return whynot_; }
  const std::string& path() const { return folder_.path(); }
  std::string file(const std::string& name) const { return folder_.file(name); }

 private:
  tempfolder folder_;
  std::string whynot_;
};

// Fills the file system holding `folder` with a file there named `name`, until no block is free,
// then frees `leavefree` bytes again (a multiple of the page size on a tmpfs). False on failure.
bool fillblocks(const std::string& folder, const std::string& name, long leavefree);

// Fills the file system holding `folder` with empty files there until no inode is free.
bool fillinodes(const std::string& folder);

}  // namespace fixture
