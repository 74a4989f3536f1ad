#include "support/files.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/paths.h"
#include "common/wholefile.h"

namespace fixture {

bool writefile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

std::string readfile(const std::string& path) {
  return readwholefile(path).bytes;
}

tempfolder::tempfolder() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) {
    base = "/tmp";  // TMPDIR names no folder
  }
  std::string pattern = (base / "tovtest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  // Traversable by the unprivileged user that permission checks run as, writable by the owner.
  namespace fs = std::filesystem;
  fs::permissions(pattern,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  error);
  path_ = pattern;
}

tempfolder::~tempfolder() {
  namespace fs = std::filesystem;
  std::error_code error;
  // Folders made read-only by a test must be opened up again before they can be emptied.
  for (const auto& entry : fs::recursive_directory_iterator(tofspath(path_), error)) {
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(tofspath(path_), error);
}

std::string tempfolder::file(const std::string& name) const {
  return joinpath(path_, name);
}

bool tempfolder::write(const std::string& name, const std::string& bytes) const {
  return writefile(file(name), bytes);
}

bool tempfolder::makefolder(const std::string& name) const {
  std::error_code error;
  std::filesystem::create_directories(tofspath(file(name)), error);
  return !error;
}

}  // namespace fixture
