#include "common/wholefile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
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

// A new file in `folder` named after `target` with a random ending, created with mode 0666 less
// the umask; the descriptor is not valid and errno set when none can be made.
filedescriptor createtemporary(int folder, const std::string& target, std::string& name) {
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
    const int fd = openat(folder, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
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
void syncfolder(int folder) {
  const filedescriptor dir(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) {
    fsync(dir.get());
  }
}

openedfile openin(int folder, const std::string& name, bool follow) {
  openedfile result;
  const auto failed = [&result](std::string why) {
    result.file.reset();
    result.error = std::move(why);
    return std::move(result);
  };
  // A look before the opening, so that a device or FIFO is not even opened.
  if (fstatat(folder, name.c_str(), &result.info, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    result.missing = errno == ENOENT || errno == ENOTDIR;
    if (result.missing) {
      return result;
    }
    return failed(reason(errno));
  }
  if (!S_ISREG(result.info.st_mode)) {
    return failed(kNotOrdinaryReason);
  }
  // Non-blocking: a lease is not waited for (the opening fails at once instead), and a FIFO put
  // in the file's place since the look cannot stall the opening.
  result.file.reset(
      openat(folder, name.c_str(),
             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  if (!result.file.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) {
      result.missing = true;
      return result;
    }
    return failed(islocked(errno) ? kLockedReason : reason(errno));
  }
  if (fstat(result.file.get(), &result.info) != 0) {
    return failed(reason(errno));
  }
  if (!S_ISREG(result.info.st_mode)) {
    return failed(kNotOrdinaryReason);
  }
  return result;
}

wholefileread readopened(openedfile opened, std::uint64_t limit) {
  wholefileread result;
  if (!opened.file.valid()) {
    result.missing = opened.missing;
    result.error = std::move(opened.error);
    return result;
  }
  const auto toolarge = [&result](std::uint64_t size) {
    result.bytes = std::string();
    result.toolarge = true;
    result.size = size;
    result.error = toolargereason(size, "a file read whole");
    return std::move(result);
  };
  // So that the buffer's last byte (one past the limit, which tells growth) has an index.
  limit = std::min<std::uint64_t>(limit, std::numeric_limits<std::size_t>::max() / 2);
  const std::uint64_t stated =
      opened.info.st_size > 0 ? static_cast<std::uint64_t>(opened.info.st_size) : 0;
  if (stated > limit) {
    return toolarge(stated);
  }
  const int fd = opened.file.get();
  try {
    // One read of the length the file has, then on until its end, should it have grown.
    std::string& bytes = result.bytes;
    bytes.resize(static_cast<std::size_t>(stated) + 1);
    std::size_t filled = 0;
    for (;;) {
      if (filled == bytes.size()) {
        if (filled > limit) {
          struct stat now {};
          const std::uint64_t size =
              fstat(fd, &now) == 0 && now.st_size > 0 ? static_cast<std::uint64_t>(now.st_size) : 0;
          return toolarge(std::max<std::uint64_t>(size, filled));
        }
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
            limit + 1, std::max(bytes.size() * 2, bytes.size() + kGrowthChunk))));
      }
      const ssize_t got = read(fd, bytes.data() + filled, bytes.size() - filled);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        bytes = std::string();
        result.error = islocked(errno) ? kLockedReason : reason(errno);
        return result;
      }
      if (got == 0) {
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
  } catch (const std::bad_alloc&) {
    result.bytes = std::string();
    result.error = reason(ENOMEM);
  }
  return result;
}

std::optional<std::string> replacein(int folder, const std::string& name, std::string_view bytes) {
  if (name.empty()) {
    return reason(EISDIR);
  }
  struct stat old {};
  const bool exists = fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) {
    return reason(errno);
  }
  const bool ordinary = exists && S_ISREG(old.st_mode);
  // Renaming over a file the user has made read-only would undo its protection.
  if (ordinary && faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) {
    return reason(errno);
  }

  const sigxfszignored sizelimit;
  std::string temporary;
  filedescriptor out = createtemporary(folder, name, temporary);
  if (!out.valid()) {
    return reason(errno);
  }
  const auto failed = [&out, &temporary, folder](int error) {
    out.reset();
    unlinkat(folder, temporary.c_str(), 0);
    return reason(error);
  };
  if (ordinary && !keepattributes(out.get(), old)) {
    return failed(errno);
  }
  if (!writeall(out.get(), bytes) || fsync(out.get()) != 0) {
    return failed(errno);
  }
  if (out.close() != 0) {
    return failed(errno);
  }
  if (renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    return failed(errno);
  }
  syncfolder(folder);
  return std::nullopt;
}

}  // namespace

filedescriptor& filedescriptor::operator=(filedescriptor&& other) noexcept {
  if (this != &other) {
    reset(other.release());
  }
  return *this;
}

int filedescriptor::release() noexcept {
  return std::exchange(fd_, -1);
}

void filedescriptor::reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) {
    ::close(fd_);
  }
  fd_ = fd;
}

int filedescriptor::close() noexcept {
  const int fd = release();
  return fd >= 0 ? ::close(fd) : 0;
}

openedfile openforreading(const std::string& path) {
  return openin(AT_FDCWD, path, true);
}

openedfile openforreadingat(int folder, const std::string& name) {
  return openin(folder, name, false);
}

std::size_t readat(int fd, void* into, std::size_t length, off_t offset) {
  auto* const bytes = static_cast<unsigned char*>(into);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd, bytes + done, length - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::string toolargereason(std::uint64_t size, std::string_view what) {
  std::string text = "it is " + std::to_string(size) + " bytes, more than ";
  text += what;
  text += " can be";
  return text;
}

wholefileread readwholefile(const std::string& path, std::uint64_t limit) {
  return readopened(openforreading(path), limit);
}

wholefileread readwholefileat(int folder, const std::string& name, std::uint64_t limit) {
  return readopened(openforreadingat(folder, name), limit);
}

std::optional<std::string> replacewholefile(const std::string& path, std::string_view bytes) {
  const std::string target = linktarget(path);
  const std::string folder = folderpart(target);
  // O_PATH: the steps need the right to enter and write the folder, not to list it.
  const filedescriptor dir(
      open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    return reason(errno);
  }
  return replacein(dir.get(), filenamepart(target), bytes);
}

std::optional<std::string> replacewholefileat(int folder, const std::string& name,
                                              std::string_view bytes) {
  return replacein(folder, name, bytes);
}
