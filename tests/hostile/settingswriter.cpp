// Saves the crash test's two records into the settings file named by its argument by turns, for
// as long as it lives, and writes one byte to its standard output once the first save is done.
// The crash test kills it at random moments. With --unprivileged it saves as the user "nobody"
// when started as root, who may write another user's file but not give a new one to them.

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "savecrash.h"
#include "settings/settingsfile.h"
#include "support/unprivileged.h"

int main(int argc, char** argv) {
  const bool unprivileged = argc == 3 && std::string(argv[1]) == "--unprivileged";
  if (argc != 2 && !unprivileged) {
    std::fprintf(stderr, "usage: settingswriter [--unprivileged] <settings file>\n");
    return 2;
  }
  if (unprivileged && !becomeunprivileged()) {
    std::fprintf(stderr, "settingswriter: cannot become the unprivileged user\n");
    return 1;
  }
  const std::string file = argv[argc - 1];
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
