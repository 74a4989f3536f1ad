#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Synthetic cartridge images for tests: a Mega Drive header written into a plain image, and the
// same image converted to the half-split and block-interleaved layouts. Images are byte strings,
// one char per byte.
namespace fixture {

// The header fields the launcher reads. Texts are padded with blanks or cut to their field's
// length; the end address is stored big-endian.
struct cartridgeheader {
  std::string copyright = "SEGA MEGA DRIVE (C)TEST 2026.DEC";  // 0x100, 32 bytes
  std::string japname = "TEST JAPANESE TITLE";                 // 0x120, 48 bytes
  std::string engname = "TEST OVERSEAS TITLE";                 // 0x150, 48 bytes
  std::uint32_t romend = 0x0007FFFF;                           // 0x1A4, 4 bytes: 4 Mbit
  std::string backupram = "  ";                                // 0x1B0, 2 bytes ("RA" = RAM)
  std::string country = "JUE";                                 // 0x1F0, 3 bytes
};

// A plain image of `size` bytes holding `header`. Every other byte is a filler that depends on
// its position (never blanks), so a read from the wrong place shows. An image shorter than
// 0x200 bytes holds the header cut at `size`.
std::string buildplain(const cartridgeheader& header, std::size_t size);

// The half-split layout of a plain image: its odd-addressed bytes, then its even-addressed ones.
std::string tohalfsplit(const std::string& plain);

// The block-interleaved layout of a plain image: a 512-byte file header, then 16 KiB blocks each
// holding the block's odd-addressed bytes and then its even-addressed ones. A last partial block
// is padded with zero bytes.
std::string toblockinterleaved(const std::string& plain);

}  // namespace fixture
