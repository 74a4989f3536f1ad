#include "launch/detachedstart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/paths.h"

extern char** environ;

namespace {

// What the children send back through the report pipe, one record a write (atomic, being far
// below PIPE_BUF): the program's process id, or the step that failed with its errno.
enum recordkind : int { kStarted = 0, kLauncherFailed = 1, kFolderFailed = 2, kProgramFailed = 3 };

struct record {
  int kind = kStarted;
  int value = 0;
};

// Everything a child uses, made before the fork: after it only async-signal-safe calls.
struct childplan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  const char* folder = nullptr;
  const int* inherited = nullptr;
  std::size_t inheritedcount = 0;
  int highestfd = 0;  // for the slow way of closing, where close_range is missing
  int report = -1;
};

void sendrecord(int fd, int kind, int value) {
  const record message{kind, value};
  while (write(fd, &message, sizeof message) < 0 && errno == EINTR) {
  }
}

// Every descriptor above standard error closes on exec, but those the plan names.
void closeforprogram(const childplan& plan) {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd <= plan.highestfd; ++fd) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  for (std::size_t i = 0; i < plan.inheritedcount; ++i) {
    fcntl(plan.inherited[i], F_SETFD, 0);
  }
}

// The grandchild: a new session, the working folder, signals as a fresh program expects them
// (the launcher may ignore or block some), then the program. Reaching the end means it failed.
[[noreturn]] void runprogram(const childplan& plan) {
  setsid();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      action.sa_handler = SIG_DFL;
      sigaction(signal, &action, nullptr);
    }
  }
  closeforprogram(plan);
  if (plan.folder[0] != '\0' && chdir(plan.folder) != 0) {
    sendrecord(plan.report, kFolderFailed, errno);
    _exit(127);
  }
  execve(plan.program, plan.argv, environ);
  sendrecord(plan.report, kProgramFailed, errno);
  _exit(127);
}

// The middle child ends at once, so the program is adopted by init and never left a zombie.
[[noreturn]] void runmiddle(const childplan& plan) {
  const pid_t program = fork();
  if (program == 0) {
    runprogram(plan);
  }
  if (program < 0) {
    sendrecord(plan.report, kLauncherFailed, errno);
    _exit(0);
  }
  sendrecord(plan.report, kStarted, program);
  _exit(0);
}

// Reads the records until every child has let go of the pipe.
startoutcome readreport(int fd) {
  startoutcome outcome;
  record message;
  std::size_t got = 0;
  while (true) {
    const ssize_t read = ::read(fd, reinterpret_cast<char*>(&message) + got, sizeof message - got);
    if (read < 0 && errno == EINTR) {
      continue;
    }
    if (read <= 0) {
      break;
    }
    got += static_cast<std::size_t>(read);
    if (got < sizeof message) {
      continue;
    }
    got = 0;
    if (message.kind == kStarted) {
      outcome.pid = message.value;
    } else if (outcome.failed == startstep::none) {
      outcome.failed = message.kind == kFolderFailed    ? startstep::folder
                       : message.kind == kProgramFailed ? startstep::program
                                                        : startstep::launcher;
      outcome.error = message.value;
    }
  }
  return outcome;
}

}  // namespace

startoutcome startdetached(const emucommand& command) {
  // The child changes to its working folder before it loads the program, so a program path
  // relative to the launcher's own folder is made absolute first.
  const std::string program = absolutepath(command.program);
  std::vector<char*> argv;
  argv.reserve(command.arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& word : command.arguments) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  const long openmax = sysconf(_SC_OPEN_MAX);

  // The exec closes the pipe's write end; a failure record arriving before that tells why.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return {0, startstep::launcher, errno};
  }
  const childplan plan{
      .program = program.c_str(),
      .argv = argv.data(),
      .folder = command.folder.c_str(),
      .inherited = command.inherited.data(),
      .inheritedcount = command.inherited.size(),
      .highestfd = openmax > 0 && openmax < INT_MAX ? static_cast<int>(openmax) - 1 : 1023,
      .report = report[1],
  };
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return {0, startstep::launcher, error};
  }
  if (child == 0) {
    close(report[0]);
    runmiddle(plan);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const startoutcome outcome = readreport(report[0]);
  close(report[0]);
  if (outcome.failed == startstep::none && outcome.pid == 0) {
    return {0, startstep::launcher, ECHILD};
  }
  return outcome;
}
