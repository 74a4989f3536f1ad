#include "launch/process/detachedstart.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/paths.h"

extern char** environ;

namespace {

// What the child sends back through the report pipe, one record a write (atomic, being far below
// PIPE_BUF): the step that failed with its errno. Nothing when the program runs.
enum recordkind : int { kLauncherFailed = 1, kFolderFailed = 2, kProgramFailed = 3 };

struct record {
  int kind = kLauncherFailed;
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
  int errors = -1;  // the write end of the program's standard error
};

// The keeper of a program's standard error: it holds the pipe's read end and waits until the
// launcher lets go of the pipe on its descriptor 3 (the launcher ended, or saw the program's
// standard error to its end), then copies on what comes, to the launcher's standard error while
// that takes it and to nowhere after, so that no writer of the pipe ever meets SIGPIPE or a full
// pipe because the launcher went first.
constexpr const char* kKeeperShell = "/bin/sh";
// It runs the system's own tools by their paths, in an environment of its own, whatever PATH
// the program is given.
// Its wait is the shell's own read, so that nothing more is started until it ends.
constexpr const char* kKeeperScript =
    "read -r _ <&3; exec 3<&-; /bin/cat; exec /bin/cat >/dev/null";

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

// Signals as a fresh program expects them: the launcher may ignore or block some.
void resetsignals() {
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
}

// The working folder, then the program. Reaching the end means it failed.
[[noreturn]] void runprogram(const childplan& plan) {
  if (plan.folder[0] != '\0' && chdir(plan.folder) != 0) {
    sendrecord(plan.report, kFolderFailed, errno);
    _exit(127);
  }
  execve(plan.program, plan.argv, environ);
  sendrecord(plan.report, kProgramFailed, errno);
  _exit(127);
}

// The child the launcher reaps: a new session, whose id is its process id, with the program's
// standard error; then the program itself.
[[noreturn]] void runchild(const childplan& plan) {
  setsid();
  resetsignals();
  dup2(plan.errors, STDERR_FILENO);
  closeforprogram(plan);
  runprogram(plan);
}

// Reads the records until the child has let go of the pipe.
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
    if (outcome.failed == startstep::none) {
      outcome.failed = message.kind == kFolderFailed    ? startstep::folder
                       : message.kind == kProgramFailed ? startstep::program
                                                        : startstep::launcher;
      outcome.error = message.value;
    }
  }
  return outcome;
}

// Moves a pipe's ends above standard error, where a launcher started without some of those got
// them: the children put their own standard descriptors in place there.
bool abovestandard(int (&fds)[2]) {
  for (int& fd : fds) {
    if (fd <= STDERR_FILENO) {
      const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (moved < 0) {
        return false;
      }
      close(fd);
      fd = moved;
    }
  }
  return true;
}

void closepair(int (&fds)[2]) {
  for (int& fd : fds) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
}

// Starts the keeper of the pipe `errors` (see kKeeperScript) in a session of its own, so that the
// launcher's terminal and its signals pass it by, with signals as a fresh program has them: the
// pipe's read end as its input, the launcher's standard error as its output, the waiting pipe's
// read end as descriptor 3 and nothing else. Spawned, not forked: the launcher's memory is not
// copied for it. Its process id, or 0 when it cannot be started, which leaves the program's
// standard error to the launcher alone.
pid_t startkeeper(int (&errors)[2], int (&alive)[2]) {
  char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                        const_cast<char*>(kKeeperScript), nullptr};
  char* const none[] = {nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    return 0;
  }
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return 0;
  }
  sigset_t all;
  sigfillset(&all);
  sigset_t nothing;
  sigemptyset(&nothing);
  pid_t keeper = 0;
  const bool prepared =
      posix_spawn_file_actions_adddup2(&actions, errors[0], STDIN_FILENO) == 0 &&
      posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO) == 0 &&
      posix_spawn_file_actions_adddup2(&actions, alive[0], 3) == 0 &&
      posix_spawn_file_actions_addclosefrom_np(&actions, 4) == 0 &&
      posix_spawnattr_setflags(
          &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
      posix_spawnattr_setsigmask(&attributes, &nothing) == 0 &&
      posix_spawnattr_setsigdefault(&attributes, &all) == 0;
  if (prepared && posix_spawn(&keeper, kKeeperShell, &actions, &attributes, argv, none) != 0) {
    keeper = 0;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return keeper;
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
  const int highestfd = openmax > 0 && openmax < INT_MAX ? static_cast<int>(openmax) - 1 : 1023;

  // The exec closes the report pipe's write end; a failure record arriving before that tells why.
  int report[2] = {-1, -1};
  int errors[2] = {-1, -1};
  int alive[2] = {-1, -1};
  if (pipe2(report, O_CLOEXEC) != 0 || !abovestandard(report) || pipe2(errors, O_CLOEXEC) != 0 ||
      !abovestandard(errors) || pipe2(alive, O_CLOEXEC) != 0 || !abovestandard(alive)) {
    const int error = errno;
    closepair(report);
    closepair(errors);
    closepair(alive);
    return {0, startstep::launcher, error};
  }
  const pid_t keeper = startkeeper(errors, alive);
  close(alive[0]);
  const childplan plan{
      .program = program.c_str(),
      .argv = argv.data(),
      .folder = command.folder.c_str(),
      .inherited = command.inherited.data(),
      .inheritedcount = command.inherited.size(),
      .highestfd = highestfd,
      .report = report[1],
      .errors = errors[1],
  };
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    closepair(report);
    close(errors[1]);
    reapchild(0, errors[0], alive[1], keeper);
    return {0, startstep::launcher, error};
  }
  if (child == 0) {
    runchild(plan);
  }
  close(report[1]);
  close(errors[1]);
  startoutcome outcome = readreport(report[0]);
  close(report[0]);
  outcome.pid = child;
  outcome.child = reapchild(child, errors[0], alive[1], keeper);
  return outcome;
}
