#include "images/imageaccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "common/systemreason.h"
#include "common/text.h"

namespace {

// A window covers the header fields' stretch of each half of the file (0x100 to 0x1F4 plain, half
// of that split) from the first field on.
constexpr std::int64_t kWindowSize = 512;
constexpr std::size_t kCachedWindows = 4;

// Block-interleaved layout: the first block's odd bytes follow the 512-byte file header, its even
// bytes the 8192 odd ones.
constexpr std::int64_t kSmdOddStart = 512;
constexpr std::int64_t kSmdEvenStart = kSmdOddStart + 8192;

// The 0-based file position whose 1-based byte number is (a + b)/2 + 1, rounded, exact halves
// going to the even neighbour: positions are worked as halves, so a + b is twice the real
// position. The sum is never formed, so that an image length near the 64-bit limit cannot
// overflow it.
std::int64_t roundedposition(std::int64_t a, std::int64_t b) {
  // a = 2 * (a >> 1) + (a & 1), the same for b: the halves are added, the remainders looked at.
  const std::int64_t whole = (a >> 1) + (b >> 1) + 1;
  switch ((a & 1) + (b & 1)) {
    case 0:
      return whole - 1;
    case 2:
      return whole;
    default:
      return (whole % 2 == 0 ? whole : whole + 1) - 1;
  }
}

}  // namespace

const imagefile::window* imagefile::fetchwindow(std::int64_t at) {
  for (const window& cached : windows_) {
    if (at >= cached.start && at - cached.start < kWindowSize) {
      return &cached;
    }
  }
  std::string bytes(static_cast<std::size_t>(std::min(kWindowSize, length_ - at)), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = pread(fd_.get(), bytes.data() + filled, bytes.size() - filled,
                              static_cast<off_t>(at + static_cast<std::int64_t>(filled)));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      if (readerror_ == 0) {
        readerror_ = errno;
      }
      return nullptr;
    }
    if (got == 0) {
      break;  // the file became shorter than it was at opening
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  if (windows_.size() == kCachedWindows) {
    windows_.erase(windows_.begin());
  }
  windows_.push_back({at, std::move(bytes)});
  return &windows_.back();
}

std::string imagefile::read(std::int64_t position, std::int64_t count) {
  if (count <= 0) {
    return std::string();
  }
  std::string run(static_cast<std::size_t>(count), ' ');
  // The run's stretch inside the file, [begin, end): no position past the 64-bit limit is formed,
  // as none lies in a file.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max();
  const std::int64_t begin = std::max<std::int64_t>(position, 0);
  const std::int64_t end = std::min(length_, position > kLimit - count ? kLimit : position + count);
  for (std::int64_t at = begin; at < end;) {
    const window* cached = fetchwindow(at);
    if (cached == nullptr) {
      break;
    }
    const std::int64_t inwindow = at - cached->start;
    const std::int64_t available = static_cast<std::int64_t>(cached->bytes.size()) - inwindow;
    if (available <= 0) {
      break;
    }
    const std::int64_t n = std::min(end - at, available);
    std::copy_n(cached->bytes.data() + inwindow, n, run.data() + (at - position));
    at += n;
  }
  return run;
}

openresult openimagefile(const std::string& path) {
  const auto failure = [&path](const std::string& why) {
    return openresult{imagefile(), "cannot open '" + path + "': " + why};
  };
  constexpr const char* kNotOrdinary = "not an ordinary file";
  // Non-blocking, so that a FIFO cannot stall the opening; only an ordinary file is then read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return failure(systemreason(errno));
  }
  struct stat info {};
  const int staterror = fstat(fd, &info) == 0 ? 0 : errno;
  imagefile image(fd, static_cast<std::int64_t>(info.st_size));  // closes `fd` on every path
  if (staterror != 0) {
    return failure(systemreason(staterror));
  }
  if (!S_ISREG(info.st_mode)) {
    return failure(kNotOrdinary);
  }
  return openresult{std::move(image), std::string()};
}

std::string extensiontext(const std::string& filename) {
  return uppercased(std::string_view(filename).substr(lastcharsstart(filename, 3)));
}

std::string getrom(imagefile& image, int offset, int length, std::int64_t lofile,
                   const std::string& ext) {
  if (ext == "BIN") {
    return getbin(image, offset, length);
  }
  if (ext == ".MD" || ext == "MGD") {
    return getmd(image, offset, length, lofile);
  }
  if (ext == "SMD") {
    return getsmd(image, offset, length);
  }
  return std::string();
}

std::string getbin(imagefile& image, int offset, int length) {
  return image.read(offset, length);
}

std::string getmd(imagefile& image, int offset, int length, std::int64_t lofile) {
  const std::int64_t h = halfround(length);
  const std::string astring = image.read(roundedposition(offset, 0), h);
  const std::string bstring = image.read(roundedposition(offset, lofile), h);
  return joinrom(astring, bstring, length);
}

std::string getsmd(imagefile& image, int offset, int length) {
  const std::int64_t h = halfround(length);
  const std::string astring = image.read(roundedposition(2 * kSmdOddStart, offset), h);
  const std::string bstring = image.read(roundedposition(2 * kSmdEvenStart, offset), h);
  return joinrom(astring, bstring, length);
}

std::string joinrom(const std::string& astring, const std::string& bstring, int length) {
  const std::int64_t pairs = halfround(length);
  std::string joined;
  joined.reserve(static_cast<std::size_t>(std::max<std::int64_t>(pairs, 0)) * 2);
  for (std::int64_t i = 0; i < pairs; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (index < bstring.size()) {
      joined += bstring[index];
    }
    if (index < astring.size()) {
      joined += astring[index];
    }
  }
  return joined;
}
