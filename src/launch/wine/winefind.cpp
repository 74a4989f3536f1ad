/*
 * Finds the Wine to start and tells whether it is known to lack a 32-bit side. The path from
 * findwine is meant for wine32message, which consults winehas32bit before a 32-bit program is
 * started. Failures come back as text to show, and an answer that cannot be known does not block
 * the start.
 */
#include "launch/wine/winefind.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/paths.h"
#include "common/systemreason.h"
#include "launch/process/pathsearch.h"
#include "launch/programkind.h"

namespace {

// Why `path` cannot be run as a program: empty when it can.
std::string whynotrunnable(const std::string& path) {
  // stat follows links, so a link is judged by the program it leads to.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return systemreason(errno);
  }
  if (S_ISDIR(info.st_mode)) {
    return systemreason(EISDIR);
  }
  if (!S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0) {
    return systemreason(EACCES);
  }
  return std::string();
}

}  // namespace

winefound findwine(const std::string& emulator) {
  const char* value = std::getenv("WINE");
  const std::string named = value ? std::string(value) : std::string();
  if (!named.empty()) {
    const std::string program = named.find('/') == std::string::npos ? findonpath(named) : named;
    const std::string reason =
        program.empty() ? std::string(systemreason(ENOENT)) : whynotrunnable(program);
    // A WINE that cannot be run ends the search here, so the user's choice is not silently swapped
    // for another Wine.
    if (!reason.empty()) {
      return {"", "The WINE environment variable names '" + named +
                      "' as the Wine to start the Windows program '" + emulator +
                      "' with, but it cannot be run: " + reason +
                      ". Correct WINE, or unset it to use the wine command."};
    }
    // A WINE such as "./bin/wine" is relative to the launcher's current folder, while the command
    // runs in the emulator's, so the path is made absolute.
    return {absolutepath(program), ""};
  }
  const std::string program = findonpath("wine");
  if (program.empty()) {
    return {"", "'" + emulator +
                    "' is a Windows program, and Wine, which starts Windows programs, was not "
                    "found. On Debian, install it with: sudo apt install wine wine64"};
  }
  return {absolutepath(program), ""};
}

std::optional<bool> winehas32bit(const std::string& wine) {
  // The wrapper is recognised by the name at the end of the links, so "wine" itself may be a link
  // to it.
  const std::string real = realpathof(wine);
  if (filenamepart(real) != "wine-stable") {
    return std::nullopt;
  }
  const std::string loaders = joinpath(folderpart(folderpart(real)), "lib/wine");
  if (whynotrunnable(joinpath(loaders, "wine")).empty()) {
    return true;
  }
  // Reached only when the 32-bit loader cannot be run; a working wine64 then shows that Wine is
  // there without it.
  if (whynotrunnable(joinpath(loaders, "wine64")).empty()) {
    return false;
  }
  return std::nullopt;
}

std::string wine32message(const std::string& wine, std::uint16_t machine,
                          const std::string& emulator) {
  // 16-bit Windows programs carry kMachineI386 as well, so they are held to the same need.
  if (machine != kMachineI386 || winehas32bit(wine).value_or(true)) {
    return std::string();
  }
  return "'" + emulator +
         "' is a 32-bit Windows program, and the Wine installed runs only 64-bit ones. On "
         "Debian, add Wine's 32-bit side (the wine32 package, for the i386 architecture) with: "
         "sudo dpkg --add-architecture i386 && sudo apt update && sudo apt install wine32:i386";
}
