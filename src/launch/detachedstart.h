#pragma once

#include <string>
#include <vector>

// What a start runs: the program file, the words it receives after its own name, and the folder
// it runs in. Every text is bytes as the file system and the emulator take them.
struct emucommand {
  std::string program;
  std::vector<std::string> arguments;
  std::string folder;
  // The launcher's descriptors the program receives, beside standard input, output and error
  // (a DOSBox run's helper holds its folder's lock this way); every other one is closed for it.
  std::vector<int> inherited = {};
};

// The step of a start that failed.
enum class startstep {
  none,      // the program runs
  launcher,  // the launcher could not make the process (pipe, fork)
  folder,    // changing to the command's folder
  program,   // executing the program
};

// How a start went: the program's process once it runs (or ran, since it may end at once), else
// the step that failed and the system's error number for it.
struct startoutcome {
  int pid = 0;
  startstep failed = startstep::none;
  int error = 0;
};

// Starts `command` without a shell and without waiting: the program runs in a session of its own,
// outlives the launcher and is never its child to reap. The launcher's own current folder stays as
// it is and the environment passes unchanged. A relative program path means the launcher's folder.
// Returns once the program is running or has failed.
startoutcome startdetached(const emucommand& command);
