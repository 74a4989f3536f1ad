#include "launch/processtree.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>

namespace {

// A process tree deeper than this is no start of ours.
constexpr int kDeepestLink = 64;

// The state letter and parent of `pid` from /proc/<pid>/stat: "pid (name) S ppid ...", where
// the name may hold blanks and parentheses, so the fields are read after the last ')'.
bool readstat(int pid, char& state, int& parent) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  std::array<char, 1024> buffer{};
  const ssize_t got = read(fd, buffer.data(), buffer.size() - 1);
  close(fd);
  if (got <= 0) {
    return false;
  }
  const std::string text(buffer.data(), static_cast<std::size_t>(got));
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 4 >= text.size()) {
    return false;
  }
  state = text[close + 2];
  parent = std::atoi(text.c_str() + close + 4);
  return true;
}

}  // namespace

bool processended(int pid) {
  char state = 0;
  int parent = 0;
  return pid <= 0 || !readstat(pid, state, parent) || state == 'Z' || state == 'X';
}

bool descendsfrom(int pid, int ancestor) {
  for (int step = 0; step < kDeepestLink && pid > 1; ++step) {
    if (pid == ancestor) {
      return true;
    }
    char state = 0;
    int parent = 0;
    if (!readstat(pid, state, parent)) {
      return false;
    }
    pid = parent;
  }
  return false;
}
