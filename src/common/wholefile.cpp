#include "common/wholefile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "common/boundedread.h"
#include "common/fileattributes.h"
#include "common/filelock.h"
#include "common/folderlisting.h"
#include "common/inplacewrite.h"
#include "common/paths.h"
#include "common/savenames.h"
#include "common/systemreason.h"
#include "common/writeall.h"

namespace {

constexpr int kMaxLinkDepth = 40;
constexpr int kTemporaryNameTries = 100;
// The file a chain of symbolic links ends at, named even when it does not exist; `path` itself
// when it is no link, or when the chain is too long to follow (the write then fails on it).
std::string linktarget(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return current;
    }
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
      return current;
    }
    target.resize(static_cast<std::size_t>(length));
    const std::string folder = folderpart(current);
    current = target.starts_with('/') || folder.empty() ? target
              : folder == "/"                           ? "/" + target
                                                        : joinpath(folder, target);
  }
  return path;
}

// Ignores SIGXFSZ while it lives, so that a write beyond the file size limit fails with EFBIG
// instead of ending the process; the previous action comes back after.
class sigxfszignored {
 public:
  sigxfszignored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    saved_ = sigaction(SIGXFSZ, &ignore, &previous_) == 0;
  }
  ~sigxfszignored() {
    if (saved_) {
      sigaction(SIGXFSZ, &previous_, nullptr);
    }
  }
  sigxfszignored(const sigxfszignored&) = delete;
  sigxfszignored& operator=(const sigxfszignored&) = delete;

 private:
  struct sigaction previous_ {};
  bool saved_ = false;
};

// Makes the rename durable; the file is already replaced, so a failure here changes nothing.
void syncfolder(int folder) {
  const filedescriptor dir(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) {
    fsync(dir.get());
  }
}

// Cleans up after savers of `target` that died in `folder`: removes their named temporaries and,
// where `temporaries` is false, only puts back what their journals hold (recoverjournal). A
// living saver holds its temporary's or journal's lock from before it has a name until it is
// gone, so one whose lock is free belongs to no one; only this user's files named as a save's
// own (savenames.h) are looked at.
void cleanupdeadsaves(int folder, const std::string& target, bool temporaries) {
  std::vector<std::string> dead;
  std::vector<std::string> journals;
  const bool listed = listfolderat(folder, [&](std::string_view name) {
    const std::optional<savefile> kind = savefilekind(name, target);
    if (kind == savefile::journal) {
      journals.emplace_back(name);
    } else if (kind == savefile::temporary && temporaries) {
      dead.emplace_back(name);
    }
    return true;
  });
  if (!listed) {
    return;
  }
  for (const std::string& journal : journals) {
    recoverjournal(folder, target, journal);
  }
  for (const std::string& name : dead) {
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    filedescriptor file(openat(folder, name.c_str(), O_WRONLY | kFlags));
    if (!file.valid() && errno == EACCES) {
      file.reset(openat(folder, name.c_str(), O_RDONLY | kFlags));  // a saver kept a mode without w
    }
    struct stat info {};
    if (file.valid() && fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == geteuid() && info.st_nlink == 1 && lockatonce(file.get()) &&
        stillnamed(folder, name, file.get())) {
      unlinkat(folder, name.c_str(), 0);
    }
  }
}

// Whether an unnamed file (O_TMPFILE) can be given a name later: through /proc's link to it.
bool cannameunnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

// The temporary a save writes: unnamed where the file system allows, else named; either way
// locked from the start.
struct temporaryfile {
  filedescriptor file;
  std::string name;  // empty while it has none
};

// A new temporary in `folder` for `target`, mode 0666 less the umask; not valid, errno set, when
// none can be made.
temporaryfile createtemporary(int folder, const std::string& target) {
  temporaryfile temporary;
  if (cannameunnamed()) {
    temporary.file.reset(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (temporary.file.valid() && lockatonce(temporary.file.get())) {
      return temporary;
    }
    if (temporary.file.valid()) {
      temporary.file.reset();
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return temporary;  // the folder refuses new files, named ones as well
    }
  }
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    temporary.name = savefilename(target, savefile::temporary);
    temporary.file.reset(openat(folder, temporary.name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                0666));
    if (!temporary.file.valid()) {
      if (errno == EEXIST) {
        continue;
      }
      temporary.name.clear();
      return temporary;
    }
    // Between the creation and the lock a cleaning save may have taken it for a dead one's.
    if (lockatonce(temporary.file.get()) &&
        stillnamed(folder, temporary.name, temporary.file.get())) {
      return temporary;
    }
    temporary.file.reset();
  }
  temporary.name.clear();
  errno = EEXIST;
  return temporary;
}

