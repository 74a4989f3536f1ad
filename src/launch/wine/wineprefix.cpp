/*
 * Finds the prefix a Wine start will use, checks that Wine can work with it, and turns Unix paths
 * into Windows ones through its drives. Nothing is cached: the environment and the disk are looked
 * at again on each call, so two calls can differ if either changes between them. The checks return
 * an empty text for "go on" and otherwise the words to show. The list from readwinedrives feeds
 * ondrive and windowspath, which pick the drive by the same rule, so a path that ondrive accepts
 * is one that windowspath can convert.
 */
#include "launch/wine/wineprefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/boundedread.h"
#include "common/environment.h"
#include "common/folderlisting.h"
#include "common/paths.h"
#include "common/systemreason.h"
#include "common/text.h"
#include "launch/programkind.h"

namespace {

// True when `folder` is `path` or one of the folders above it.
bool holds(const std::string& folder, const std::string& path) {
  // The root already ends in the separator: the general test below would look for a second "/" at
  // index 1 and turn "/home" down.
  if (folder == "/") {
    return !path.empty() && path[0] == '/';
  }
  // The name must end where the folder ends, so "/home/an" does not hold "/home/ann". The size
  // test comes first and keeps the index inside the path.
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// The drive that holds `path`: the longest folder, the first letter of equals.
const winedrive* driveholding(const std::string& path, const std::vector<winedrive>& drives) {
  const winedrive* best = nullptr;
  for (const winedrive& drive : drives) {
    // Strictly longer, so of equal folders the earlier element stays. That is the first letter
    // only while the list is sorted, as readwinedrives leaves it.
    if (holds(drive.folder, path) &&
        (best == nullptr || drive.folder.size() > best->folder.size())) {
      best = &drive;
    }
  }
  return best;
}

// Wine's own drive names: "a:" to "z:", lower case only.
bool isdrivename(std::string_view name) {
  return name.size() == 2 && isasciilower(name[0]) && name[1] == ':';
}

std::string prefixproblem(const std::string& prefix, const std::string& why) {
  // An empty WINEPREFIX counts as unset, as in wineprefix, so the advice fits the place the path
  // came from.
  const std::string remedy = environmentvalue("WINEPREFIX").empty()
                                 ? " Move it away, and Wine makes a new one there."
                                 : " Correct WINEPREFIX, or unset it to use ~/.wine.";
  return "Wine cannot use its prefix '" + prefix + "': " + why +
         ". Wine's prefix is an absolute path to a folder of this user, which Wine makes if it is "
         "missing." +
         remedy;
}

}  // namespace

std::string wineprefix() {
  std::string prefix = environmentvalue("WINEPREFIX");
  if (!prefix.empty()) {
    return prefix;
  }
  // HOME as Wine itself reads it, relative or not: the prefix must be the one Wine uses, and
  // wineprefixmessage tells a relative one.
  std::string home = environmentvalue("HOME");
  if (home.empty()) {
    home = passwordhome();
  }
  return joinpath(home, ".wine");
}

std::string wineprefixmessage(const std::string& prefix) {
  if (prefix.empty() || prefix[0] != '/') {
    return prefixproblem(prefix, "it is not an absolute path");
  }
  struct stat info {};
  if (stat(prefix.c_str(), &info) != 0) {
    // Kept at once, because the lstat below overwrites errno.
    const int error = errno;
    struct stat link {};
    // stat also reports ENOENT for a link that leads nowhere. Only when lstat finds no entry
    // either is the prefix merely missing and fine; a dangling link is refused.
    if (error == ENOENT && lstat(prefix.c_str(), &link) != 0 && errno == ENOENT) {
      return std::string();
    }
    return prefixproblem(prefix, systemreason(error));
  }
  if (!S_ISDIR(info.st_mode)) {
    return prefixproblem(prefix, "it is not a folder");
  }
  if (info.st_uid != getuid()) {
    return prefixproblem(prefix, "it belongs to another user");
  }
  return std::string();
}

std::string wineprefixarch(const std::string& prefix) {
  // The header lines come first, before the first key: a few hundred bytes.
  constexpr std::size_t kHead = 4096;
  const openedfile registry = openforreading(joinpath(prefix, "system.reg"));
  if (!registry.file.valid()) {
    return std::string();
  }
  std::string head(kHead, '\0');
  // Cut to the bytes read, so that the zero filling of a short file is not searched as text.
  head.resize(readat(registry.file.get(), head.data(), head.size(), 0));
  constexpr std::string_view kArch = "#arch=";
  std::size_t at = 0;
  // A line that starts with "[" is the first key and ends the header; an "#arch=" after it is not
  // looked at.
  while (at < head.size() && head[at] != '[') {
    std::size_t end = head.find('\n', at);
    if (end == std::string::npos) {
      end = head.size();
    }
    std::string_view line(head.data() + at, end - at);
    if (line.starts_with(kArch)) {
      line.remove_prefix(kArch.size());
      // With CRLF line ends the CR is still on the line, and "win32\r" would fail the exact
      // comparison in wineprefixarchmessage.
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.remove_suffix(1);
      }
      return std::string(line);
    }
    at = end + 1;
  }
  return std::string();
}

