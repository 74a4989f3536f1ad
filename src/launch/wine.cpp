/*
 * Prepares the start of a Windows program through Wine: it picks the Wine executable, reads the
 * prefix's drives, turns the image path into its drive-letter form and words the messages for
 * starts that cannot work. The list from readwinedrives goes into winecommand, which passes the
 * image through windowspath. Drive folders are kept as real paths and compared as text, so the
 * image's folder must have been resolved with realfolderpath first. The message functions answer
 * with empty text when they have no objection. Environment, links and locale are read afresh at
 * each call.
 */
#include "launch/wine.h"

#include <dirent.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/paths.h"
#include "common/text.h"
#include "launch/pathsearch.h"
#include "launch/programkind.h"

namespace {

// This is also the name glibc gives the character set of its C locale, so both ways into plain
// ASCII yield the same text.
constexpr const char* kAsciiCharset = "ANSI_X3.4-1968";

// Unset and set to nothing both give empty text, so callers need only one test.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The real path of `path`, or empty text when it cannot be resolved.
std::string realpathof(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : std::string();
}

// True when `folder` is `path` or one of the folders above it.
bool holds(const std::string& folder, const std::string& path) {
  // The root already ends in the separator, so the boundary test below would look for a second
  // slash and refuse "/home".
  if (folder == "/") {
    return !path.empty() && path[0] == '/';
  }
  // The match must end at a slash or at the path's end: "/mnt/a" holds "/mnt/a/x" but not
  // "/mnt/ab".
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// Why `path` cannot be run as a program: empty when it can.
std::string whynotrunnable(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return std::strerror(errno);
  }
  // Folders are told apart first, as the test below would report them as a permission problem.
  if (S_ISDIR(info.st_mode)) {
    return std::strerror(EISDIR);
  }
  if (!S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0) {
    return std::strerror(EACCES);
  }
  return std::string();
}

// Hyphens, underscores and case are dropped, so "UTF-8", "utf8" and "UTF_8" all compare as "UTF8".
bool isutf8charset(const std::string& charset) {
  std::string folded;
  for (const char c : charset) {
    if (c != '-' && c != '_') {
      folded += asciiupper(c);
    }
  }
  return folded == "UTF8";
}

// True when every byte of `text` converts to a character in `charset`.
bool convertsfrom(const std::string& text, const std::string& charset) {
  // iconv_open takes the target first. A character set it does not know counts as one that cannot
  // carry the text.
  const iconv_t converter = iconv_open("WCHAR_T", charset.c_str());
  // iconv_open's failure value is (iconv_t)-1 by its definition.
  if (converter == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    return false;
  }
  std::string input = text;
  char* in = input.data();
  std::size_t inleft = input.size();
  bool whole = true;
  // The output is thrown away; only success matters. iconv moves `in` and `inleft` past what it
  // has read, so E2BIG, a full buffer, just means another round: 300 ASCII letters take one of 256
  // and one of 44. Any other error, a bad or cut-off sequence, ends the loop.
  while (inleft > 0 && whole) {
    std::array<wchar_t, 256> buffer{};
    char* out = reinterpret_cast<char*>(buffer.data());
    std::size_t outleft = sizeof buffer;
    if (iconv(converter, &in, &inleft, &out, &outleft) == static_cast<std::size_t>(-1) &&
        errno != E2BIG) {
      whole = false;
    }
  }
  iconv_close(converter);
  return whole;
}

// Device names that Windows reserves in every folder, with or without an extension.
bool isdevicename(std::string_view name) {
  // Cutting at the first dot makes "nul.tar.gz" into "nul"; without a dot the whole name is kept.
  const std::string_view base = name.substr(0, name.find('.'));
  std::string upper = asciiuppercased(base);
  // "con .txt" leaves "CON " here, which must still match CON.
  while (!upper.empty() && upper.back() == ' ') {
    upper.pop_back();
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
    return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// True when every part of `path` can be a Windows name as Wine opens it.
bool windowsnames(const std::string& path) {
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string_view part(path.data() + start, end - start);
    const bool last = end == path.size();
    // Leading or doubled slashes give empty parts, for which back() would be undefined. "." and
    // ".." are steps rather than names, and would otherwise fail the trailing dot rule.
    if (!part.empty() && part != "." && part != "..") {
      for (const char c : part) {
        // Without the cast, bytes from 0x80 up, as in UTF-8 letters, would be negative where char
        // is signed and pass for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\*?\"<>|", c) != nullptr) {
          return false;
        }
      }
      // A trailing dot is refused in every part, a trailing blank or device name only in the last:
      // "/a /x.md" passes, "/a./x.md" does not.
      if (part.back() == '.' || (last && (part.back() == ' ' || isdevicename(part)))) {
        return false;
      }
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string wineprefix() {
  std::string prefix = environment("WINEPREFIX");
  if (!prefix.empty()) {
    return prefix;
  }
  std::string home = environment("HOME");
  if (home.empty()) {
    passwd entry{};
    passwd* user = nullptr;
    std::vector<char> buffer(16384);
    // A user without an entry gives 0 with `user` left null, so both are tested. pw_dir points
    // into `buffer`, so its text is copied before the buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &user) == 0 && user) {
      home = user->pw_dir;
    }
  }
  return joinpath(home, ".wine");
}

std::vector<winedrive> readwinedrives(const std::string& prefix) {
  const std::string devices = joinpath(prefix, "dosdevices");
  DIR* folder = opendir(devices.c_str());
  // Any failure to open the folder, not only its absence, gives this one-drive map.
  if (folder == nullptr) {
    return {{'z', "/"}};
  }
  std::vector<winedrive> drives;
  // readdir_r is deprecated: readdir is safe on a stream that only this call reads.
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    // Only a letter and a colon make a drive; this passes over ".", "..", ports such as "com1" and
    // Wine's raw device links such as "d::".
    if (name.size() != 2 || name[1] != ':' || !isasciiletter(name[0])) {
      continue;
    }
    const std::string real = realpathof(joinpath(devices, std::string(name)));
    if (!real.empty()) {
      drives.push_back({asciilower(name[0]), real});
    }
  }
  closedir(folder);
  // readdir gives no fixed order, and windowspath relies on letter order to settle ties.
  std::sort(drives.begin(), drives.end(),
            [](const winedrive& a, const winedrive& b) { return a.letter < b.letter; });
  return drives;
}

std::string windowspath(const std::string& path, const std::vector<winedrive>& drives) {
  const winedrive* best = nullptr;
  for (const winedrive& drive : drives) {
    // Only a strictly longer folder replaces the best so far, so the earlier letter keeps a tie.
    // With C: at "/w/drive_c" and Z: at "/", "/w/drive_c/g/a.md" is held by both and becomes
    // "C:\g\a.md".
    if (holds(drive.folder, path) &&
        (best == nullptr || drive.folder.size() > best->folder.size())) {
      best = &drive;
    }
  }
  if (best == nullptr) {
    return path;
  }
  std::string windows;
  windows += asciiupper(best->letter);
  windows += ":\\";
  // Skips the folder and the slash after it: for "/mnt/roms" that is 9 + 1, leaving "a.md" of
  // "/mnt/roms/a.md". The root is itself that slash.
  const std::size_t skip = best->folder == "/" ? 1 : best->folder.size() + 1;
  // When the path is the drive's own folder, `skip` can lie past its end, where substr would
  // throw; the result is then the bare "D:\".
  if (skip < path.size()) {
    std::string rest = path.substr(skip);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    windows += rest;
  }
  return windows;
}

std::string realfolderpath(const std::string& path) {
  // Only the folder part is resolved, so an image that is itself a link keeps the link's name.
  const std::string real = realpathof(folderpart(path));
  return real.empty() ? path : joinpath(real == "/" ? std::string() : real, filenamepart(path));
}

emucommand winecommand(const emurequest& request, const std::string& wine,
                       const std::vector<winedrive>& drives) {
  emucommand command{wine, {request.program}, request.emudir, {}};
  // Without an image no argument is added, rather than an empty one that the program would
  // receive.
  if (!request.image.empty()) {
    command.arguments.push_back(windowspath(request.image, drives));
  }
  command.arguments.insert(command.arguments.end(), request.switches.begin(),
                           request.switches.end());
  return command;
}

winefound findwine(const std::string& emulator) {
  const std::string named = environment("WINE");
  if (!named.empty()) {
    const std::string program = named.find('/') == std::string::npos ? findonpath(named) : named;
    // `program` can be empty here only when the PATH search found nothing. A WINE that cannot be
    // run is reported and never replaced by the wine command.
    const std::string reason =
        program.empty() ? std::string(std::strerror(ENOENT)) : whynotrunnable(program);
    if (!reason.empty()) {
      return {"", "The WINE environment variable names '" + named +
                      "' as the Wine to start the Windows program '" + emulator +
                      "' with, but it cannot be run: " + reason +
                      ". Correct WINE, or unset it to use the wine command."};
    }
    return {program, ""};
  }
  const std::string program = findonpath("wine");
  if (program.empty()) {
    return {"", "'" + emulator +
                    "' is a Windows program, and Wine, which starts Windows programs, was not "
                    "found. On Debian, install it with: sudo apt install wine wine64"};
  }
  return {program, ""};
}

std::optional<bool> winehas32bit(const std::string& wine) {
  const std::string real = realpathof(wine);
  if (filenamepart(real) != "wine-stable") {
    return std::nullopt;
  }
  // For "/usr/bin/wine-stable" the two steps up lead to "/usr", and so to "/usr/lib/wine".
  const std::string loaders = joinpath(folderpart(folderpart(real)), "lib/wine");
  // The 32-bit loader is looked for first, because wine64 may lie beside it; only wine64 alone
  // proves the 32-bit side missing. With neither, the answer stays unknown.
  if (whynotrunnable(joinpath(loaders, "wine")).empty()) {
    return true;
  }
  if (whynotrunnable(joinpath(loaders, "wine64")).empty()) {
    return false;
  }
  return std::nullopt;
}

std::string wine32message(const std::string& wine, std::uint16_t machine,
                          const std::string& emulator) {
  // An unknown answer counts as able to run the program, so only a proven lack stops the start.
  // Other machines return before the disk is looked at.
  if (machine != kMachineI386 || winehas32bit(wine).value_or(true)) {
    return std::string();
  }
  return "'" + emulator +
         "' is a 32-bit Windows program, and the Wine installed runs only 64-bit ones. On "
         "Debian, add Wine's 32-bit side (the wine32 package, for the i386 architecture) with: "
         "sudo dpkg --add-architecture i386 && sudo apt update && sudo apt install wine32:i386";
}

std::string winecharset() {
  // The empty name takes the locale from the environment without changing the one the launcher
  // itself runs in.
  const locale_t locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    return kAsciiCharset;
  }
  // The returned text belongs to `locale`, so it is copied before freelocale.
  std::string charset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return charset;
}

std::string winenamemessage(const std::string& image, const std::string& emulator,
                            const std::function<std::string()>& charsetof) {
  const std::string start = "Cannot start '" + emulator + "' on '" + image + "': ";
  if (!isasciionly(image)) {
    const std::string charset = charsetof();
    if (isutf8charset(charset)) {
      if (!isutf8(image)) {
        return start +
               "the name is not valid UTF-8 text, so the Windows program would be handed "
               "another name. Rename the file or its folder.";
      }
    } else if (!convertsfrom(image, charset)) {
      return start + "the name has letters that this system's character set (" + charset +
             ") cannot hand to a Windows program. Start the launcher in a UTF-8 locale (for "
             "example with LANG=C.UTF-8).";
    }
  }
  // Reached by ASCII names too, which skip the character set tests above but can still break the
  // Windows rules.
  if (!windowsnames(image)) {
    return start +
           "Windows programs cannot open a file by this name. Windows names cannot hold "
           "control characters or any of \\ * ? \" < > |, cannot end in a dot, and a file name "
           "cannot end in a blank or be a device name such as CON or NUL. Rename the file or "
           "its folder.";
  }
  return std::string();
}

std::string winefoldermessage(const std::string& emudir, const std::string& emulator) {
  const std::string real = realpathof(emudir);
  // A folder that cannot be resolved gets no message here, as there is no real name to judge.
  if (real.empty() || windowsnames(real)) {
    return std::string();
  }
  return "Cannot start '" + emulator +
         "' through Wine: Windows programs cannot run in a folder by the name of '" + real +
         "'. Windows names cannot hold control characters or any of \\ * ? \" < > |, and the "
         "folder's own name cannot end in a dot or a blank. Rename the emulator's folder.";
}
