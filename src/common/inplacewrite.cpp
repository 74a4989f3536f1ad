#include "common/inplacewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <thread>

#include "common/boundedread.h"
#include "common/filelock.h"
#include "common/savenames.h"
#include "common/systemreason.h"
#include "common/writeall.h"

namespace {

// The journal: this header, then the old text. The length comes last, once the text is in, so
// that a journal whose saver died while writing it is never taken for a whole one.
constexpr char kMagic[16] = {'T', 'o', 'v', 'i', 'x', ' ', 'j', 'o',
                             'u', 'r', 'n', 'a', 'l', ' ', '1', '\n'};
struct journalheader {
  char magic[16];
  std::uint64_t device;
  std::uint64_t inode;
  std::uint64_t length;
};
constexpr off_t kTextOffset = sizeof(journalheader);

constexpr std::size_t kCopyChunk = std::size_t{1} << 20;
constexpr int kNameTries = 100;
// Another saver writing into the same file holds its lock for as long as one write takes.
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

// Copies from `from` at `fromoffset` to `to` at `tooffset`: `length` bytes, or all to the end
// when `length` is none. The count copied, or none with errno set. In the kernel where it can
// (copy_file_range), through a buffer where it cannot.
std::optional<std::uint64_t> copybytes(int from, off_t fromoffset, int to, off_t tooffset,
                                       std::optional<std::uint64_t> length) {
  std::uint64_t copied = 0;
  const auto wanted = [&] {
    const std::uint64_t left = length ? *length - copied : kCopyChunk;
    return static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyChunk));
  };
  bool inkernel = true;
  std::unique_ptr<char[]> buffer;
  while (!length || copied < *length) {
    off_t in = fromoffset + static_cast<off_t>(copied);
    off_t out = tooffset + static_cast<off_t>(copied);
    ssize_t got = -1;
    if (inkernel) {
      got = copy_file_range(from, &in, to, &out, wanted(), 0);
      if (got < 0 &&
          (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        inkernel = false;
        continue;
      }
    } else {
      if (!buffer) {
        buffer.reset(new (std::nothrow) char[kCopyChunk]);
        if (!buffer) {
          errno = ENOMEM;
          return std::nullopt;
        }
      }
      got = pread(from, buffer.get(), wanted(), in);
      if (got > 0 &&
          !pwriteall(to, std::string_view(buffer.get(), static_cast<std::size_t>(got)), out)) {
        return std::nullopt;
      }
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::nullopt;
    }
    if (got == 0) {
      if (length) {
        errno = EIO;  // the text is shorter than it was
        return std::nullopt;
      }
      break;
    }
    copied += static_cast<std::uint64_t>(got);
  }
  return copied;
}

void syncfolder(int folder) {
  const filedescriptor dir(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) {
    fsync(dir.get());
  }
}

// Savers that write into the same file take turns: a lock on it, waited for a little.
bool lockfile(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  while (!lockatonce(fd)) {
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(kLockRetry);
  }
  return true;
}

// Puts the journal's text back into `target` and cuts it there; false, errno set, when it fails.
bool putback(int journal, int target, std::uint64_t length) {
  return copybytes(journal, kTextOffset, target, 0, length) &&
         ftruncate(target, static_cast<off_t>(length)) == 0 && fsync(target) == 0;
}

// The journal of a save under way: named, locked from the start.
struct journalfile {
  filedescriptor file;
  std::string name;
};

journalfile createjournal(int folder, const std::string& target) {
  journalfile journal;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    journal.name = savefilename(target, savefile::journal);
    // Only the saver reads it: it holds the old text, which the file's mode may keep from others.
    journal.file.reset(openat(folder, journal.name.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!journal.file.valid()) {
      if (errno == EEXIST) {
        continue;
      }
      break;
    }
    // Between the creation and the lock a cleaning save may have taken it for a dead one's.
    if (lockatonce(journal.file.get()) && stillnamed(folder, journal.name, journal.file.get())) {
      return journal;
    }
    journal.file.reset();
    errno = EEXIST;
  }
  journal.name.clear();
  return journal;
}

}  // namespace

std::optional<std::string> writeinplace(int folder, const std::string& name, int source,
                                        const struct stat& old, std::string_view bytes) {
  const filedescriptor target(
      openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat now {};
  if (!target.valid()) {
    return errno == EWOULDBLOCK ? kLockedReason : systemreason(errno);
  }
  if (fstat(target.get(), &now) != 0) {
    return systemreason(errno);
  }
  if (now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
    return "another program replaced it meanwhile";
  }
  if (!lockfile(target.get())) {
    return errno == EWOULDBLOCK ? kLockedReason : systemreason(errno);
  }

  journalfile journal = createjournal(folder, name);
  if (!journal.file.valid()) {
    return "no copy of its old text can be made beside it (" + systemreason(errno) + ")";
  }
  const int fd = journal.file.get();
  const auto dropjournal = [&journal, folder] {
    unlinkat(folder, journal.name.c_str(), 0);
    journal.file.reset();
    syncfolder(folder);
  };
  const std::optional<std::uint64_t> length = copybytes(source, 0, fd, kTextOffset, std::nullopt);
  journalheader header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.device = old.st_dev;
  header.inode = old.st_ino;
  header.length = length.value_or(0);
  if (!length ||
      !pwriteall(fd, std::string_view(reinterpret_cast<const char*>(&header), sizeof header), 0) ||
      fsync(fd) != 0) {
    const std::string why = systemreason(errno);
    dropjournal();
    return "no copy of its old text can be made beside it (" + why + ")";
  }
  syncfolder(folder);  // the journal's name too, before the file changes

  if (pwriteall(target.get(), std::string_view(bytes.data(), bytes.size()), 0) &&
      ftruncate(target.get(), static_cast<off_t>(bytes.size())) == 0 && fsync(target.get()) == 0) {
    dropjournal();
    return std::nullopt;
  }
  std::string why = systemreason(errno);
  if (putback(fd, target.get(), *length)) {
    dropjournal();
    return why;
  }
  return why + "; its old text could not be put back (" + systemreason(errno) + "): '" +
         journal.name + "' beside it holds it, and the next read puts it back";
}

void recoverjournal(int folder, const std::string& name, const std::string& journal) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const filedescriptor file(openat(folder, journal.c_str(), O_RDWR | kFlags));
  struct stat info {};
  if (!file.valid() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != geteuid() || info.st_nlink != 1 || !lockatonce(file.get()) ||
      !stillnamed(folder, journal, file.get())) {
    return;  // not a dead saver's journal of this user's
  }
  journalheader header{};
  const bool whole = readat(file.get(), &header, sizeof header, 0) == sizeof header &&
                     std::memcmp(header.magic, kMagic, sizeof kMagic) == 0 &&
                     static_cast<std::uint64_t>(info.st_size) == kTextOffset + header.length;
  const filedescriptor target(openat(folder, name.c_str(), O_WRONLY | kFlags));
  if (!target.valid() && errno != ENOENT) {
    return;  // the file cannot be looked at: whether the journal is of it stays open
  }
  struct stat now {};
  const bool same = target.valid() && fstat(target.get(), &now) == 0 &&
                    now.st_dev == header.device && now.st_ino == header.inode;
  if (whole && same &&
      (!lockfile(target.get()) || !putback(file.get(), target.get(), header.length))) {
    return;  // the old text stays in the journal until it can go back
  }
  unlinkat(folder, journal.c_str(), 0);
  syncfolder(folder);
}
