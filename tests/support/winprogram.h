#pragma once

#include <cstdint>
#include <string>

// The first bytes of DOS and Windows programs, as the launcher tells them apart.
namespace fixture {

// An MZ header of 0x40 bytes with the relocation offset at 0x18 and the new-header offset at
// 0x3C; `pe` is written at that offset when not empty.
std::string mzprogram(std::uint16_t relocation, std::uint32_t newheader, const std::string& pe);

// The "PE\0\0" signature followed by the machine field.
std::string pesignature(std::uint16_t machine);

// The head of a Windows program for `machine`: enough to be classified, not to run.
std::string windowsprogram(std::uint16_t machine);

}  // namespace fixture