std::string wineprefixarchmessage(const std::string& prefix, std::uint16_t machine,
                                  const std::string& emulator) {
  // A prefix without a stated architecture gives empty text and passes, so one that Wine has yet
  // to make is not refused.
  if (machine != kMachineAmd64 || wineprefixarch(prefix) != "win32") {
    return std::string();
  }
  return "'" + emulator + "' is a 64-bit Windows program, and Wine's prefix '" + prefix +
         "' is a 32-bit one (its system.reg says #arch=win32), where 64-bit programs cannot run. "
         "Use a 64-bit prefix: point WINEPREFIX at one, or move '" +
         prefix + "' away and Wine makes a 64-bit one in its place.";
}

bool wineprefixmissing(const std::string& prefix) {
  // Wine sets a prefix up until its registry is written: an empty folder is made on first use.
  struct stat info {};
  // Only ENOENT counts as missing; another failure, such as a denied search, gives false.
  return stat(joinpath(prefix, "system.reg").c_str(), &info) != 0 && errno == ENOENT;
}

std::string wineprefixnotice(const std::string& prefix) {
  return "Wine prepares '" + prefix +
         "' on its first start, which takes a few seconds to a minute, and the emulator's window "
         "follows.";
}

std::vector<winedrive> readwinedrives(const std::string& prefix) {
  const std::string devices = joinpath(prefix, "dosdevices");
  std::vector<winedrive> drives;
  const bool listed = listfolder(devices, [&](std::string_view name) {
    if (isdrivename(name)) {
      // Resolved because windowspath compares plain text with real paths: "c:" linked to
      // "../drive_c" has to become "/home/ann/.wine/drive_c" to match.
      const std::string real = realpathof(joinpath(devices, std::string(name)));
      if (!real.empty() && isfolder(real)) {
        drives.push_back({name[0], real});
      }
    }
    return true;
  });
  // The default is for a folder that cannot be listed. One that lists but has no usable drive
  // gives an empty list, and then ondrive is false for every path.
  if (!listed) {
    return {{'z', "/"}};
  }
  std::sort(drives.begin(), drives.end(),
            [](const winedrive& a, const winedrive& b) { return a.letter < b.letter; });
  return drives;
}

std::string windowspath(const std::string& path, const std::vector<winedrive>& drives) {
  const winedrive* best = driveholding(path, drives);
  if (best == nullptr) {
    return path;
  }
  std::string windows;
  windows += asciiupper(best->letter);
  windows += ":\\";
  // Skips the folder and its separator: "/home/ann" gives 10, which leaves "Sonic.md" of
  // "/home/ann/Sonic.md". For the drive's own folder the skip passes the end of the path, and the
  // result is the bare root, such as "D:\".
  const std::size_t skip = best->folder == "/" ? 1 : best->folder.size() + 1;
  if (skip < path.size()) {
    std::string rest = path.substr(skip);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    windows += rest;
  }
  return windows;
}

bool ondrive(const std::string& path, const std::vector<winedrive>& drives) {
  return driveholding(path, drives) != nullptr;
}

std::string winedrivemessage(const std::string& prefix, const std::string& path) {
  return "Wine's prefix '" + prefix + "' has no drive that holds '" + path +
         "'. Add one in winecfg (Drives), or link it: ln -s / " + joinpath(prefix, "dosdevices/z:");
}
