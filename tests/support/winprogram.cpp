#include "support/winprogram.h"

#include <algorithm>
#include <cstddef>

namespace fixture {

std::string mzprogram(std::uint16_t relocation, std::uint32_t newheader, const std::string& pe) {
  std::string bytes(0x40, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x18] = static_cast<char>(relocation & 0xFF);
  bytes[0x19] = static_cast<char>(relocation >> 8);
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[0x3C + i] = static_cast<char>((newheader >> (8 * i)) & 0xFF);
  }
  if (!pe.empty()) {
    bytes.resize(std::max<std::size_t>(bytes.size(), newheader));
    bytes.replace(newheader, pe.size(), pe);
  }
  return bytes;
}

std::string pesignature(std::uint16_t machine) {
  return std::string("PE\0\0", 4) + static_cast<char>(machine & 0xFF) +
         static_cast<char>(machine >> 8);
}

std::string windowsprogram(std::uint16_t machine) {
  return mzprogram(0x40, 0x80, pesignature(machine));
}

}  // namespace fixture
