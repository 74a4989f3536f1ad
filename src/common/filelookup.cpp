/*
 * Finds how a folder spells the last name of a path when case is ignored. Hidden names are turned
 * away first. In a folder known to be case-sensitive a stat of the path can settle the matter;
 * otherwise searchfolder reads the entries and compares them.
 */
#include "common/filelookup.h"

#include <sys/stat.h>

#include <string_view>

#include "common/foldercase.h"
#include "common/folderlisting.h"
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

std::string entrypath(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : joinpath(folder, std::string(name));
}

bool hidden(const std::string& name) {
  return name.empty() || name.front() == '.';
}

// The lookup by reading the folder: the exact entry when there is one, else the first inexact
// match by byte order.
std::string searchfolder(const std::string& folder, const std::string& name, bool includefolders) {
  std::string best;
  bool exact = false;
  listfolder(folder.empty() ? "." : folder, [&](std::string_view entry) {
    if (entry.front() == '.') {
      return true;
    }
    if (name == entry) {
      // An exact entry that does not count, such as a folder when only files are wanted, does not
      // end the search: an inexact match may still be found.
      exact = counts(entrypath(folder, entry), includefolders);
      return !exact;
    }
    // The stat inside counts comes last, so only a name that would become the new best costs one.
    // For "readme", "README" wins over "Readme" in whatever order they are listed.
    if (foldedequal(name, entry) && (best.empty() || best.compare(entry) > 0) &&
        counts(entrypath(folder, entry), includefolders)) {
      best = entry;
    }
    return true;
  });
  return exact ? name : best;
}

}  // namespace

std::string filelookup(const std::string& path, bool includefolders) {
  std::string name = filenamepart(path);
  if (hidden(name)) {
    return std::string();
  }
  const std::string folder = folderpart(path);
  // A failed stat here rules out only the exact spelling, so the folder is still searched for
  // another case.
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
