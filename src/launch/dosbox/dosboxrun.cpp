#include "launch/dosbox/dosboxrun.h"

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

#include "common/boundedread.h"
#include "common/filelock.h"
#include "common/paths.h"
#include "common/systemreason.h"
#include "common/text.h"
#include "common/wholefile.h"
#include "images/savename.h"
#include "launch/dosbox/dosbox.h"
#include "launch/dosbox/dosboxclean.h"
#include "launch/dosbox/dosboxhome.h"
#include "launch/dosbox/dosboxplace.h"
#include "launch/dosbox/dosnames.h"
#include "launch/dosbox/dosrunhelper.h"
#include "launch/dosbox/dosrunscleaning.h"
#include "launch/process/detachedstart.h"
#include "launch/process/pathsearch.h"

namespace {

constexpr const char* kConfName = "tovix.conf";
constexpr int kNameTries = 64;

std::string randomsuffix() {
  unsigned char bytes[kDosRunSuffixLength] = {};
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
    suffix += kDosRunAlphabet[byte % kDosRunAlphabet.size()];
  }
  return suffix;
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
  const std::vector<std::string> names = dosfoldernames(look.folder.get(), limit);
  look.big = names.size() > limit;
  const std::string upper = asciiuppercased(name);
  for (const std::string& entry : names) {
    if (entry != name && asciiuppercased(entry) == upper) {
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

// A run's own folder, made in the runs folder under its lock; the run's helper and DOSBox
// receive its descriptors and hold the lock.
struct runfolder {
  std::string name;
  std::string path;
  filedescriptor folder;
  filedescriptor lock;
  filedescriptor home;             // the image's folder
  std::vector<std::string> links;  // what was linked in it, by name
};

// Makes the run's lock file and then its folder: a new name each try. A lock file that a
// cleaning took (and removed) before it was locked, or a name whose folder is there already, is
// left and another name tried.
std::string makerun(int runs, const std::string& runspath, runfolder& run) {
  for (int i = 0; i < kNameTries; ++i) {
    const std::string name = std::string(kDosRunPrefix) + randomsuffix();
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
  // The record tells a cleaning where the run's files belong, should its helper be killed.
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
  // The image's folder, opened now: the run's files come home into this folder, wherever its
  // path leads by then. Its identity in the lock file lets a cleaning check the folder it finds.
  run.home.reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!run.home.valid()) {
    run.home.reset(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!run.home.valid()) {
    return "cannot open '" + folder + "': " + systemreason(errno);
  }
  const std::string identity = dosfolderidentity(run.home.get()) + "\n";
  if (failure.empty() && pwrite(run.lock.get(), identity.data(), identity.size(), 0) !=
                             static_cast<ssize_t>(identity.size())) {
    failure =
        "cannot write '" + joinpath(runspath, dosrunlock(run.name)) + "': " + systemreason(errno);
  }
  // The image's family (its save states) under the alias's name, for the emulator to find; of
  // names that give one alias (left by an earlier launcher), the newest.
  std::vector<dosfamilymember> family =
      dosfamily(dosfoldernames(run.home.get()), name, drives.imagename);
  const auto modified = [&run](const std::string& member) {
    struct stat info {};
    return fstatat(run.home.get(), member.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? info.st_mtim
                                                                                    : timespec{};
  };
  std::stable_sort(family.begin(), family.end(), [&modified](const auto& a, const auto& b) {
    const timespec x = modified(a.name);
    const timespec y = modified(b.name);
    return x.tv_sec != y.tv_sec ? x.tv_sec > y.tv_sec : x.tv_nsec > y.tv_nsec;
  });
  for (const dosfamilymember& member : family) {
    if (!failure.empty()) {
      break;
    }
    if (std::find(run.links.begin(), run.links.end(), member.alias) == run.links.end()) {
      failure = linkinrun(run, joinpath(folder, member.name), member.alias);
    }
  }
  return failure;
}

// The run's helper started on `command` (DOSBox's): the helper's process once it runs. It starts
// DOSBox itself; the start does not wait for that, which would cost it a second program's start.
// Should DOSBox fail to start, the helper says so on its standard error and in the runs folder's
// notes, and ends with status 127.
launchresult starthelper(const std::string& program, const emucommand& command,
                         const dosrunsopen& runs, const runfolder& run) {
  const std::string helper = finddosrunhelper();
  if (helper.empty()) {
    const std::vector<std::string> places = dosrunhelperplaces();
    return {false, "Cannot start '" + program + "' in DOSBox: the launcher's helper program '" +
                       (places.empty() ? std::string(kDosRunHelperName) : places.back()) +
                       "' is missing. Reinstall the launcher."};
  }
  emucommand started{
      .program = helper,
      .arguments = {"run", std::to_string(runs.folder.get()), runs.path, run.name,
                    std::to_string(run.folder.get()), std::to_string(run.home.get()),
                    std::to_string(run.lock.get()), "--", command.program},
      .folder = command.folder,
      .inherited = {runs.folder.get(), run.folder.get(), run.home.get(), run.lock.get()},
  };
  started.arguments.insert(started.arguments.end(), command.arguments.begin(),
                           command.arguments.end());
  started.inherited.insert(started.inherited.end(), command.inherited.begin(),
                           command.inherited.end());
  const startoutcome outcome = startdetached(started);
  if (outcome.failed != startstep::none) {
    return {false, "Cannot start '" + program + "' in DOSBox ('" + helper +
                       "'): " + startreason(outcome, started)};
  }
  return {true, "", outcome.pid, "", outcome.child, program};
}

}  // namespace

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
  if (cleandosrunsfolder(runs.folder.get(), runs.path, cleaning::cheap)) {
    startdosrunscleaning({&runs});
  }
  const std::string notice = dosrunswaitingin(runs.folder.get(), runs.path);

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
  if (run.name.empty()) {
    // Nothing to bring home: the helper, when there, only reads DOSBox's output for its fatal
    // error; else DOSBox itself is started.
    if (const std::string helper = finddosrunhelper(); !helper.empty()) {
      command.arguments.insert(command.arguments.begin(),
                               {"pass", std::to_string(runs.folder.get()), "--", command.program});
      command.program = helper;
    }
    const startoutcome outcome = startdetached(command);
    if (outcome.failed != startstep::none) {
      return {false, "Cannot start '" + request.program + "' in DOSBox ('" + dosbox +
                         "'): " + startreason(outcome, command)};
    }
    return {true, "", outcome.pid, notice, outcome.child, request.program};
  }
  launchresult result = starthelper(request.program, command, runs, run);
  if (!result.started) {
    removerun(runs.folder.get(), run);
  }
  result.notice = notice;
  return result;
}
