#pragma once

#include <functional>
#include <string>

namespace fixture {

// What a child process gave back: the text its body gave, and how it ended.
struct childoutcome {
  std::string text;
  int exitstatus = -1;  // the status it exited with; -1 when it did not exit (or never started)
  int signal = 0;       // the signal that ended it; 0 when none did
};

// Runs `body` in a child process made by fork, which passes the text `body` gives back through a
// pipe and exits with status 0 (1 when the text cannot be passed on). `body` may end the child
// with a status of its own, and may change what only the child should have (its user, its limits).
childoutcome runinchild(const std::function<std::string()>& body);

// How a child ended, for a failure message: "status 3", "signal 25 (File size limit exceeded)".
std::string describeend(const childoutcome& outcome);

// For its life, makes this process the one that every process it starts, however detached, is
// left to (PR_SET_CHILD_SUBREAPER), so that whether a start made any process is told at once and
// for certain, without waiting to see whether one shows itself. Make it before the start, in a
// test process that has no child of its own yet.
class descendantwatch {
 public:
  descendantwatch();
  ~descendantwatch();
  descendantwatch(const descendantwatch&) = delete;
  descendantwatch& operator=(const descendantwatch&) = delete;

  // False when this process could not become the subreaper; then `none` says nothing.
  bool watching() const { return watching_; }
  // True when this process has no child at all, running or ended: none was started.
  bool none() const;

 private:
  bool watching_ = false;
};

}  // namespace fixture
