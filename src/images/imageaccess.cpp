#include "images/imageaccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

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

// The 0-based file position whose 1-based byte number is `twice`/2 + 1, rounded: positions are
// worked as halves, so `twice` is twice the real position.
std::int64_t roundedposition(std::int64_t twice) {
  return halfround(twice + 2) - 1;
}

std::string reason(int error) {
  return std::system_category().message(error);
}

// The cached window that holds file position `at`, read from `at` on when none does; null when
// the read failed.
const openimage::window* fetchwindow(openimage& image, std::int64_t at) {
  for (const openimage::window& cached : image.windows) {
    if (at >= cached.start && at < cached.start + kWindowSize) {
      return &cached;
    }
  }
  std::string bytes(static_cast<std::size_t>(std::min(kWindowSize, image.length - at)), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = pread(image.fd, bytes.data() + filled, bytes.size() - filled,
                              static_cast<off_t>(at + static_cast<std::int64_t>(filled)));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      if (image.readerror == 0) {
        image.readerror = errno;
      }
      return nullptr;
    }
    if (got == 0) {
      break;  // the file became shorter than it was at opening
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  if (image.windows.size() == kCachedWindows) {
    image.windows.erase(image.windows.begin());
  }
  image.windows.push_back({at, std::move(bytes)});
  return &image.windows.back();
}

// `count` bytes from file position `position` on, in a run that starts as blanks: what lies
// outside the file, or cannot be read, stays blank.
std::string readrun(openimage& image, std::int64_t position, std::int64_t count) {
  if (count <= 0) {
    return std::string();
  }
  std::string run(static_cast<std::size_t>(count), ' ');
  std::int64_t done = position < 0 ? -position : 0;
  while (done < count && position + done < image.length) {
    const std::int64_t at = position + done;
    const openimage::window* cached = fetchwindow(image, at);
    if (cached == nullptr) {
      break;
    }
    const std::int64_t inwindow = at - cached->start;
    const std::int64_t available = static_cast<std::int64_t>(cached->bytes.size()) - inwindow;
    if (available <= 0) {
      break;
    }
    const std::int64_t n = std::min(count - done, available);
    std::copy_n(cached->bytes.data() + inwindow, n, run.data() + done);
    done += n;
  }
  return run;
}

}  // namespace

openimage::~openimage() {
  if (fd >= 0) {
    close(fd);
  }
}

openimage::openimage(openimage&& other) noexcept
    : fd(std::exchange(other.fd, -1)),
      length(other.length),
      readerror(other.readerror),
      windows(std::move(other.windows)) {}

openimage& openimage::operator=(openimage&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) {
      close(fd);
    }
    fd = std::exchange(other.fd, -1);
    length = other.length;
    readerror = other.readerror;
    windows = std::move(other.windows);
  }
  return *this;
}

imageopen openimagefile(const std::string& path) {
  const auto failure = [&path](const std::string& why) {
    return imageopen{openimage(), "cannot open '" + path + "': " + why};
  };
  constexpr const char* kNotOrdinary = "not an ordinary file";
  // Non-blocking, so that a FIFO cannot stall the opening; only an ordinary file is then read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return failure(reason(errno));
  }
  openimage image(fd, 0);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    return failure(reason(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return failure(kNotOrdinary);
  }
  image.length = static_cast<std::int64_t>(info.st_size);
  return imageopen{std::move(image), std::string()};
}

std::string extensiontext(const std::string& filename) {
  return uppercased(std::string_view(filename).substr(lastcharsstart(filename, 3)));
}

std::string getrom(openimage& image, int offset, int length, std::int64_t lofile,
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

std::string getbin(openimage& image, int offset, int length) {
  return readrun(image, offset, length);
}

std::string getmd(openimage& image, int offset, int length, std::int64_t lofile) {
  const std::int64_t h = halfround(length);
  const std::string astring = readrun(image, roundedposition(offset), h);
  const std::string bstring = readrun(image, roundedposition(offset + lofile), h);
  return joinrom(astring, bstring, length);
}

std::string getsmd(openimage& image, int offset, int length) {
  const std::int64_t h = halfround(length);
  const std::string astring = readrun(image, roundedposition(2 * kSmdOddStart + offset), h);
  const std::string bstring = readrun(image, roundedposition(2 * kSmdEvenStart + offset), h);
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
