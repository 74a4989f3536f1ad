#include "launch/programkind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>

namespace {

constexpr std::size_t kRelocationOffset = 0x18;    // 2 bytes: where the relocation table starts
constexpr std::uint16_t kNewHeaderMinimum = 0x40;  // below it there is no room for 0x3C
constexpr std::size_t kNewHeaderOffset = 0x3C;     // 4 bytes: where the PE header starts
constexpr std::size_t kMzHeaderLength = 0x40;
constexpr std::size_t kPeMachineOffset = 4;  // 2 bytes after "PE\0\0"
constexpr std::size_t kPeSignatureLength = 6;

std::uint32_t littleendian(const unsigned char* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) {
    value = (value << 8) | bytes[i];
  }
  return value;
}

// Reads up to `length` bytes at `offset`; the count read, 0 on any failure.
std::size_t readat(int fd, unsigned char* into, std::size_t length, off_t offset) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd, into + done, length - done, offset + static_cast<off_t>(done));
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Closes the descriptor when the classification is done.
struct programfile {
  int fd = -1;
  explicit programfile(const std::string& path)
      : fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {}
  ~programfile() {
    if (fd >= 0) {
      close(fd);
    }
  }
  programfile(const programfile&) = delete;
  programfile& operator=(const programfile&) = delete;
};

}  // namespace

programtype classifyprogram(const std::string& path) {
  const programfile file(path);
  struct stat info {};
  if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return {};
  }
  std::array<unsigned char, kMzHeaderLength> header{};
  const std::size_t length = readat(file.fd, header.data(), header.size(), 0);
  if (length < 2 || header[0] != 'M' || header[1] != 'Z') {
    return {};
  }
  if (length < kMzHeaderLength ||
      littleendian(header.data() + kRelocationOffset, 2) < kNewHeaderMinimum) {
    return {programkind::dos, 0};
  }
  const std::uint32_t peoffset = littleendian(header.data() + kNewHeaderOffset, 4);
  std::array<unsigned char, kPeSignatureLength> pe{};
  if (readat(file.fd, pe.data(), pe.size(), static_cast<off_t>(peoffset)) != pe.size() ||
      pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) {
    return {programkind::dos, 0};
  }
  return {programkind::windows,
          static_cast<std::uint16_t>(littleendian(pe.data() + kPeMachineOffset, 2))};
}
