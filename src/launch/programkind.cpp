#include "launch/programkind.h"

#include <array>
#include <cstddef>

#include "common/wholefile.h"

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

}  // namespace

programtype classifyprogram(const std::string& path) {
  const openedfile opened = openforreading(path);
  if (!opened.file.valid()) {
    return {};
  }
  const int fd = opened.file.get();
  std::array<unsigned char, kMzHeaderLength> header{};
  const std::size_t length = readat(fd, header.data(), header.size(), 0);
  if (length < 2 || header[0] != 'M' || header[1] != 'Z') {
    return {};
  }
  if (length < kMzHeaderLength ||
      littleendian(header.data() + kRelocationOffset, 2) < kNewHeaderMinimum) {
    return {programkind::dos, 0};
  }
  const std::uint32_t peoffset = littleendian(header.data() + kNewHeaderOffset, 4);
  std::array<unsigned char, kPeSignatureLength> pe{};
  if (readat(fd, pe.data(), pe.size(), static_cast<off_t>(peoffset)) != pe.size() || pe[0] != 'P' ||
      pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) {
    return {programkind::dos, 0};
  }
  return {programkind::windows,
          static_cast<std::uint16_t>(littleendian(pe.data() + kPeMachineOffset, 2))};
}
