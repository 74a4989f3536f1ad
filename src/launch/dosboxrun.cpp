#include "launch/dosboxrun.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "common/paths.h"
#include "common/text.h"
#include "common/wholefile.h"
#include "images/headersummary.h"
#include "launch/detachedstart.h"
#include "launch/dosbox.h"
#include "launch/dosboxplace.h"
#include "launch/pathsearch.h"

namespace {

constexpr std::string_view kRunPrefix = "dosbox-";
constexpr std::size_t kRunSuffixLength = 6;
constexpr std::string_view kRunAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr const char* kConfName = "tovix.conf";
constexpr int kNameTries = 64;

// DOSBox compares names by their ASCII letters upper-cased, byte for byte.
std::string asciiupper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

std::string randomsuffix() {
  unsigned char bytes[kRunSuffixLength] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's randomness the clock and the process still make names of their own;
    // a name taken is simply tried again.
    unsigned long long seed = static_cast<unsigned long long>(getpid()) * 2654435761ULL ^
                              static_cast<unsigned long long>(time(nullptr));
    for (unsigned char& byte : bytes) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      byte = static_cast<unsigned char>(seed >> 33);
    }
  }
  std::string suffix;
  for (const unsigned char byte : bytes) {
    suffix += kRunAlphabet[byte % kRunAlphabet.size()];
  }
  return suffix;
}

