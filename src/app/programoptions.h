#pragma once

#include <optional>
#include <string>

// What the command line `tovix-loader [options] [PATH]` asks for.
struct programoptions {
  // Set when the run ends here: 0 after --help, --help-all or --version (printed to standard
  // output), 2 after an unknown option or a second PATH (one line on standard error).
  std::optional<int> exitstatus;
  std::optional<std::string> path;  // the PATH given, as its bytes; none when none was given
  // How many words of argv, from the first, the application object may see: all but a "--" that
  // ends the options and the words after it, which are the PATH's alone.
  int qtargc = 0;
};

// Reads the command line before any window exists, so that --help and --version need no display.
// Qt's own options (-platform, -style and the rest) are accepted and left in argv for the
// application object to take, up to a "--" (see programoptions::qtargc).
programoptions readprogramoptions(int argc, char** argv);
