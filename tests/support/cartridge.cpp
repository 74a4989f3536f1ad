/*
 * Builds a plain image first and derives the other two layouts from it by regrouping bytes, so all
 * three carry the same header and filler. The half-split form regroups the whole image at once,
 * while the block form applies the same split to each padded block behind a file header.
 */
#include "support/cartridge.h"

#include <algorithm>

namespace fixture {

namespace {

constexpr std::size_t kHeaderEnd = 0x200;
constexpr std::size_t kSmdHeaderSize = 512;
constexpr std::size_t kSmdBlockSize = 16384;

void putfield(std::string& image, std::size_t offset, std::size_t length, const std::string& text) {
  // Cutting and then padding keeps the field exactly `length` bytes, so the replace never shifts
  // later offsets.
  std::string field = text.substr(0, length);
  field.resize(length, ' ');
  image.replace(offset, length, field);
}

// Odd-addressed bytes of `plain` from `begin` to `end`, then its even-addressed ones.
std::string split(const std::string& plain, std::size_t begin, std::size_t end) {
  std::string odd;
  std::string even;
  // Parity counts from `begin`; block starts are multiples of 16384, hence even, so it agrees with
  // the parity of the image address.
  for (std::size_t i = begin; i < end; ++i) {
    ((i - begin) % 2 == 0 ? even : odd) += plain[i];
  }
  return odd + even;
}

}  // namespace

std::string buildplain(const cartridgeheader& header, std::size_t size) {
  // At least 0x200 bytes are built, so the header writes below stay in range even for a tiny
  // `size`; the final resize cuts the image back.
  std::string image(std::max(size, kHeaderEnd), '\0');
  for (std::size_t i = 0; i < image.size(); ++i) {
    // 0x21 to 0xFF and back to 0x01: never a blank, and different for neighbouring bytes.
    image[i] = static_cast<char>(1 + (i * 37 + 0x20) % 255);
  }
  putfield(image, 0x100, 32, header.copyright);
  putfield(image, 0x120, 48, header.japname);
  putfield(image, 0x150, 48, header.engname);
  for (std::size_t i = 0; i < 4; ++i) {
    // Highest byte first: 0x0007FFFF is stored as 00 07 FF FF.
    image[0x1A4 + i] = static_cast<char>((header.romend >> (8 * (3 - i))) & 0xFF);
  }
  putfield(image, 0x1B0, 2, header.backupram);
  putfield(image, 0x1F0, 3, header.country);
  image.resize(size);
  return image;
}

std::string tohalfsplit(const std::string& plain) {
  return split(plain, 0, plain.size());
}

std::string toblockinterleaved(const std::string& plain) {
  // Rounds up: 16384 bytes make one block, 16385 make two, and an empty image makes none.
  const std::size_t blocks = (plain.size() + kSmdBlockSize - 1) / kSmdBlockSize;
  std::string padded = plain;
  padded.resize(blocks * kSmdBlockSize, '\0');
  std::string image(kSmdHeaderSize, '\0');
  image[0] = static_cast<char>(blocks & 0xFF);
  image[1] = 3;
  image[8] = static_cast<char>(0xAA);
  image[9] = static_cast<char>(0xBB);
  image[10] = 6;
  for (std::size_t block = 0; block < blocks; ++block) {
    image += split(padded, block * kSmdBlockSize, (block + 1) * kSmdBlockSize);
  }
  return image;
}

}  // namespace fixture
