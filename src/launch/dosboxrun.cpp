#include "launch/dosboxrun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/paths.h"
#include "common/text.h"
#include "images/headersummary.h"
#include "launch/detachedstart.h"
#include "launch/dosbox.h"
#include "launch/pathsearch.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunsName = "tovix-loader";
constexpr const char* kRunPrefix = "dosbox-";
constexpr const char* kGuardName = "lock";  // held while a run's folder is made or cleaned
constexpr const char* kConfName = "tovix.conf";

// A descriptor, closed (and so its lock let go) by its owner.
struct lockfile {
  int fd = -1;
  lockfile() = default;
  explicit lockfile(int descriptor) : fd(descriptor) {}
  ~lockfile() {
    if (fd >= 0) {
      close(fd);
    }
  }
  lockfile(const lockfile&) = delete;
  lockfile& operator=(const lockfile&) = delete;
};

// Takes the lock of the open `fd`, waiting for it when `wait`, else failing at once when it is
// held; closes `fd` on failure. The descriptor, or -1 with errno set.
int lockopened(int fd, bool wait) {
  if (fd < 0) {
    return -1;
  }
  int result = 0;
  while ((result = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The runs folder's guard, made when missing.
int lockguard(const std::string& runs) {
  return lockopened(open(joinpath(runs, kGuardName).c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600),
                    true);
}

// A run's folder, locked at once or not at all. DOSBox receives the lock as the start's
// inherited descriptor.
int lockrun(const std::string& path) {
  return lockopened(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), false);
}

// The existing absolute folder an XDG variable names, else empty text (relative ones are to be
// ignored).
std::string xdgfolder(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] == '/' && isfolder(value) ? std::string(value)
                                                                : std::string();
}

void removerun(const std::string& path) {
  std::error_code error;
  fs::remove_all(tofspath(path), error);  // removes links, never what they point to
}

// The file's content, empty when it cannot be read (the stream's buffer throws when a read fails).
std::string readall(const std::string& path) {
  std::ifstream in(tofspath(path), std::ios::binary);
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return std::string();
  }
}

// One configuration serves every run; it is replaced whole, so a DOSBox starting meanwhile reads
// the old one or the new one.
std::string writeconf(const std::string& path) {
  if (readall(path) == dosboxconfig()) {
    return std::string();
  }
  std::string part = path + ".XXXXXX";
  const int fd = mkstemp(part.data());
  if (fd < 0) {
    return "cannot write '" + path + "': " + std::strerror(errno);
  }
  const std::string text = dosboxconfig();
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = written ? 0 : errno;
  close(fd);
  if (!written || rename(part.c_str(), path.c_str()) != 0) {
    const int reason = written ? errno : error;
    unlink(part.c_str());
    return "cannot write '" + path + "': " + std::strerror(reason != 0 ? reason : EIO);
  }
  return std::string();
}

std::string makelink(const std::string& target, const std::string& link) {
  std::error_code error;
  fs::create_symlink(tofspath(target), tofspath(link), error);
  return error ? "cannot link '" + link + "': " + error.message() : std::string();
}

// The run's own folder for an image whose name DOS cannot hold: the alias and, beside it, the
// alias's save name pointing at the image's save file (which the emulator's first save creates
// through the link). Made and locked while the guard keeps cleaners out.
std::string makealiases(const std::string& runs, const std::string& image, std::string& run,
                        lockfile& lock, dosdrives& drives) {
  std::string pattern = joinpath(runs, std::string(kRunPrefix) + "XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    return std::strerror(errno);
  }
  run = pattern;
  lock.fd = lockrun(run);
  if (lock.fd < 0) {
    return std::strerror(errno);
  }
  const std::string name = filenamepart(image);
  drives.dfolder = run;
  drives.imagename = dosalias(name);
  std::string failure = makelink(image, joinpath(run, drives.imagename));
  const std::string save = dossavename(drives.imagename);
  if (failure.empty() && save != drives.imagename) {
    failure = makelink(joinpath(folderpart(image), savename(name)), joinpath(run, save));
  }
  return failure;
}

