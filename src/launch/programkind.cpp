#include "launch/programkind.h"

#include <array>
#include <cstddef>

#include "common/boundedread.h"

namespace {

constexpr std::size_t kPagesOffset = 0x04;             // 2 bytes: 512-byte pages of load image
constexpr std::size_t kHeaderParagraphsOffset = 0x08;  // 2 bytes: the header's size, in 16 bytes
constexpr std::size_t kNewHeaderOffset = 0x3C;         // 4 bytes: where the PE or NE header starts
constexpr std::size_t kMzFixedLength = 0x1C;           // the fields every MZ header has
constexpr std::size_t kMzHeaderLength = 0x40;
constexpr std::uint32_t kPageLength = 0x200;
constexpr std::uint32_t kParagraphLength = 0x10;
// DOS addresses 1 MiB: DOSBox drops the higher bits of the page count.
constexpr std::uint32_t kDosboxPageMask = 0x07FF;
constexpr std::size_t kPeMachineOffset = 4;  // 2 bytes after "PE\0\0"
constexpr std::size_t kPeSignatureLength = 6;
constexpr std::size_t kNeHeaderLength = 0x40;
constexpr std::size_t kNeTargetOffset = 0x36;  // 1 byte: 1 OS/2, 2 Windows, 3 and 5 DOS, 4 Win386
constexpr unsigned char kNeTargetOs2 = 1;
constexpr unsigned char kNeTargetDos4 = 3;
constexpr unsigned char kNeTargetBoss = 5;

std::uint32_t littleendian(const unsigned char* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) {
    value = (value << 8) | bytes[i];
  }
  return value;
}

// True when DOSBox loads the MZ header's program from the file's `size` bytes: as measured with
// DOSBox 0.74, it runs a program whose image claims more than the file holds and ignores the
// bytes of the last page, but spins on a header that is cut short, smaller than its fixed fields,
// as long as the image or the file, or on an image of no pages.
bool dosloadable(const unsigned char* header, std::size_t length, std::uint64_t size) {
  if (length < kMzFixedLength) {
    return false;
  }
  const std::uint32_t pages = littleendian(header + kPagesOffset, 2) & kDosboxPageMask;
  const std::uint64_t headerlength =
      std::uint64_t{littleendian(header + kHeaderParagraphsOffset, 2)} * kParagraphLength;
  return headerlength >= kMzFixedLength && headerlength < size &&
         headerlength < std::uint64_t{pages} * kPageLength;
}

// The Windows program that the header at `offset` makes of the file, or a DOS kind when it
// makes none.
programtype newheadertype(int fd, std::uint64_t offset, std::uint64_t size) {
  std::array<unsigned char, kNeHeaderLength> next{};
  if (offset >= size) {
    return {programkind::dos, 0};
  }
  const std::size_t length = readat(fd, next.data(), next.size(), static_cast<off_t>(offset));
  if (length >= kPeSignatureLength && next[0] == 'P' && next[1] == 'E' && next[2] == 0 &&
      next[3] == 0) {
    return {programkind::windows,
            static_cast<std::uint16_t>(littleendian(next.data() + kPeMachineOffset, 2))};
  }
  // Wine, as Windows, takes an NE header cut short, or one made for OS/2 or DOS, as DOS's.
  if (length == kNeHeaderLength && next[0] == 'N' && next[1] == 'E' &&
      next[kNeTargetOffset] != kNeTargetOs2 && next[kNeTargetOffset] != kNeTargetDos4 &&
      next[kNeTargetOffset] != kNeTargetBoss) {
    return {programkind::windows, kMachineI386};
  }
  return {programkind::dos, 0};
}

}  // namespace

programtype classifyprogram(const std::string& path) {
  const openedfile opened = openforreading(path);
  if (!opened.file.valid()) {
    return {};
  }
  const int fd = opened.file.get();
  const auto size = static_cast<std::uint64_t>(opened.info.st_size);
  std::array<unsigned char, kMzHeaderLength> header{};
  const std::size_t length = readat(fd, header.data(), header.size(), 0);
  const bool mz = length >= 2 && header[0] == 'M' && header[1] == 'Z';
  const bool zm = length >= 2 && header[0] == 'Z' && header[1] == 'M';
  if (!mz && !zm) {
    return {};
  }
  // Only "MZ" leads Windows and Wine to a new header; DOSBox takes "ZM" as well.
  if (mz && length == kMzHeaderLength) {
    const programtype next =
        newheadertype(fd, littleendian(header.data() + kNewHeaderOffset, 4), size);
    if (next.kind == programkind::windows) {
      return next;
    }
  }
  return dosloadable(header.data(), length, size) ? programtype{programkind::dos, 0}
                                                  : programtype{programkind::unrunnable, 0};
}
