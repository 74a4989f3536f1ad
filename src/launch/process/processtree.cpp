#include "launch/process/processtree.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "common/filedescriptor.h"
#include "common/folderlisting.h"

namespace {

// What /proc/<pid>/stat says of a process: "pid (name) S ppid pgrp session ...", where the name
// may hold blanks and parentheses, so the fields are read after the last ')'.
struct processstat {
  char state = 0;
  int session = 0;
};

bool readstat(const std::string& path, processstat& stat) {
  const filedescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    return false;
  }
  std::array<char, 1024> buffer{};
  const ssize_t got = read(fd.get(), buffer.data(), buffer.size() - 1);
  if (got <= 0) {
    return false;
  }
  const std::string text(buffer.data(), static_cast<std::size_t>(got));
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 4 >= text.size()) {
    return false;
  }
  stat.state = text[close + 2];
  // After the state: the parent, the process group, then the session.
  const char* field = text.c_str() + close + 3;
  for (int skip = 0; skip < 3; ++skip) {
    char* end = nullptr;
    const long value = std::strtol(field, &end, 10);
    if (end == field) {
      return false;
    }
    stat.session = static_cast<int>(value);
    field = end;
  }
  return true;
}

bool readstat(int pid, processstat& stat) {
  return readstat("/proc/" + std::to_string(pid) + "/stat", stat);
}

bool running(const processstat& stat) {
  return stat.state != 'Z' && stat.state != 'X';
}

}  // namespace

bool processended(int pid) {
  processstat stat;
  return pid <= 0 || !readstat(pid, stat) || !running(stat);
}

bool insession(int pid, int session) {
  processstat stat;
  return pid > 0 && session > 0 && readstat(pid, stat) && stat.session == session;
}

bool sessionrunning(int session) {
  if (session <= 0) {
    return false;
  }
  // The leader is asked first: while it runs, no listing is needed.
  if (processstat leader;
      readstat(session, leader) && running(leader) && leader.session == session) {
    return true;
  }
  bool found = false;
  listfolder("/proc", [&](std::string_view entry) {
    if (entry.front() < '1' || entry.front() > '9') {
      return true;
    }
    processstat stat;
    found = readstat("/proc/" + std::string(entry) + "/stat", stat) && stat.session == session &&
            running(stat);
    return !found;
  });
  return found;
}
