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
  std::vector<std::string> leftovers;
  // A descriptor, open across exec, that the watcher too keeps open until it has removed the
  // leftovers, so that a lock on it is held while the program or its watcher lives; -1 for none.
  int keepopen = -1;
};

// Starts `command` without a shell and without waiting: the program runs in a session of its own,
// outlives the launcher and is never its child to reap. With leftovers, a small watcher of ours
// (a copy of the launcher holding no descriptors) waits for the program and then removes them. The
// launcher's own current folder stays as it is and the environment passes unchanged, as do
// descriptors opened without close-on-exec (the lock of a DOSBox run's folder travels that way). A
// relative program path means the launcher's folder. Returns empty text once the program is
// running, else the system's reason why it could not be run ("Permission denied", "Exec format
// error", "No such file or directory").
std::string startdetached(const emucommand& command);
