#pragma once

#include <string>

// How the follow tests run: their main sets this up before the application starts.
struct followsetup {
  std::string limit;          // the inotify limit set to 0: "watches", "instances" or none
  bool limited = false;       // the limit could be set
  bool unprivileged = false;  // the process runs as a user whom file modes stop
};

int runfollowtests(int argc, char** argv, const followsetup& setup);
