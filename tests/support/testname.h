#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace fixture {

// A parameterised test's name made from a row's description: letters and digits kept, anything
// else an underscore, the row's index in front so that names stay unique.
inline std::string testname(const std::string& description, std::size_t index) {
  std::string name = "r" + std::to_string(index) + "_";
  for (const char c : description) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

}  // namespace fixture
