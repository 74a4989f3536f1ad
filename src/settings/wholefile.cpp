#include "settings/wholefile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#include "common/paths.h"

namespace {

constexpr int kMaxLinkDepth = 40;
constexpr int kTemporaryNameTries = 100;
constexpr std::size_t kGrowthChunk = std::size_t{64} * 1024;

std::string reason(int error) {
  return std::system_category().message(error);
}

bool islocked(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// Closes the descriptor it holds when it goes.
struct filedescriptor {
  int fd = -1;
  filedescriptor() = default;
  explicit filedescriptor(int fd) : fd(fd) {}
  ~filedescriptor() {
    if (fd >= 0) {
      close(fd);
    }
  }
  filedescriptor(const filedescriptor&) = delete;
  filedescriptor& operator=(const filedescriptor&) = delete;
};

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

// A new file beside `target`, named after it with a random ending, created with mode 0666 less
// the umask; the descriptor is -1 and errno set when none can be made.
filedescriptor createtemporary(const std::string& target, std::string& name) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    name = target + ".";
    for (int i = 0; i < 6; ++i) {
      name += kLetters[pick(random)];
    }
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return filedescriptor(fd);
    }
  }
  errno = EEXIST;
  return filedescriptor();
}

bool writeall(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      if (wrote == 0) {
        errno = EIO;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// The old file's owner, group and mode on the new one. The owner and group only where the
// process may give them (root, or a group the user belongs to); the mode always.
bool keepattributes(int fd, const struct stat& old) {
  if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
    [[maybe_unused]] const int grouponly = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  return fchmod(fd, old.st_mode & 07777) == 0;
}

// Makes the rename durable; the file is already replaced, so a failure here changes nothing.
void syncfolder(const std::string& folder) {
  const filedescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) {
    fsync(dir.fd);
  }
}

}  // namespace

wholefileread readwholefile(const std::string& path) {
  wholefileread result;
  const auto failed = [&result](std::string why) {
    result.bytes.clear();
    result.error = std::move(why);
    return std::move(result);
  };
  // A look before the opening, so that a device or FIFO is not even opened.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    result.missing = errno == ENOENT || errno == ENOTDIR;
    return result.missing ? std::move(result) : failed(reason(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return failed(kNotOrdinaryReason);
  }
  // Non-blocking: a lease is not waited for (the opening fails at once instead), and a FIFO put
  // in the file's place since the look cannot stall the opening.
  const filedescriptor in(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      result.missing = true;
      return result;
    }
    return failed(islocked(errno) ? kLockedReason : reason(errno));
  }
  if (fstat(in.fd, &info) != 0) {
    return failed(reason(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return failed(kNotOrdinaryReason);
  }
  // One read of the length the file has, then on until its end, should it have grown.
  std::string& bytes = result.bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      bytes.resize(bytes.size() + kGrowthChunk);
    }
    const ssize_t got = read(in.fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return failed(islocked(errno) ? kLockedReason : reason(errno));
    }
    if (got == 0) {
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return result;
}

std::optional<std::string> replacewholefile(const std::string& path, std::string_view bytes) {
  const std::string target = linktarget(path);
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    return reason(errno);
  }
  // Renaming over a file the user has made read-only would undo its protection.
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return reason(errno);
  }

  const sigxfszignored sizelimit;
  std::string temporary;
  filedescriptor out = createtemporary(target, temporary);
  if (out.fd < 0) {
    return reason(errno);
  }
  const auto failed = [&out, &temporary](int error) {
    if (out.fd >= 0) {
      close(out.fd);
      out.fd = -1;
    }
    unlink(temporary.c_str());
    return reason(error);
  };
  if (exists && !keepattributes(out.fd, old)) {
    return failed(errno);
  }
  if (!writeall(out.fd, bytes) || fsync(out.fd) != 0) {
    return failed(errno);
  }
  const int fd = std::exchange(out.fd, -1);
  if (close(fd) != 0) {
    return failed(errno);
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    return failed(errno);
  }
  const std::string folder = folderpart(target);
  syncfolder(folder.empty() ? "." : folder);
  return std::nullopt;
}
