#pragma once

#include <memory>
#include <string>
#include <vector>

#include "launch/process/childreaper.h"

// What a start runs: the program file, the words it receives after its own name, and the folder
// it runs in. Every text is bytes as the file system and the emulator take them.
struct emucommand {
  std::string program;
  std::vector<std::string> arguments;
  std::string folder;
  // The launcher's descriptors the program receives, beside standard input, output and error
  // (a DOSBox run's helper holds its run's lock this way); every other one is closed for it.
  std::vector<int> inherited = {};
};

// The step of a start that failed.
enum class startstep {
  none,      // the program runs
  launcher,  // the launcher could not make the process (pipe, fork)
  folder,    // changing to the command's folder
  program,   // executing the program
};

// How a start went: the started process once it runs (or ran,
// since it may end at once), else the step that failed and the system's error number for it.
// `child` follows the started process to its end (childreaper.h), a failed one too.
struct startoutcome {
  int pid = 0;
  startstep failed = startstep::none;
  int error = 0;
  std::shared_ptr<const childrecord> child = {};
};

// Starts `command` without a shell and without waiting. The started process is the launcher's
// child, reaped by it as soon as it ends (reapchild), in a session of its own whose id is its
// process id: whatever the program starts stays in that session unless it makes one of its own.
// It outlives the launcher, init adopting it then. Its standard error is a pipe whose every byte
// the launcher copies on to its own standard error, keeping the last for a message; a keeper
// (a shell running cat, in a session of its own) holds the pipe open and copies on in the
// launcher's place once the launcher has gone. The launcher's own
// current folder stays as it is and the environment passes unchanged. A relative program path
// means the launcher's folder. Returns once the program is running or has failed.
startoutcome startdetached(const emucommand& command);