// True for the names of runs' folders as startdosbox makes them, and nothing else.
bool isrunname(std::string_view name) {
  if (name.size() != kRunPrefix.size() + kRunSuffixLength ||
      name.substr(0, kRunPrefix.size()) != kRunPrefix) {
    return false;
  }
  for (const char c : name.substr(kRunPrefix.size())) {
    if (kRunAlphabet.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The names in the open folder `fd` (read through a descriptor of its own), without "." and
// "..": all of them, or the first `limit` + 1 when there are more.
std::vector<std::string> foldernames(int fd, std::size_t limit = SIZE_MAX) {
  std::vector<std::string> names;
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* folder = own >= 0 ? fdopendir(own) : nullptr;
  if (folder == nullptr) {
    if (own >= 0) {
      close(own);
    }
    return names;
  }
  rewinddir(folder);
  // readdir_r is deprecated: readdir is safe on a stream that only this call reads.
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    names.emplace_back(name);
    if (names.size() > limit) {
      break;
    }
  }
  closedir(folder);
  return names;
}

// What DOSBox would find in `folder` for `name`: another entry of that name when both are
// upper-cased (empty text when none), and whether the folder is too big to mount.
struct folderlook {
  bool readable = false;
  bool big = false;
  std::string twin;
};

folderlook lookinfolder(const std::string& folder, const std::string& name, std::size_t limit) {
  folderlook look;
  const filedescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    return look;
  }
  look.readable = true;
  const std::vector<std::string> names = foldernames(fd.get(), limit);
  look.big = names.size() > limit;
  const std::string upper = asciiupper(name);
  for (const std::string& entry : names) {
    if (entry != name && asciiupper(entry) == upper) {
      look.twin = entry;
      break;
    }
  }
  return look;
}

// Puts the configuration in place as a file of our own making, in one step (see
// replacewholefileat): whatever stood there that is not an ordinary file holding exactly our text
// (a FIFO, a link, another text) is replaced, never followed, and read only when ordinary. A file
// that is already right stays: only this user can have put it in this folder, and writing it
// anew would cost every start a sync.
std::string writeconf(int runs, const std::string& path) {
  const std::string text = dosboxconfig();
  const wholefileread current = readwholefileat(runs, kConfName, text.size() + 1);
  if (current.error.empty() && !current.missing && current.bytes == text) {
    return std::string();
  }
  if (const std::optional<std::string> reason = replacewholefileat(runs, kConfName, text)) {
    return "cannot write '" + path + "': " + *reason;
  }
  return std::string();
}

// A run's own folder, made and locked in the runs folder; DOSBox and the watcher receive the
// lock's descriptor and hold it.
struct runfolder {
  std::string name;
  std::string path;
  filedescriptor lock;
  std::vector<std::string> links;  // what was linked in it, by name
};

// Makes the run's folder: a new name each try. A folder whose lock another holds, or that a
// cleaning removed before it was locked, is left and another name tried.
std::string makerun(int runs, const std::string& runspath, runfolder& run) {
  for (int i = 0; i < kNameTries; ++i) {
    const std::string name = std::string(kRunPrefix) + randomsuffix();
    if (mkdirat(runs, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) {
        continue;
      }
      return std::strerror(errno);
    }
    filedescriptor lock(
        openat(runs, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (lock.get() < 0) {
      continue;
    }
    struct stat opened {};
    struct stat named {};
    if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0 || fstat(lock.get(), &opened) != 0 ||
        fstatat(runs, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
      continue;
    }
    run.name = name;
    run.path = joinpath(runspath, name);
    run.lock = std::move(lock);
    return std::string();
  }
  return std::strerror(EEXIST);
}

std::string linkinrun(runfolder& run, const std::string& target, const std::string& name) {
  if (symlinkat(target.c_str(), run.lock.get(), name.c_str()) != 0) {
    return "cannot link '" + joinpath(run.path, name) + "': " + std::strerror(errno);
  }
  run.links.push_back(name);
  return std::string();
}

// Takes away what a run's making put in its folder, and the folder.
void removerun(int runs, const runfolder& run) {
  if (run.name.empty()) {
    return;
  }
  for (const std::string& link : run.links) {
    unlinkat(run.lock.get(), link.c_str(), 0);
  }
  unlinkat(runs, run.name.c_str(), AT_REMOVEDIR);
}

// Removes one ended run's folder, when it is one: see cleandosruns.
void cleanrun(int runs, const std::string& name) {
  const filedescriptor run(
      openat(runs, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (run.get() < 0 || fstat(run.get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != geteuid() || flock(run.get(), LOCK_EX | LOCK_NB) != 0) {
    return;
  }
  std::vector<std::string> links;
  bool files = false;
  for (const std::string& entry : foldernames(run.get())) {
    struct stat kind {};
    if (fstatat(run.get(), entry.c_str(), &kind, AT_SYMLINK_NOFOLLOW) != 0) {
      return;
    }
    if (S_ISLNK(kind.st_mode)) {
      links.push_back(entry);
    } else if (S_ISREG(kind.st_mode)) {
      files = true;
    } else {
      return;  // not what a run leaves
    }
  }
  if (files) {
    return;  // the emulator's files, and the links that tell where they belong, stay
  }
  for (const std::string& link : links) {
    unlinkat(run.get(), link.c_str(), 0);
  }
  unlinkat(runs, name.c_str(), AT_REMOVEDIR);
}

void cleanruns(int runs) {
  for (const std::string& name : foldernames(runs)) {
    if (isrunname(name)) {
      cleanrun(runs, name);
    }
  }
}

std::string unmountable(const std::string& program, const std::string& folder) {
  return "Cannot start '" + program + "': DOSBox cannot mount the folder '" + folder +
         "'. A folder that DOSBox mounts needs a path of at most " +
         std::to_string(kDosMountLimit) + " bytes, without double quotes or line breaks.";
}

std::string controlmessage(const std::string& program, const std::string& folder, char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
  return "Cannot start '" + program + "': DOSBox cannot mount the folder '" + folder +
         "': its path holds the control character " + hex +
         ", which DOSBox leaves out, so that it would mount another folder.";
}

// Why DOSBox cannot be given the emulator folder as C:, or empty text.
std::string emufoldermessage(const std::string& program, const std::string& cfolder) {
  if (!dosmountable(cfolder)) {
    return unmountable(program, cfolder);
  }
  if (const char c = doscontrolchar(cfolder); c != '\0') {
    return controlmessage(program, cfolder, c);
  }
  const std::string name = filenamepart(program);
  if (const folderlook look = lookinfolder(cfolder, name, SIZE_MAX); !look.twin.empty()) {
    return "Cannot start '" + program + "': its folder also holds '" + look.twin +
           "', which DOSBox cannot tell apart from '" + name + "'. Rename or remove one of them.";
  }
  return std::string();
}

// True when DOSBox, given the image's own folder as D:, finds exactly the image by its name
// upper-cased, and reads that folder quickly enough.
bool directimage(const std::string& image) {
  const std::string name = filenamepart(image);
  const std::string folder = folderpart(image);
  if (!isdosname(name) || !dosmountable(folder) || doscontrolchar(folder) != '\0') {
    return false;
  }
  const folderlook look = lookinfolder(folder, name, kDosFolderLimit);
  return look.readable && !look.big && look.twin.empty();
}

// D: for a game: the image's own folder when DOSBox finds the image there by name, else the
// aliases in a run's folder of its own.
std::string preparedrives(int runs, const std::string& runspath, const std::string& image,
                          dosdrives& drives, runfolder& run) {
  if (std::string failure = writeconf(runs, drives.conffile); !failure.empty() || image.empty()) {
    return failure;
  }
  const std::string absolute = absolutepath(image);
  if (directimage(absolute)) {
    drives.dfolder = folderpart(absolute);
    drives.imagename = uppercased(filenamepart(absolute));
    return std::string();
  }
  if (std::string failure = makerun(runs, runspath, run); !failure.empty()) {
    return failure;
  }
  const std::string name = filenamepart(absolute);
  drives.dfolder = run.path;
  drives.imagename = dosalias(name);
  std::string failure = linkinrun(run, absolute, drives.imagename);
  // The save name's link: the emulator's first save creates the image's save file through it.
  const std::string save = dossavename(drives.imagename);
  if (failure.empty() && save != drives.imagename) {
    failure = linkinrun(run, joinpath(folderpart(absolute), savename(name)), save);
  }
  return failure;
}

}  // namespace

void cleandosruns() {
  for (const dosrunsopen& runs : existingdosruns()) {
    cleanruns(runs.folder.get());
  }
}

launchresult startdosbox(const emurequest& request) {
  const std::string dosbox = findonpath("dosbox");
  if (dosbox.empty()) {
    return {false, "'" + request.program +
                       "' is a DOS program, and DOSBox, which runs DOS programs, was not found. "
                       "On Debian, install it with: sudo apt install dosbox"};
  }
  dosdrives drives{.cfolder = absolutepath(request.emudir)};
  if (std::string message = emufoldermessage(request.program, drives.cfolder); !message.empty()) {
    return {false, message};
  }
  const dosrunsopen runs = opendosruns();
  if (runs.folder.get() < 0) {
    return {false, "Cannot start '" + request.program +
                       "': no folder for its DOSBox runs is safe to use: " + runs.reason};
  }
  cleanruns(runs.folder.get());
  drives.conffile = joinpath(runs.path, kConfName);

  runfolder run;
  std::string failure = preparedrives(runs.folder.get(), runs.path, request.image, drives, run);
  if (!failure.empty()) {
    removerun(runs.folder.get(), run);
    return {false, "Cannot start '" + request.program + "': cannot prepare its DOSBox folder in '" +
                       runs.path + "': " + failure};
  }

  emucommand command = doscommand(request, dosbox, drives);
  if (!run.name.empty()) {
    // The run's links go once its DOSBox has ended, and its folder with them unless the emulator
    // wrote files of its own there.
    for (const std::string& link : run.links) {
      command.leftovers.push_back(joinpath(run.path, link));
    }
    command.leftovers.push_back(run.path);
    command.inherited.push_back(run.lock.get());
  }
  const startoutcome outcome = startdetached(command);
  if (outcome.failed != startstep::none) {
    removerun(runs.folder.get(), run);
    return {false, "Cannot start '" + request.program + "' in DOSBox ('" + dosbox +
                       "'): " + startreason(outcome, command)};
  }
  return {true, "", outcome.pid};
}
