/*
 * Builds small DOS and Windows program heads as byte strings, little-endian fields poked in place,
 * with each MZ image getting its page fields last, once its size is final.
 */
#include "support/winprogram.h"

#include <algorithm>
#include <cstddef>

namespace fixture {

std::string withloadlength(std::string bytes, std::uint32_t length) {
  // A length of 0x200 gives 0 here and 1 page, 0 meaning the last page is full; 0x201 gives 1 and
  // 2 pages. `bytes` must already hold these fields.
  const std::uint32_t lastpage = length % 0x200;
  const std::uint32_t pages = (length + 0x1FF) / 0x200;
  bytes[0x02] = static_cast<char>(lastpage & 0xFF);
  bytes[0x03] = static_cast<char>(lastpage >> 8);
  bytes[0x04] = static_cast<char>(pages & 0xFF);
  bytes[0x05] = static_cast<char>(pages >> 8);
  return bytes;
}

std::string dosprogram() {
  return mzprogram(0x1C, 0, "");
}

std::string mzprogram(std::uint16_t relocation, std::uint32_t newheader, const std::string& pe) {
  std::string bytes(0x50, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x08] = 4;  // header paragraphs
  bytes[0x18] = static_cast<char>(relocation & 0xFF);
  bytes[0x19] = static_cast<char>(relocation >> 8);
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[0x3C + i] = static_cast<char>((newheader >> (8 * i)) & 0xFF);
  }
  if (!pe.empty()) {
    // Zero-fills any gap first, since replace throws when its position is past the end. With 0x80
    // and a six-byte `pe` the file ends at 0x86.
    bytes.resize(std::max<std::size_t>(bytes.size(), newheader));
    bytes.replace(newheader, pe.size(), pe);
  }
  return withloadlength(bytes, static_cast<std::uint32_t>(bytes.size()));
}

std::string pesignature(std::uint16_t machine) {
  // The explicit 4 keeps the two zero bytes, where a plain literal would end.
  return std::string("PE\0\0", 4) + static_cast<char>(machine & 0xFF) +
         static_cast<char>(machine >> 8);
}

std::string neheader(std::uint8_t target) {
  std::string bytes(0x40, '\0');
  bytes[0] = 'N';
  bytes[1] = 'E';
  bytes[0x36] = static_cast<char>(target);
  return bytes;
}

std::string windowsprogram(std::uint16_t machine) {
  return mzprogram(0x40, 0x80, pesignature(machine));
}

}  // namespace fixture
