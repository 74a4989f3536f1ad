/*
 * Runs test code in a forked child and collects its text and its end, and tells whether this
 * process has any children. Text travels through a pipe that the parent reads to its end before it
 * waits for the child. The outcome starts as "never started" and is filled in as far as the run
 * gets.
 */
#include "support/childprocess.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace fixture {

namespace {

bool writeall(int fd, const std::string& text) {
  // One write may take just part of the text, so the loop continues from what was accepted.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

childoutcome runinchild(const std::function<std::string()>& body) {
  childoutcome outcome;
  int pipefds[2];
  if (pipe(pipefds) != 0) {
    return outcome;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipefds[0]);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(writeall(pipefds[1], body()) ? 0 : 1);
  }
  // While the parent held this end open, the read loop below would never see the end of the pipe.
  close(pipefds[1]);
  char buffer[512];
  // Reading comes before waitpid: a child with more text than the pipe holds would block in write
  // and never end.
  for (ssize_t got; (got = read(pipefds[0], buffer, sizeof buffer)) > 0;) {
    outcome.text.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipefds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    return outcome;
  }
  if (WIFEXITED(status)) {
    outcome.exitstatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

std::string describeend(const childoutcome& outcome) {
  if (outcome.signal != 0) {
    return "signal " + std::to_string(outcome.signal) + " (" + strsignal(outcome.signal) + ")";
  }
  if (outcome.exitstatus < 0) {
    return "never started";
  }
  return "status " + std::to_string(outcome.exitstatus);
}

descendantwatch::descendantwatch() : watching_(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0) {}

descendantwatch::~descendantwatch() {
  if (watching_) {
    prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
  }
}

bool descendantwatch::none() const {
  // WNOWAIT leaves an ended child to be waited for; WNOHANG answers at once: 0 while a child
  // runs, ECHILD when there is none.
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

}  // namespace fixture
