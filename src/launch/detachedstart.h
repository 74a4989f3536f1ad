#pragma once

#include <string>
#include <vector>

// What a start runs: the program file, the words it receives after its own name, and the folder
// it runs in. Every text is bytes as the file system and the emulator take them.
struct emucommand {
  std::string program;
  std::vector<std::string> arguments;
  std::string folder;
  // What the launcher made for this run alone: once the program has ended (or could not be run),
  // each path is removed in turn (a symbolic link, never what it points to; a folder only when
  // empty by then), whether or not the launcher still runs. Anything else stays: a link that the
  // program replaced with a file of its own is the program's.
  std::vector<std::string> leftovers = {};
  // The launcher's descriptors the program receives, beside standard input, output and error
  // (a DOSBox run holds its folder's lock this way); every other one is closed for it. The
  // watcher keeps them open too until it has removed the leftovers, so that a lock on one is held
  // while the program or its watcher lives.
  std::vector<int> inherited = {};
  // Called by the watcher once the program has ended, before the leftovers go, with `context`:
  // in a forked copy of the launcher, so it may make only async-signal-safe calls, and everything
  // it uses must have been made before the start. Null for none.
  void (*afterend)(const void* context) = nullptr;
  const void* afterendcontext = nullptr;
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
// outlives the launcher and is never its child to reap. With leftovers or `afterend`, a small
// watcher of ours
// (a copy of the launcher holding no descriptors) waits for the program and then does both. The
// launcher's own current folder stays as it is and the environment passes unchanged. A relative
// program path means the launcher's folder. Returns once the program is running or has failed.
startoutcome startdetached(const emucommand& command);
