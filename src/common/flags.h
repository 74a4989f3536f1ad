#pragma once

#include <cstdint>

// A flag is -1 for true and 0 for false, as the settings file stores it; any non-zero value
// tests as true, and "not" is the bitwise complement (so not 0 is -1 and not -1 is 0).
using flag = std::int16_t;

inline constexpr flag kTrue = -1;
inline constexpr flag kFalse = 0;

constexpr bool isset(int value) {
  return value != 0;
}

constexpr flag flagnot(flag value) {
  return static_cast<flag>(~value);
}

constexpr flag toflag(bool value) {
  return value ? kTrue : kFalse;
}
