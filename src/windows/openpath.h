#pragma once

#include <string>
#include <string_view>

// What the main window does with a path named on the command line: show a folder, select an
// image in its folder, or say why it does neither.
struct openplan {
  std::string folder;  // absolute folder for the games location; empty: nothing changes
  std::string image;   // name to select in that folder, spelt as stored; empty: none
  std::string error;   // message naming the path and why it is not opened; empty: none
};

// A folder is shown as it is. A file is an image when the game list would list it: an ordinary
// file (links followed), not hidden, whose name matches one of the ";"-separated `pattern`s.
// Errors read "cannot open '<path>': <reason>", the reason being the system's for a path that
// cannot be reached, "the launcher does not list hidden files", "not an ordinary file", or for
// another extension "the launcher lists ".bin", ".md", ".mgd" and ".smd" images".
openplan planopen(const std::string& path, std::string_view pattern);
