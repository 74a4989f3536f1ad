#pragma once

#include <cstddef>
#include <string>

#include "common/text.h"

namespace fixture {

// A parameterised test's name made from a row's description: letters and digits kept, anything
// else an underscore, the row's index in front so that names stay unique.
inline std::string testname(const std::string& description, std::size_t index) {
  std::string name = "r" + std::to_string(index) + "_";
  for (const char c : description) {
    name += isasciialnum(c) ? c : '_';
  }
  return name;
}

}  // namespace fixture
