#pragma once

#include <functional>
#include <memory>
#include <string>

#include "launch/process/childreaper.h"

// What a start did: `started`, with the started program's process (`pid`), or the text of the
// message box to show (`message`). A start that went ahead may still have something to tell
// (files of an earlier run kept under other names, say): `notice`, shown once the start is under
// way, never in place of a failure's message. `child` follows the started process to its end
// (childreaper.h), and `program` is what a message about that end names: the emulator program.
struct launchresult {
  bool started = false;
  std::string message;
  int pid = 0;
  std::string notice = {};
  std::shared_ptr<const childrecord> child = {};
  std::string program = {};
};

// Tells the user something before a start goes on; the start waits until it returns.
using launchnotice = std::function<void(const std::string&)>;
