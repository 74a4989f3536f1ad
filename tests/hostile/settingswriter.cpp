// Saves the crash test's two records into the settings file named by its argument by turns, for
// as long as it lives, and writes one byte to its standard output once the first save is done.
// The crash test kills it at random moments.

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "savecrash.h"
#include "settings/settingsfile.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: settingswriter <settings file>\n");
    return 2;
  }
  const std::string file = argv[1];
  const launchsettings records[] = {savecrash::firstrecord(), savecrash::secondrecord()};
  for (unsigned long round = 0;; ++round) {
    if (const std::optional<std::string> error = writesettings(records[round % 2], file)) {
      std::fprintf(stderr, "settingswriter: %s\n", error->c_str());
      return 1;
    }
    if (round == 0 && write(STDOUT_FILENO, "w", 1) != 1) {
      return 1;
    }
  }
}
