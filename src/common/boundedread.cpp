/*
 * Opens ordinary files without blocking and reads them, either whole under a size limit or in part
 * at an offset. The path and folder variants both go through openin, which gives a descriptor with
 * its status, or tells why there is none. readopened takes that result over, sizes its buffer from
 * the status and reads until the end. A failed opening passes through it as missing or error, with
 * no read tried.
 */
#include "common/boundedread.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <utility>

#include "common/systemreason.h"

namespace {

// The least a full buffer grows by: a file whose status says 0 bytes goes from a 1-byte buffer to
// 65537 bytes, not to 2, if the limit allows.
constexpr std::size_t kGrowthChunk = std::size_t{64} * 1024;

bool islocked(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

openedfile openin(int folder, const std::string& name, bool follow) {
  openedfile result;
  // Closes what was opened, so that a result with an error never holds a descriptor. The caller
  // builds the reason from errno before this close can change it.
  const auto failed = [&result](std::string why) {
    result.file.reset();
    result.error = std::move(why);
    return std::move(result);
  };
  // A look before the opening, so that a device or FIFO is not even opened.
  if (fstatat(folder, name.c_str(), &result.info, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    // ENOTDIR counts as missing too: a component before the last is no folder, so the entry cannot
    // exist. The error stays empty in this case.
    result.missing = errno == ENOENT || errno == ENOTDIR;
    if (result.missing) {
      return result;
    }
    return failed(systemreason(errno));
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
    return failed(islocked(errno) ? kLockedReason : systemreason(errno));
  }
  // The status is taken again from the descriptor, since the name may have come to mean another
  // file after the look; readopened relies on this size.
  if (fstat(result.file.get(), &result.info) != 0) {
    return failed(systemreason(errno));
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
    // The spare byte lets an unchanged file end without growing the buffer: 10 bytes stated make
    // 11, the first read can fill 10, and the next returns 0.
    bytes.resize(static_cast<std::size_t>(stated) + 1);
    std::size_t filled = 0;
    for (;;) {
      if (filled == bytes.size()) {
        // The buffer stops at limit + 1 bytes, so only a file past the limit gets here: with a
        // limit of 100, a full 101 is refused, while exactly 100 leaves room for the read that
        // finds the end.
        if (filled > limit) {
          struct stat now {};
          const std::uint64_t size =
              fstat(fd, &now) == 0 && now.st_size > 0 ? static_cast<std::uint64_t>(now.st_size) : 0;
          // The status may say less than was read, even 0, so the size reported is at least the
          // count read.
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
        result.error = islocked(errno) ? kLockedReason : systemreason(errno);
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
    result.error = systemreason(ENOMEM);
  }
  return result;
}

}  // namespace

openedfile openforreading(const std::string& path) {
  return openin(AT_FDCWD, path, true);
}

openedfile openforreadingat(int folder, const std::string& name) {
  return openin(folder, name, false);
}

std::size_t readat(int fd, void* into, std::size_t length, off_t offset) {
  auto* const bytes = static_cast<unsigned char*>(into);
  // pread leaves the descriptor's own position alone. A short read is carried on from where it
  // stopped, until the length is reached, the file ends or an error other than EINTR comes.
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
