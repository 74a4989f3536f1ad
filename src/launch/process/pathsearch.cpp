/*
 * Tries a program name in each folder of a colon-separated search path and stops at the first
 * candidate that passes `isprogram`.
 */
#include "launch/process/pathsearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/paths.h"

namespace {

std::string searchpath() {
  if (const char* path = std::getenv("PATH")) {
    return path;
  }
  // This first call only measures, terminating zero included; a size of 0 leaves the path empty.
  std::string fallback(confstr(_CS_PATH, nullptr, 0), '\0');
  if (!fallback.empty()) {
    confstr(_CS_PATH, fallback.data(), fallback.size());
    fallback.pop_back();  // the terminating zero
  }
  return fallback;
}

bool isprogram(const std::string& path) {
  // Folders can carry execute permission too, hence the S_ISREG test.
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string findonpath(const std::string& name) {
  const std::string path = searchpath();
  std::size_t start = 0;
  // The `<=` admits an empty last entry: for "/bin:" `start` reaches 5, the size, and "." is
  // tried.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string folder = path.substr(start, end - start);
    std::string candidate = joinpath(folder.empty() ? "." : folder, name);
    if (isprogram(candidate)) {
      return candidate;
    }
    start = end + 1;
  }
  return std::string();
}
