#pragma once

#include <functional>
#include <string>

// What a start did: `started`, with the started program's process (`pid`), or the text of the
// message box to show (`message`).
struct launchresult {
  bool started = false;
  std::string message;
  int pid = 0;
};

// Tells the user something before a start goes on; the start waits until it returns.
using launchnotice = std::function<void(const std::string&)>;
