#pragma once

#include <string>
#include <vector>

// What a start runs: the program file, the words it receives after its own name, and the folder
// it runs in. Every text is bytes as the file system and the emulator take them.
struct emucommand {
  std::string program;
  std::vector<std::string> arguments;
  std::string folder;
};

// Starts `command` without a shell and without waiting: the program runs in a session of its own,
// outlives the launcher and is never its child to reap. The launcher's own current folder stays as
// it is and the environment passes unchanged, as do descriptors opened without close-on-exec (the
// lock of a DOSBox run's folder travels that way). A relative program path means the launcher's
// folder.
// Returns empty text once the program is running, else the system's reason why it could not be
// run ("Permission denied", "Exec format error", "No such file or directory").
std::string startdetached(const emucommand& command);