// Names the unnamed temporary open as `fd` in `folder`; false, errno set, when it cannot.
bool nametemporary(int folder, const std::string& target, int fd, std::string& name) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    name = savefilename(target, savefile::temporary);
    if (linkat(AT_FDCWD, link.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  name.clear();
  return false;
}

std::optional<std::string> replacein(int folder, const std::string& name, std::string_view bytes) {
  if (name.empty()) {
    return systemreason(EISDIR);
  }
  struct stat old {};
  const bool exists = fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) {
    return systemreason(errno);
  }
  const bool ordinary = exists && S_ISREG(old.st_mode);
  // Renaming over a file the user has made read-only would undo its protection.
  if (ordinary && faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) {
    return systemreason(errno);
  }
  // The old file itself, for its attributes.
  filedescriptor source;
  if (ordinary) {
    source.reset(
        openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!source.valid() || fstat(source.get(), &old) != 0) {
      return systemreason(errno);
    }
  }

  cleanupdeadsaves(folder, name, true);
  const sigxfszignored sizelimit;
  temporaryfile temporary = createtemporary(folder, name);
  if (!temporary.file.valid()) {
    return systemreason(errno);
  }
  // Holds the temporary's lock after its writing descriptor is closed, until the rename.
  filedescriptor lock;
  const auto discard = [&temporary, &lock, folder] {
    temporary.file.reset();
    if (!temporary.name.empty()) {
      unlinkat(folder, temporary.name.c_str(), 0);
    }
    lock.reset();
  };
  const auto failed = [&discard](int error) {
    discard();
    return systemreason(error);
  };
  // A new file that cannot have all the old one had would take the file from some of its users:
  // the old one is written into instead, and keeps it all.
  if (ordinary) {
    if (const std::optional<std::string> lacking =
            keepfileattributes(source.get(), temporary.file.get(), old)) {
      discard();
      if (std::optional<std::string> error = writeinplace(folder, name, source.get(), old, bytes)) {
        return "a new file could not have " + *lacking + ", and writing into it failed: " + *error;
      }
      return std::nullopt;
    }
  }
  if (!writeall(temporary.file.get(), bytes) || fsync(temporary.file.get()) != 0) {
    return failed(errno);
  }
  lock.reset(fcntl(temporary.file.get(), F_DUPFD_CLOEXEC, 0));
  if (!lock.valid()) {
    return failed(errno);
  }
  if (temporary.file.close() != 0) {
    return failed(errno);
  }
  if (temporary.name.empty() && !nametemporary(folder, name, lock.get(), temporary.name)) {
    return failed(errno);
  }
  if (renameat(folder, temporary.name.c_str(), folder, name.c_str()) != 0) {
    return failed(errno);
  }
  syncfolder(folder);
  return std::nullopt;
}

}  // namespace

namespace {

// The folder of the file that `path` names, a symbolic link followed, open to work relative to
// (O_PATH: the steps need the right to enter and write the folder, not to list it), and the
// file's name there; the folder is not valid, errno set, when it cannot be opened.
std::pair<filedescriptor, std::string> folderof(const std::string& path) {
  const std::string target = linktarget(path);
  const std::string folder = folderpart(target);
  filedescriptor dir(open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return {std::move(dir), filenamepart(target)};
}

}  // namespace

std::optional<std::string> replacewholefile(const std::string& path, std::string_view bytes) {
  const auto [dir, name] = folderof(path);
  if (!dir.valid()) {
    return systemreason(errno);
  }
  return replacein(dir.get(), name, bytes);
}

std::optional<std::string> replacewholefileat(int folder, const std::string& name,
                                              std::string_view bytes) {
  return replacein(folder, name, bytes);
}

void recoverinterruptedsave(const std::string& path) {
  const auto [dir, name] = folderof(path);
  if (dir.valid() && !name.empty()) {
    cleanupdeadsaves(dir.get(), name, false);
  }
}
