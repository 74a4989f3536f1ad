#include "launch/programkind.h"

#include <array>
#include <cstddef>

#include "common/wholefile.h"

namespace {

constexpr std::size_t kLastPageOffset = 0x02;  // 2 bytes: bytes used in the last page, 0: all
constexpr std::size_t kPagesOffset = 0x04;     // 2 bytes: 512-byte pages the file's image spans
constexpr std::size_t kHeaderParagraphsOffset = 0x08;  // 2 bytes: the header's size, in 16 bytes
constexpr std::size_t kRelocationOffset = 0x18;        // 2 bytes: where the relocation table starts
constexpr std::uint16_t kNewHeaderMinimum = 0x40;      // below it there is no room for 0x3C
constexpr std::size_t kNewHeaderOffset = 0x3C;         // 4 bytes: where the PE header starts
constexpr std::size_t kMzFixedLength = 0x1C;           // the fields every MZ header has
constexpr std::size_t kMzHeaderLength = 0x40;
constexpr std::uint32_t kPageLength = 0x200;
constexpr std::uint32_t kParagraphLength = 0x10;
constexpr std::size_t kPeMachineOffset = 4;  // 2 bytes after "PE\0\0"
constexpr std::size_t kPeSignatureLength = 6;

std::uint32_t littleendian(const unsigned char* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) {
    value = (value << 8) | bytes[i];
  }
  return value;
}

// True when the MZ header describes a DOS program within the file's `size` bytes: a header no
// longer than the file, and a load image past the header that ends within the file.
bool dosloadable(const unsigned char* header, std::size_t length, std::uint64_t size) {
  if (length < kMzFixedLength) {
    return false;
  }
  const std::uint32_t lastpage = littleendian(header + kLastPageOffset, 2);
  const std::uint32_t pages = littleendian(header + kPagesOffset, 2);
  const std::uint64_t headerlength =
      std::uint64_t{littleendian(header + kHeaderParagraphsOffset, 2)} * kParagraphLength;
  if (pages == 0 || lastpage >= kPageLength) {
    return false;
  }
  const std::uint64_t imageend =
      std::uint64_t{pages} * kPageLength - (lastpage == 0 ? 0 : kPageLength - lastpage);
  return headerlength >= kMzFixedLength && headerlength < imageend && imageend <= size;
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
  if (length < 2 || header[0] != 'M' || header[1] != 'Z') {
    return {};
  }
  const programtype dos = dosloadable(header.data(), length, size)
                              ? programtype{programkind::dos, 0}
                              : programtype{programkind::unrunnable, 0};
  if (length < kMzHeaderLength ||
      littleendian(header.data() + kRelocationOffset, 2) < kNewHeaderMinimum) {
    return dos;
  }
  // The file claims a new header: it must lie within the file.
  const std::uint32_t peoffset = littleendian(header.data() + kNewHeaderOffset, 4);
  if (std::uint64_t{peoffset} + 4 > size) {
    return {programkind::unrunnable, 0};
  }
  std::array<unsigned char, kPeSignatureLength> pe{};
  if (readat(fd, pe.data(), pe.size(), static_cast<off_t>(peoffset)) != pe.size() || pe[0] != 'P' ||
      pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) {
    return dos;
  }
  return {programkind::windows,
          static_cast<std::uint16_t>(littleendian(pe.data() + kPeMachineOffset, 2))};
}
