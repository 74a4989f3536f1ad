#pragma once

#include <cstdint>
#include <string>

// How an emulator program is run: as it is, through Wine, or in DOSBox; or not at all, when it
// begins as DOS and Windows programs do but cannot be one.
enum class programkind { native, windows, dos, unrunnable };

struct programtype {
  programkind kind = programkind::native;
  // A Windows program's machine field from its PE header (kMachineI386, kMachineAmd64, ...);
  // 0 for any other kind.
  std::uint16_t machine = 0;
};

inline constexpr std::uint16_t kMachineI386 = 0x14c;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;

// The kind of program `path` holds, from its first bytes. A file that begins with "MZ" is a
// Windows program when the relocation table offset at 0x18 is at least 0x40 and the offset at
// 0x3C names a "PE\0\0" signature; it is unrunnable when that offset lies past the file's end.
// Otherwise it is a DOS program when its header describes one within the file: the fixed header
// (0x1C bytes) there, a header size (paragraphs at 0x08) of at least that, and a load image (the
// pages at 0x04, the last one's bytes at 0x02) that extends past the header and ends within the
// file; else unrunnable (DOSBox given such a file spins without end). Anything else, and a file
// that cannot be read, is native: it is started as it is and fails as the system says. The file
// is opened without blocking and only an ordinary file is read.
programtype classifyprogram(const std::string& path);
