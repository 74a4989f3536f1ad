#pragma once

#include <string>
#include <vector>

// Files and folders for tests: whole files written and read back, and temporary folders.
namespace fixture {

// Writes `bytes` as the whole file `path`; false when that fails.
bool writefile(const std::string& path, const std::string& bytes);

// The whole content of the ordinary file `path` (see readwholefile); empty when it cannot be read.
std::string readfile(const std::string& path);

// Every entry under `folder` (never following a link), one line each with its relative path, kind,
// mode, owner and its content or link target, in name order: two readings are equal when nothing
// under the folder changed. Entries whose path starts with one of `leaveout` (absolute paths)
// are left out, with all below them.
std::string treelisting(const std::string& folder, const std::vector<std::string>& leaveout = {});

// A new empty folder (mode 0755) in the system's temporary folder, removed with all it holds by
// the destructor, even where a test took away its permissions.
class tempfolder {
 public:
  tempfolder();
  ~tempfolder();
  tempfolder(const tempfolder&) = delete;
  tempfolder& operator=(const tempfolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string file(const std::string& name) const;
  // Writes `bytes` as the whole file `name` inside the folder; false when that fails.
  bool write(const std::string& name, const std::string& bytes) const;
  // Makes the folder `name` inside the folder, with any folders above it that are missing; false
  // when that fails.
  bool makefolder(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace fixture
