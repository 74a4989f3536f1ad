#pragma once

#include <cstdint>
#include <string>

// How an emulator program is run: as it is, through Wine, or in DOSBox; or not at all, when it
// begins as DOS and Windows programs do but cannot be one.
enum class programkind { native, windows, dos, unrunnable };

struct programtype {
  programkind kind = programkind::native;
  // A Windows program's machine field from its PE header (kMachineI386, kMachineAmd64, ...);
  // kMachineI386 for a 16-bit Windows program, which runs in Wine's 32-bit side; 0 for any other
  // kind.
  std::uint16_t machine = 0;
};

inline constexpr std::uint16_t kMachineI386 = 0x14c;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;

// The kind of program `path` holds, from its first bytes, as the loaders that run it read them.
// A file that begins with "MZ" is a Windows program when the offset at 0x3C names, within the
// file, a "PE\0\0" signature with its machine field, or a whole 16-bit Windows ("NE") header
// whose target system at 0x36 is Windows or unknown (0, 2 or 4); as Windows and Wine do, the
// relocation table offset at 0x18 is not looked at. Otherwise a file that begins with "MZ" or "ZM"
// is a DOS program when DOSBox can load it: the fixed header (0x1C bytes) there, a header size
// (paragraphs at 0x08) of at least that, bytes in the file past it, and a load image (the pages at
// 0x04, of which DOSBox keeps the low 11 bits) that extends past the header; the image may claim
// more than the file holds, and the bytes of the last page (0x02) are not looked at, as DOSBox
// reads what there is. Anything else that begins so is unrunnable: DOSBox given such a file
// spins without end. Anything else, and a file that cannot be read, is native: it is started as
// it is and fails as the system says. The file is opened without blocking and only an ordinary
// file is read.
programtype classifyprogram(const std::string& path);
