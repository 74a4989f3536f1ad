#include "launch/dosboxrun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
constexpr const char* kLockName = "lock";  // in the runs folder and in each run's folder
constexpr const char* kConfName = "tovix.conf";
constexpr const char* kDriveName = "d";

// A lock descriptor, closed (and so its lock let go) by its owner.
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

// Opens `path` and takes its lock: waiting for it when `wait`, else failing at once when it is
// held. `create` makes the file when missing; `inherit` leaves the descriptor open across exec,
// for DOSBox to hold the lock. -1 on failure, errno set.
int takelock(const std::string& path, bool wait, bool create, bool inherit) {
  const int flags =
      O_RDWR | O_NOFOLLOW | O_NOCTTY | (create ? O_CREAT : 0) | (inherit ? 0 : O_CLOEXEC);
  const int fd = open(path.c_str(), flags, 0600);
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

std::string absolutepath(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(tofspath(path), error);
  return error ? path : fromfspath(absolute);
}

// The existing absolute folder an XDG variable names, else empty text (relative ones are to be
// ignored).
std::string xdgfolder(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] == '/' && isfolder(value) ? std::string(value)
                                                                : std::string();
}

// A run's folder, made and locked while the runs folder's lock keeps cleaners out.
struct runfolder {
  std::string path;
  lockfile lock;  // open across exec: DOSBox takes it over
  std::string error;
};

void makerun(const std::string& runs, runfolder& run) {
  std::error_code error;
  fs::create_directories(tofspath(runs), error);
  if (error) {
    run.error = error.message();
    return;
  }
  const lockfile guard(takelock(joinpath(runs, kLockName), true, true, false));
  if (guard.fd < 0) {
    run.error = std::strerror(errno);
    return;
  }
  std::string pattern = joinpath(runs, std::string(kRunPrefix) + "XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    run.error = std::strerror(errno);
    return;
  }
  run.path = pattern;
  run.lock.fd = takelock(joinpath(run.path, kLockName), false, true, true);
  if (run.lock.fd < 0) {
    run.error = std::strerror(errno);
  }
}

void removerun(const std::string& path) {
  std::error_code error;
  fs::remove_all(tofspath(path), error);  // removes links, never what they point to
}

std::string writeconf(const std::string& path) {
  std::ofstream conf(tofspath(path), std::ios::binary | std::ios::trunc);
  conf << dosboxconfig();
  conf.close();
  return conf ? std::string() : "cannot write '" + path + "'";
}

std::string makelink(const std::string& target, const std::string& link) {
  std::error_code error;
  fs::create_symlink(tofspath(target), tofspath(link), error);
  return error ? "cannot link '" + link + "': " + error.message() : std::string();
}

// D: for the image: its own folder when DOS can name it there, else the run's alias folder with
// the alias and, beside it, the alias's save name pointing at the image's save file (which the
// emulator's first save creates through the link).
std::string preparedrive(const std::string& image, const std::string& run, dosdrives& drives) {
  const std::string folder = folderpart(image);
  const std::string name = filenamepart(image);
  if (isdosname(name) && dosmountable(folder)) {
    drives.dfolder = folder;
    drives.imagename = uppercased(name);
    return std::string();
  }
  drives.dfolder = joinpath(run, kDriveName);
  drives.imagename = dosalias(name);
  std::error_code error;
  fs::create_directory(tofspath(drives.dfolder), error);
  if (error) {
    return "cannot make '" + drives.dfolder + "': " + error.message();
  }
  std::string failure = makelink(image, joinpath(drives.dfolder, drives.imagename));
  const std::string save = dossavename(drives.imagename);
  if (failure.empty() && save != drives.imagename) {
    failure = makelink(joinpath(folder, savename(name)), joinpath(drives.dfolder, save));
  }
  return failure;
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
  const lockfile guard(takelock(joinpath(runs, kLockName), true, true, false));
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
    // Held by a running DOSBox, the lock is refused; a folder without one never got started.
    const lockfile held(takelock(joinpath(path, kLockName), false, false, false));
    if (held.fd >= 0 || errno != EWOULDBLOCK) {
      removerun(path);
    }
  }
}

launchresult startdosbox(const emurequest& request) {
  const std::string dosbox = findonpath("dosbox");
  if (dosbox.empty()) {
    return {false, "Cannot start '" + request.program +
                       "': it is a DOS program, and DOSBox, which runs DOS programs, was not found "
                       "on PATH. On Debian, install it with \"sudo apt install dosbox\"."};
  }
  dosdrives drives{.cfolder = absolutepath(request.emudir)};
  if (!dosmountable(drives.cfolder)) {
    return {false, unmountable(request.program, drives.cfolder)};
  }
  cleandosruns();

  const std::string runs = dosrunsfolder();
  runfolder run;
  makerun(runs, run);
  std::string failure = run.error;
  if (failure.empty()) {
    drives.conffile = joinpath(run.path, kConfName);
    failure = writeconf(drives.conffile);
  }
  if (failure.empty() && !request.image.empty()) {
    failure = preparedrive(absolutepath(request.image), run.path, drives);
    if (failure.empty() && !dosmountable(drives.dfolder)) {
      removerun(run.path);
      return {false, unmountable(request.program, drives.dfolder)};
    }
  }
  if (!failure.empty()) {
    if (!run.path.empty()) {
      removerun(run.path);
    }
    return {false, "Cannot start '" + request.program + "': cannot prepare its DOSBox folder in '" +
                       runs + "': " + failure};
  }

  failure = startdetached(doscommand(request, dosbox, drives));
  if (!failure.empty()) {
    removerun(run.path);
    return {false,
            "Cannot start '" + request.program + "' in DOSBox ('" + dosbox + "'): " + failure};
  }
  return {true, ""};
}
