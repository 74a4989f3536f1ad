#include "launch/dosboxrun.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/filelock.h"
#include "common/paths.h"
#include "common/systemreason.h"
#include "common/text.h"
#include "common/wholefile.h"
#include "images/headersummary.h"
#include "launch/detachedstart.h"
#include "launch/dosbox.h"
#include "launch/dosboxhome.h"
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
// upper-cased (empty text when none), and whether the folder is too big to mount; the folder
// looked at, open, to be handed to DOSBox as it was seen.
struct folderlook {
  bool readable = false;
  bool big = false;
  std::string twin;
  filedescriptor folder;
};

folderlook lookinfolder(const std::string& folder, const std::string& name, std::size_t limit) {
  folderlook look;
  look.folder.reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!look.folder.valid()) {
    return look;
  }
  look.readable = true;
  const std::vector<std::string> names = foldernames(look.folder.get(), limit);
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

// A run's own folder, made in the runs folder under its lock; DOSBox and the watcher receive
// both descriptors and hold the lock.
struct runfolder {
  std::string name;
  std::string path;
  filedescriptor folder;
  filedescriptor lock;
  std::vector<std::string> links;  // what was linked in it, by name
};

// Makes the run's lock file and then its folder: a new name each try. A lock file that a
// cleaning took (and removed) before it was locked, or a name whose folder is there already, is
// left and another name tried.
std::string makerun(int runs, const std::string& runspath, runfolder& run) {
  for (int i = 0; i < kNameTries; ++i) {
    const std::string name = std::string(kRunPrefix) + randomsuffix();
    const std::string lockname = dosrunlock(name);
    filedescriptor lock(openat(runs, lockname.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                               0600));
    if (!lock.valid()) {
      if (errno == EEXIST) {
        continue;
      }
      return systemreason(errno);
    }
    if (!lockatonce(lock.get())) {
      if (errno == EWOULDBLOCK) {
        continue;  // a cleaning holds it, and removes it
      }
      const int error = errno;  // the file system grants no locks
      unlinkat(runs, lockname.c_str(), 0);
      return systemreason(error);
    }
    if (!stillnamed(runs, lockname, lock.get())) {
      continue;
    }
    if (mkdirat(runs, name.c_str(), 0700) != 0) {
      const int error = errno;
      unlinkat(runs, lockname.c_str(), 0);
      if (error == EEXIST) {
        continue;
      }
      return systemreason(error);
    }
    filedescriptor folder(
        openat(runs, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
      const int error = errno;
      unlinkat(runs, name.c_str(), AT_REMOVEDIR);
      unlinkat(runs, lockname.c_str(), 0);
      return systemreason(error);
    }
    run.name = name;
    run.path = joinpath(runspath, name);
    run.folder = std::move(folder);
    run.lock = std::move(lock);
    return std::string();
  }
  return systemreason(EEXIST);
}

std::string linkinrun(runfolder& run, const std::string& target, const std::string& name) {
  if (symlinkat(target.c_str(), run.folder.get(), name.c_str()) != 0) {
    return "cannot link '" + joinpath(run.path, name) + "': " + systemreason(errno);
  }
  run.links.push_back(name);
  return std::string();
}

// Takes away what a run's making put in its folder, the folder, its record and its lock file.
void removerun(int runs, const runfolder& run) {
  if (run.name.empty()) {
    return;
  }
  for (const std::string& link : run.links) {
    unlinkat(run.folder.get(), link.c_str(), 0);
  }
  if (unlinkat(runs, run.name.c_str(), AT_REMOVEDIR) == 0) {
    unlinkat(runs, dosrunrecord(run.name).c_str(), 0);
    unlinkat(runs, dosrunlock(run.name).c_str(), 0);
  }
}

// The image a run's record names, or empty text.
std::string recordedimage(int runs, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = readlinkat(runs, dosrunrecord(name).c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size() || target[0] != '/') {
    return std::string();
  }
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// The lock of the run `name`, taken at once: its lock file, one of ours that is still its name.
// Not valid when another holds it or it is not such a file.
filedescriptor lockrun(int runs, const std::string& name) {
  const std::string lockname = dosrunlock(name);
  filedescriptor lock(
      openat(runs, lockname.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!lock.valid() || fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != geteuid() || !lockatonce(lock.get()) ||
      !stillnamed(runs, lockname, lock.get())) {
    return filedescriptor();
  }
  return lock;
}

bool missingentry(int folder, const std::string& name) {
  struct stat info {};
  return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// Brings one ended run home and removes it, when it is one: see cleandosruns.
void cleanrun(int runs, const std::string& runspath, const std::string& name) {
  // A run's lock file comes before its folder and goes after it: a folder without one was made
  // by a launcher that locked the folder itself, which is where such a run's DOSBox holds it.
  const bool ownlock = !missingentry(runs, dosrunlock(name));
  const filedescriptor lock = ownlock ? lockrun(runs, name) : filedescriptor();
  const filedescriptor run(
      openat(runs, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if ((ownlock && !lock.valid()) || run.get() < 0 || fstat(run.get(), &info) != 0 ||
      !S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (!ownlock && !lockatonce(run.get()))) {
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
  // A run whose watcher was killed: its files come home as the watcher would have brought them.
  const std::string image = recordedimage(runs, name);
  if (!image.empty()) {
    const auto home = std::make_unique<dosrunhome>();
    if (makedosrunhome(run.get(), runspath, name, image, dosalias(filenamepart(image)), *home)) {
      bringdosrunhome(*home);
    }
    return;
  }
  if (files) {
    return;  // without a record, nothing tells where the emulator's files belong: they stay
  }
  for (const std::string& link : links) {
    unlinkat(run.get(), link.c_str(), 0);
  }
  if (unlinkat(runs, name.c_str(), AT_REMOVEDIR) == 0) {
    unlinkat(runs, dosrunlock(name).c_str(), 0);
  }
}

// The run a record or lock file beside a run's folder is of, or empty text.
std::string runofbeside(const std::string& name) {
  for (const std::string& beside : {dosrunrecord(""), dosrunlock("")}) {
    if (name.size() > beside.size() && name.ends_with(beside)) {
      std::string run = name.substr(0, name.size() - beside.size());
      return isrunname(run) ? run : std::string();
    }
  }
  return std::string();
}

void cleanruns(int runs, const std::string& runspath) {
  const std::vector<std::string> names = foldernames(runs);
  for (const std::string& name : names) {
    if (isrunname(name)) {
      cleanrun(runs, runspath, name);
    }
  }
  // What is left beside a run that has gone (its watcher ended between the two, or was killed
  // in between) goes too: its record, and its lock file once free, which a run's making holds
  // from before its folder is there.
  for (const std::string& name : names) {
    const std::string run = runofbeside(name);
    if (run.empty() || !missingentry(runs, run)) {
      continue;
    }
    struct stat info {};
    if (name == dosrunrecord(run)) {
      if (fstatat(runs, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        unlinkat(runs, name.c_str(), 0);
      }
    } else if (const filedescriptor lock = lockrun(runs, run);
               lock.valid() && missingentry(runs, run)) {
      unlinkat(runs, name.c_str(), 0);
    }
  }
}

// What the notes of files kept under other names say, once: the message a start adds.
std::string keptmessage(int runs) {
  const wholefileread notes = readwholefileat(runs, kDosKeptNotes, 1U << 16);
  if (notes.missing || !notes.error.empty()) {
    return std::string();
  }
  unlinkat(runs, kDosKeptNotes, 0);
  std::string paths;
  std::size_t at = 0;
  for (std::size_t end; (end = notes.bytes.find('\n', at)) != std::string::npos; at = end + 1) {
    paths += (paths.empty() ? "'" : ", '") + notes.bytes.substr(at, end - at) + "'";
  }
  if (paths.empty()) {
    return std::string();
  }
  return "The emulator wrote files in DOSBox whose names were already taken beside their "
         "images; they are kept beside them as " +
         paths + ".";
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

// The image's own folder, open, when DOSBox given it as D: finds exactly the image by its name
// upper-cased and reads that folder quickly enough; else not valid.
filedescriptor directimage(const std::string& image) {
  const std::string name = filenamepart(image);
  const std::string folder = folderpart(image);
  if (!isdosname(name) || !dosmountable(folder) || doscontrolchar(folder) != '\0') {
    return filedescriptor();
  }
  folderlook look = lookinfolder(folder, name, kDosFolderLimit);
  return look.readable && !look.big && look.twin.empty() ? std::move(look.folder)
                                                         : filedescriptor();
}

// True when the system shows the open folder `fd` as dosfdpath names it, as DOSBox will look
// for it (a chroot may lack /proc).
bool fdpathsshown(int fd) {
  struct stat held {};
  struct stat shown {};
  return fstat(fd, &held) == 0 && stat(dosfdpath(fd).c_str(), &shown) == 0 &&
         held.st_dev == shown.st_dev && held.st_ino == shown.st_ino;
}

// DOSBox reads the runs folder and D: through descriptors it inherits (dosfdpath), so that a
// rename of their paths after the checks cannot give it other folders.
void handfolders(int runs, int direct, emucommand& command) {
  command.inherited.push_back(runs);
  if (direct >= 0) {
    command.inherited.push_back(direct);
  }
}

// D: for a game: the image's own folder (then held open in `direct`) when DOSBox finds the
// image there by name, else the aliases in a run's folder of its own. Either is given to DOSBox
// by descriptor, as is the configuration in the runs folder.
std::string preparedrives(int runs, const std::string& runspath, const std::string& image,
                          dosdrives& drives, runfolder& run, filedescriptor& direct) {
  drives.conffile = dosfdpath(runs, kConfName);
  if (std::string failure = writeconf(runs, joinpath(runspath, kConfName));
      !failure.empty() || image.empty()) {
    return failure;
  }
  const std::string absolute = absolutepath(image);
  if (direct = directimage(absolute); direct.valid()) {
    drives.dfolder = dosfdpath(direct.get());
    drives.imagename = uppercased(filenamepart(absolute));
    return std::string();
  }
  if (std::string failure = makerun(runs, runspath, run); !failure.empty()) {
    return failure;
  }
  // The record tells a cleaning where the run's files belong, should its watcher be killed.
  if (symlinkat(absolute.c_str(), runs, dosrunrecord(run.name).c_str()) != 0) {
    return "cannot link '" + joinpath(runspath, dosrunrecord(run.name)) +
           "': " + systemreason(errno);
  }
  const std::string name = filenamepart(absolute);
  const std::string folder = folderpart(absolute);
  drives.dfolder = dosfdpath(run.folder.get());
  drives.imagename = dosalias(name);
  std::string failure = linkinrun(run, absolute, drives.imagename);
  // The save name's link: the emulator's first save creates the image's save file through it.
  const std::string save = dossavename(drives.imagename);
  if (failure.empty() && save != drives.imagename) {
    failure = linkinrun(run, joinpath(folder, savename(name)), save);
  }
  // The image's family (its save states) under the alias's name, for the emulator to find.
  const filedescriptor games(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (failure.empty() && games.valid()) {
    for (const dosfamilymember& member :
         dosfamily(foldernames(games.get()), name, drives.imagename)) {
      if (std::find(run.links.begin(), run.links.end(), member.alias) == run.links.end()) {
        failure = linkinrun(run, joinpath(folder, member.name), member.alias);
      }
      if (!failure.empty()) {
        break;
      }
    }
  }
  return failure;
}

}  // namespace

void cleandosruns() {
  for (const dosrunsopen& runs : existingdosruns()) {
    cleanruns(runs.folder.get(), runs.path);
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
  if (!fdpathsshown(runs.folder.get())) {
    return {false, "Cannot start '" + request.program +
                       "': DOSBox is handed its folders as '/proc/self/fd/<number>', which this "
                       "system does not show: /proc is not mounted."};
  }
  cleanruns(runs.folder.get(), runs.path);
  const std::string kept = keptmessage(runs.folder.get());

  runfolder run;
  filedescriptor direct;
  std::string failure =
      preparedrives(runs.folder.get(), runs.path, request.image, drives, run, direct);
  if (!failure.empty()) {
    removerun(runs.folder.get(), run);
    return {false, "Cannot start '" + request.program + "': cannot prepare its DOSBox folder in '" +
                       runs.path + "': " + failure};
  }

  emucommand command = doscommand(request, dosbox, drives);
  handfolders(runs.folder.get(), direct.get(), command);
  // Once DOSBox has ended, the watcher brings the emulator's files home and removes the run.
  const auto home = std::make_unique<dosrunhome>();
  if (!run.name.empty()) {
    if (!makedosrunhome(run.folder.get(), runs.path, run.name, absolutepath(request.image),
                        drives.imagename, *home)) {
      removerun(runs.folder.get(), run);
      return {false, "Cannot start '" + request.program +
                         "': cannot prepare its DOSBox folder in '" + runs.path +
                         "': " + systemreason(ENAMETOOLONG)};
    }
    command.afterend = bringdosrunhomeafterend;
    command.afterendcontext = home.get();
    command.inherited.push_back(run.lock.get());
    command.inherited.push_back(run.folder.get());
  }
  const startoutcome outcome = startdetached(command);
  if (outcome.failed != startstep::none) {
    removerun(runs.folder.get(), run);
    return {false, "Cannot start '" + request.program + "' in DOSBox ('" + dosbox +
                       "'): " + startreason(outcome, command)};
  }
  return {true, "", outcome.pid, kept, outcome.child, request.program};
}
