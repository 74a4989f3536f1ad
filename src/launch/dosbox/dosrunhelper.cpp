/*
 * Finds the helper from the path of the running executable, not from the working folder or PATH,
 * and takes the first candidate that is an executable regular file.
 */
#include "launch/dosbox/dosrunhelper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "common/paths.h"

#ifndef TOV_HELPER_FROM_PROGRAM
#define TOV_HELPER_FROM_PROGRAM "../libexec/tovix-loader"
#endif

namespace {

std::string programfolder() {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path silently, so a result that fills the buffer counts as failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
    return std::string();
  }
  path.resize(static_cast<std::size_t>(length));
  return folderpart(path);
}

}  // namespace

std::vector<std::string> dosrunhelperplaces() {
  const std::string folder = programfolder();
  if (folder.empty()) {
    return {};
  }
  const std::string installed =
      joinpath(joinpath(folder, TOV_HELPER_FROM_PROGRAM), kDosRunHelperName);
  return {joinpath(folder, kDosRunHelperName), fromfspath(tofspath(installed).lexically_normal())};
}

std::string finddosrunhelper() {
  for (const std::string& place : dosrunhelperplaces()) {
    struct stat info {};
    // The file type is tested too, because access with X_OK also succeeds on a folder that can be
    // searched.
    if (stat(place.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(place.c_str(), X_OK) == 0) {
      return place;
    }
  }
  return std::string();
}
