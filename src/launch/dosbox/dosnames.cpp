/*
 * Decides whether a file name can go to DOS as it is and builds an 8.3 alias when it cannot. The
 * check and the alias rest on the same character set and device list, so a character the check
 * refuses is one the alias drops. Nothing here looks at the disk or at other names, so two names
 * can get the same alias.
 */
#include "launch/dosbox/dosnames.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "common/text.h"

namespace {

constexpr std::size_t kDosBaseLength = 8;
constexpr std::size_t kDosExtensionLength = 3;
constexpr const char* kAliasFallback = "GAME";

// The names DOS opens as devices, whatever the extension; EMMXXXX0 is DOSBox's memory manager.
constexpr std::array<std::string_view, 13> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1",   "COM2",    "COM3",
    "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$", "EMMXXXX0"};

bool isdoschar(char c) {
  if (isasciialnum(c)) {
    return true;
  }
  return std::string_view("!#$&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// Upper-cased first because the list is in capitals: "con" is a device too.
bool isdevice(const std::string& base) {
  const std::string upper = asciiuppercased(base);
  for (const std::string_view device : kDeviceNames) {
    if (upper == device) {
      return true;
    }
  }
  return false;
}

bool isdosword(const std::string& word, std::size_t longest) {
  if (word.empty() || word.size() > longest) {
    return false;
  }
  for (const char c : word) {
    if (!isdoschar(c)) {
      return false;
    }
  }
  return true;
}

// Up to `longest` valid characters of `part`, upper-cased.
std::string validprefix(const std::string& part, std::size_t longest) {
  std::string kept;
  for (const char c : part) {
    if (kept.size() == longest) {
      break;
    }
    if (isdoschar(c)) {
      kept += asciiupper(c);
    }
  }
  return kept;
}

}  // namespace

bool isdosname(const std::string& name) {
  // Splits at the first dot, so "A.B.C" leaves "B.C" as the extension, which fails because a dot
  // is no valid character.
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  if (!isdosword(base, kDosBaseLength) || isdevice(base)) {
    return false;
  }
  return dot == std::string::npos || isdosword(name.substr(dot + 1), kDosExtensionLength);
}

std::string dosalias(const std::string& name) {
  // Splits at the last dot instead: "a.b.c" gives "AB.C", the inner dot being dropped.
  const std::size_t dot = name.rfind('.');
  std::string base = validprefix(name.substr(0, dot), kDosBaseLength);
  if (base.empty()) {
    base = kAliasFallback;
  } else if (isdevice(base)) {
    base += '_';
  }
  const std::string extension = dot == std::string::npos
                                    ? std::string()
                                    : validprefix(name.substr(dot + 1), kDosExtensionLength);
  return extension.empty() ? base : base + "." + extension;
}

std::string dossavename(const std::string& dosname) {
  // Without a dot the whole name is kept: "GAME" gives "GAME.SAV".
  return dosname.substr(0, dosname.find('.')) + ".SAV";
}
