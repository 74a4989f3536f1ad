#include "support/files.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/boundedread.h"
#include "common/paths.h"

namespace fixture {

bool writefile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

std::string readfile(const std::string& path) {
  return readwholefile(path).bytes;
}

std::string treelisting(const std::string& folder, const std::vector<std::string>& leaveout) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  std::error_code error;
  fs::recursive_directory_iterator entries(tofspath(folder), error);
  for (auto at = fs::begin(entries); !error && at != fs::end(entries); at.increment(error)) {
    const std::string path = fromfspath(at->path());
    bool left = false;
    for (const std::string& prefix : leaveout) {
      left = left || path == prefix || path.rfind(prefix + "/", 0) == 0;
    }
    if (left) {
      if (at->is_directory(error) && !at->is_symlink(error)) {
        at.disable_recursion_pending();
      }
      continue;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      continue;
    }
    std::string line = path.substr(folder.size()) + " " + std::to_string(info.st_mode) + " " +
                       std::to_string(info.st_uid) + " ";
    if (S_ISLNK(info.st_mode)) {
      line += fromfspath(fs::read_symlink(at->path(), error));
    } else if (S_ISREG(info.st_mode)) {
      line += readfile(path);
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string listing;
  for (const std::string& line : lines) {
    listing += line + "\n";
  }
  return listing;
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
  // Folders made read-only by a test must be opened up again before they can be emptied. The
  // iterator steps with an error code: a detached program of the test (a DOSBox run's helper)
  // may still be removing entries, and a throw from a destructor ends the test program.
  fs::recursive_directory_iterator entries(tofspath(path_), error);
  for (auto at = fs::begin(entries); !error && at != fs::end(entries); at.increment(error)) {
    if (at->is_directory(error) && !at->is_symlink(error)) {
      fs::permissions(at->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    error.clear();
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
