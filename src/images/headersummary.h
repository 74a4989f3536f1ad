#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The six texts shown for a cartridge image. Header bytes are one character per byte (a byte
// run), shown unchanged, trailing blanks and unprintable bytes included.
struct headersummary {
  std::string copyright;  // system name and copyright line, cartridge 0x100, 32 bytes
  std::string japname;    // domestic title, 0x120, 48 bytes
  std::string engname;    // overseas title, 0x150, 48 bytes
  std::string country;    // getcountry of 0x1F0
  std::string size;       // str2mb of 0x1A4, then " Mbits"
  std::string backupram;  // "Yes - Saved File Exists", "Yes - No Saved File Exists" or "No"

  bool operator==(const headersummary&) const = default;
};

// What the window shows when there is no summary: a message box with `text` and `title`.
// An empty title means the program's own title.
struct summaryerror {
  std::string title;
  std::string text;
};

// Either the summary or the reason there is none. The image is opened read-only and is closed
// again before this returns, on every path.
struct summaryresult {
  std::optional<headersummary> summary;
  summaryerror error;
};

summaryresult getsummary(const std::string& folder, const std::string& filename);
