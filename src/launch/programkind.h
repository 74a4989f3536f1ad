#pragma once

#include <cstdint>
#include <string>

// How an emulator program is run: as it is, through Wine, or in DOSBox.
enum class programkind { native, windows, dos };

struct programtype {
  programkind kind = programkind::native;
  // A Windows program's machine field from its PE header (kMachineI386, kMachineAmd64, ...);
  // 0 for any other kind.
  std::uint16_t machine = 0;
};

inline constexpr std::uint16_t kMachineI386 = 0x14c;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;

// The kind of program `path` holds, from its first bytes. A file that begins with "MZ" is a
// Windows program when the offset at 0x3C names a "PE\0\0" signature and the relocation table
// offset at 0x18 is at least 0x40, else a DOS program. Anything else, and a file that cannot be
// read, is native: it is started as it is and fails as the system says. The file is opened
// without blocking and only an ordinary file is read.
programtype classifyprogram(const std::string& path);
