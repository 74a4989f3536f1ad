#pragma once

#include <cstdint>
#include <string>

// The first bytes of DOS and Windows programs, as the launcher tells them apart.
namespace fixture {

// An MZ header of 0x40 bytes (four paragraphs) with the relocation offset at 0x18 and the
// new-header offset at 0x3C, then 0x10 bytes of code; `pe` is written at that offset when not
// empty. The page fields describe the whole file as the load image.
std::string mzprogram(std::uint16_t relocation, std::uint32_t newheader, const std::string& pe);

// The head of a DOS program that DOS can load: an MZ header with the relocation table at 0x1C,
// and code after it.
std::string dosprogram();

// `bytes` with the MZ page fields (0x02 and 0x04) made to describe `length` bytes of load image.
std::string withloadlength(std::string bytes, std::uint32_t length);

// The "PE\0\0" signature followed by the machine field.
std::string pesignature(std::uint16_t machine);

// A whole 16-bit ("NE") header for the target system `target` (0x36: 1 OS/2, 2 Windows).
std::string neheader(std::uint8_t target);

// The head of a Windows program for `machine`: enough to be classified, not to run.
std::string windowsprogram(std::uint16_t machine);

}  // namespace fixture
