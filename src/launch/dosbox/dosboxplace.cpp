/*
 * Turns the environment into an ordered list of candidate runs folders and opens those that pass
 * the ownership and permission checks. Both public openers walk the list from dosrunsplaces and
 * leave the checking of each place to openplace. One makes what is missing and stops at the first
 * place that passes, gathering the reasons of those before it; the other makes nothing and keeps
 * each place that passes.
 */
#include "launch/dosbox/dosboxplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/environment.h"
#include "common/paths.h"
#include "common/systemreason.h"
#include "common/trustedfolder.h"

namespace {

constexpr const char* kRunsName = "tovix-loader";
constexpr const char* kCacheName = ".cache";

// What is wrong with `place` as the runs folder, or empty text when `fd` now holds it open.
// `makeabove`: the missing folders above it may be made too; `make`: anything may be made.
std::string openplace(const std::string& place, bool makeabove, bool make, filedescriptor& fd) {
  const trustedfolderopen above = opentrustedfolder(folderpart(place), make && makeabove);
  if (!above.folder.valid()) {
    return "under '" + above.fault + "', which is " + above.reason;
  }
  const std::string name = filenamepart(place);
  // A name already there is no failure here: whatever holds it, folder or not, is judged by the
  // open and the checks below.
  if (make && mkdirat(above.folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::string("impossible to make: ") + systemreason(errno);
  }
  fd.reset(
      openat(above.folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // Saved first, since the fstatat below may overwrite errno. The link test comes before the
    // ENOTDIR one because opening a link with these flags can also fail with ENOTDIR.
    const int error = errno;
    struct stat info {};
    if (fstatat(above.folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
      return "a symbolic link";
    }
    return error == ENOTDIR ? "not a folder"
                            : std::string("impossible to open: ") + systemreason(error);
  }
  struct stat info {};
  std::string reason;
  // Examined through the descriptor, so the answer is about the folder actually held, even if its
  // name has since moved. Mode 0755 passes, 0775 is refused.
  if (fstat(fd.get(), &info) != 0) {
    reason = std::string("impossible to examine: ") + systemreason(errno);
  } else if (info.st_uid != geteuid()) {
    reason = "owned by another user";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    reason = "writable by others";
  }
  // Keeps the rule callers rely on: `fd` is open only when the reason is empty.
  if (!reason.empty()) {
    fd.reset();
  }
  return reason;
}

}  // namespace

std::vector<std::string> dosrunsplaces() {
  std::vector<std::string> places;
  const auto add = [&places](const std::string& base) {
    if (base.empty()) {
      return;
    }
    const std::string place = joinpath(absolutepath(base), kRunsName);
    // With XDG_CACHE_HOME=/home/a/.cache and home /home/a, both cache entries give one path, which
    // is listed once.
    if (std::find(places.begin(), places.end(), place) == places.end()) {
      places.push_back(place);
    }
  };
  if (const std::string runtime = environmentpath("XDG_RUNTIME_DIR");
      !runtime.empty() && isfolder(runtime)) {
    add(runtime);
  }
  add(environmentpath("XDG_CACHE_HOME"));
  if (const std::string home = homefolder(); !home.empty()) {
    add(joinpath(home, kCacheName));
  }
  return places;
}

dosrunsopen opendosruns() {
  dosrunsopen result;
  const std::vector<std::string> places = dosrunsplaces();
  const std::string runtime = environmentpath("XDG_RUNTIME_DIR");
  for (std::size_t i = 0; i < places.size(); ++i) {
    // The runtime folder is the system's to make; missing cache folders are ours to make.
    const bool cache = runtime.empty() || places[i] != joinpath(absolutepath(runtime), kRunsName);
    const std::string reason = openplace(places[i], cache, true, result.folder);
    if (reason.empty()) {
      result.path = places[i];
      // Drops what earlier places failed for, so a reason is left only when no place was opened.
      result.reason.clear();
      return result;
    }
    result.reason += (result.reason.empty() ? "'" : "; '") + places[i] + "' is " + reason;
  }
  if (places.empty()) {
    result.reason = "there is neither a runtime folder nor a home folder";
  }
  return result;
}

std::vector<dosrunsopen> existingdosruns() {
  std::vector<dosrunsopen> found;
  for (const std::string& place : dosrunsplaces()) {
    dosrunsopen runs;
    if (openplace(place, false, false, runs.folder).empty()) {
      runs.path = place;
      found.push_back(std::move(runs));
    }
  }
  return found;
}