// The configuration, and D: for a game: the image's own folder when DOS can name the image there,
// else the aliases in a run's folder of its own (`run`, locked by `lock`).
std::string preparedrives(const std::string& runs, const std::string& image, dosdrives& drives,
                          std::string& run, lockfile& lock) {
  std::error_code error;
  fs::create_directories(tofspath(runs), error);
  if (error) {
    return error.message();
  }
  const lockfile guard(lockguard(runs));
  if (guard.fd < 0) {
    return std::strerror(errno);
  }
  if (std::string failure = writeconf(drives.conffile); !failure.empty() || image.empty()) {
    return failure;
  }
  const std::string absolute = absolutepath(image);
  if (isdosname(filenamepart(absolute)) && dosmountable(folderpart(absolute))) {
    drives.dfolder = folderpart(absolute);
    drives.imagename = uppercased(filenamepart(absolute));
    return std::string();
  }
  return makealiases(runs, absolute, run, lock, drives);
}

std::string unmountable(const std::string& program, const std::string& folder) {
  return "Cannot start '" + program + "': DOSBox cannot mount the folder '" + folder +
         "'. A folder that DOSBox mounts needs a path of at most " +
         std::to_string(kDosMountLimit) + " bytes, without double quotes or line breaks.";
}

}  // namespace

std::string dosrunsfolder() {
  std::string base = xdgfolder("XDG_RUNTIME_DIR");
  if (base.empty()) {
    base = xdgfolder("XDG_CACHE_HOME");
  }
  if (base.empty()) {
    const char* home = std::getenv("HOME");
    base =
        joinpath(home != nullptr && home[0] != '\0' ? home : fromfspath(fs::temp_directory_path()),
                 ".cache");
  }
  return joinpath(base, kRunsName);
}

void cleandosruns() {
  const std::string runs = dosrunsfolder();
  if (!isfolder(runs)) {
    return;
  }
  const lockfile guard(lockguard(runs));
  if (guard.fd < 0) {
    return;
  }
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(tofspath(runs), error)) {
    const std::string path = fromfspath(entry.path());
    if (filenamepart(path).rfind(kRunPrefix, 0) != 0 || entry.is_symlink(error) ||
        !entry.is_directory(error)) {
      continue;
    }
    // A running DOSBox holds its folder's lock; a folder this takes belongs to an ended run.
    const lockfile ended(lockrun(path));
    if (ended.fd >= 0) {
      removerun(path);
    }
  }
}

launchresult startdosbox(const emurequest& request) {
  const std::string dosbox = findonpath("dosbox");
  if (dosbox.empty()) {
    return {false, "'" + request.program +
                       "' is a DOS program, and DOSBox, which runs DOS programs, was not found. "
                       "On Debian, install it with: sudo apt install dosbox"};
  }
  const std::string runs = dosrunsfolder();
  dosdrives drives{.conffile = joinpath(runs, kConfName), .cfolder = absolutepath(request.emudir)};
  if (!dosmountable(drives.cfolder)) {
    return {false, unmountable(request.program, drives.cfolder)};
  }
  cleandosruns();

  std::string run;  // the run's own folder, when the image needs aliases
  lockfile lock;    // its lock, which DOSBox inherits and holds
  std::string failure = preparedrives(runs, request.image, drives, run, lock);
  if (!failure.empty()) {
    if (!run.empty()) {
      removerun(run);
    }
    return {false, "Cannot start '" + request.program + "': cannot prepare its DOSBox folder in '" +
                       runs + "': " + failure};
  }
  if (!run.empty() && !dosmountable(run)) {
    removerun(run);
    return {false, unmountable(request.program, run)};
  }

  emucommand command = doscommand(request, dosbox, drives);
  if (!run.empty()) {
    // The run's folder goes once its DOSBox has ended; anything the emulator wrote there beside
    // the links keeps it for the next cleaning.
    command.leftovers.push_back(joinpath(run, drives.imagename));
    const std::string save = dossavename(drives.imagename);
    if (save != drives.imagename) {
      command.leftovers.push_back(joinpath(run, save));
    }
    command.leftovers.push_back(run);
    command.inherited.push_back(lock.fd);
  }
  const startoutcome outcome = startdetached(command);
  if (outcome.failed != startstep::none) {
    if (!run.empty()) {
      removerun(run);
    }
    return {false, "Cannot start '" + request.program + "' in DOSBox ('" + dosbox +
                       "'): " + startreason(outcome, command)};
  }
  return {true, "", outcome.pid};
}
