#include "common/filelookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "common/foldercase.h"
#include "common/paths.h"
#include "common/text.h"

namespace {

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

std::string entrypath(const std::string& folder, const char* name) {
  return folder.empty() ? std::string(name) : joinpath(folder, name);
}

bool hidden(const std::string& name) {
  return name.empty() || name.front() == '.';
}

// The lookup by reading the folder: the exact entry when there is one, else the first inexact
// match by byte order.
std::string searchfolder(const std::string& folder, const std::string& name, bool includefolders) {
  std::unique_ptr<DIR, dircloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) {
    return std::string();
  }
  std::string best;
  // readdir_r is deprecated: readdir is safe on a stream that only this call reads.
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    if (name == entry->d_name) {
      if (counts(entrypath(folder, entry->d_name), includefolders)) {
        return name;
      }
      continue;
    }
    if (foldedequal(name, entry->d_name) && (best.empty() || best.compare(entry->d_name) > 0) &&
        counts(entrypath(folder, entry->d_name), includefolders)) {
      best = entry->d_name;
    }
  }
  return best;
}

}  // namespace

std::string filelookup(const std::string& path, bool includefolders) {
  std::string name = filenamepart(path);
  if (hidden(name)) {
    return std::string();
  }
  const std::string folder = folderpart(path);
  if (casesensitivefolder(folder) && counts(path, includefolders)) {
    return name;
  }
  return searchfolder(folder, name, includefolders);
}

bool storedexactly(const std::string& path, bool includefolders) {
  const std::string name = filenamepart(path);
  if (hidden(name)) {
    return false;
  }
  const std::string folder = folderpart(path);
  if (casesensitivefolder(folder)) {
    return counts(path, includefolders);
  }
  return searchfolder(folder, name, includefolders) == name;
}
