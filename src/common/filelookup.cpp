#include "common/filelookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "common/paths.h"
#include "common/text.h"

namespace {

bool isfoldedequal(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (upperchar(a[i]) != upperchar(b[i])) {
      return false;
    }
  }
  return i == a.size() && b[i] == '\0';
}

// Ordinary files always count; folders only when asked for. Links count as what they point at.
bool counts(const std::string& path, bool includefolders) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return false;
  }
  return S_ISREG(info.st_mode) || (includefolders && S_ISDIR(info.st_mode));
}

struct dircloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::string filelookup(const std::string& path, bool includefolders) {
  std::string name = filenamepart(path);
  if (name.empty() || name.front() == '.') {
    return std::string();
  }
  if (storedexactly(path, includefolders)) {
    return name;
  }
  const std::string folder = folderpart(path);
  std::unique_ptr<DIR, dircloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) {
    return std::string();
  }
  std::string best;
  // readdir_r is deprecated: readdir is safe on a stream that only this call reads.
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.' || !isfoldedequal(name, entry->d_name)) {
      continue;
    }
    if ((best.empty() || best.compare(entry->d_name) > 0) &&
        counts(joinpath(folder, entry->d_name), includefolders)) {
      best = entry->d_name;
    }
  }
  return best;
}

bool storedexactly(const std::string& path, bool includefolders) {
  const std::string name = filenamepart(path);
  return !name.empty() && name.front() != '.' && counts(path, includefolders);
}
