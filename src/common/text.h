#pragma once

#include <string>

// Upper-casing as names are compared here: ASCII letters only, so the bytes of UTF-8 names and of
// header runs are never changed otherwise.
constexpr char upperchar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string uppercased(std::string text) {
  for (char& c : text) {
    c = upperchar(c);
  }
  return text;
}
