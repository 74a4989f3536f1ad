// The DOSBox run's helper: started by the launcher, detached, in a session of its own, it starts
// DOSBox, holds the run's lock while DOSBox lives, brings the run home once DOSBox has ended and
// ends as DOSBox did. Run as "pass", it only starts DOSBox and ends as it did. Either way DOSBox's
// standard output passes through it, for DOSBox's fatal error: that line is told again on
// standard error, and a DOSBox that ended with status 0 after it ends the helper with status 1.
// Run as "clean", it does a whole cleaning of the runs folders it is given. Only the launcher
// runs it; its words are the launcher's and are checked as such.
//
//   tovix-dosrun run <runs> <runs path> <run name> <run> <home> <lock> -- <dosbox> ...
//   tovix-dosrun pass <runs> -- <dosbox> ...
//   tovix-dosrun clean <runs> <runs path> [<runs> <runs path>]...
//
// The numbers are descriptors the launcher opened: the runs folder, the run's folder, the image's
// folder and the run's lock file. DOSBox inherits all of them but the image's folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/systemreason.h"
#include "dosrun/outputwatch.h"
#include "launch/dosbox/dosboxclean.h"
#include "launch/dosbox/dosrunhelper.h"

namespace {

volatile sig_atomic_t dosboxpid = 0;

// A request to end (the session's hang-up, an interrupt, a termination) goes to DOSBox, and the
// helper stays to bring the run home once it has ended.
void passon(int signal) {
  if (dosboxpid > 0) {
    kill(static_cast<pid_t>(dosboxpid), signal);
  }
}

bool readnumber(const char* text, int& number) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 1 << 20) {
    return false;
  }
  number = static_cast<int>(value);
  return true;
}

// Notes for the next start that DOSBox could not be started, and says so now on standard error.
void notenotstarted(int runs, const char* dosbox, int error) {
  const std::string line =
      "DOSBox ('" + std::string(dosbox) + "') could not be started: " + systemreason(error) + ".";
  std::fprintf(stderr, "tovix-dosrun: %s\n", line.c_str());
  const int notes =
      openat(runs, kDosNotStartedNotes,
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (notes >= 0) {
    const std::string text = line + "\n";
    while (write(notes, text.data(), text.size()) < 0 && errno == EINTR) {
    }
    close(notes);
  }
}

// Ends as DOSBox ended: with its exit status, or by its signal; with status 1 for a status 0
// after a fatal error.
[[noreturn]] void endlike(int status, const std::string& fatal) {
  if (!fatal.empty()) {
    std::fprintf(stderr, "%s\n", fatal.c_str());
    std::fflush(stderr);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      _exit(1);
    }
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// How DOSBox ended: the error that kept it from starting (0 when it started), its wait status
// and its fatal error's line (empty when it wrote none).
struct dosboxend {
  int error = 0;
  int status = 0;
  std::string fatal;
};

// Starts DOSBox on `dosbox` (its path, then its arguments) and waits for its end, passing its
// standard output on meanwhile. A request to end goes on to DOSBox; a reader of the helper's
// standard output gone makes no SIGPIPE, for DOSBox must not lose its output's reader with it.
dosboxend startdosbox(char** dosbox) {
  struct sigaction action {};
  action.sa_handler = passon;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    sigaction(signal, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  // DOSBox's end comes as SIGCHLD, let in only while the helper waits for its output, so that
  // the wait cannot miss it.
  struct sigaction noted {};
  noted.sa_handler = [](int) {};
  sigemptyset(&noted.sa_mask);
  sigaction(SIGCHLD, &noted, nullptr);
  sigset_t childend;
  sigset_t waiting;
  sigemptyset(&childend);
  sigaddset(&childend, SIGCHLD);
  sigprocmask(SIG_BLOCK, &childend, &waiting);
  sigdelset(&waiting, SIGCHLD);
  // Without a pipe, DOSBox writes straight to the helper's standard output.
  int output[2];
  const bool piped = pipe2(output, O_CLOEXEC) == 0;
  // The exec closes this pipe's write end; an error number arriving before that tells why it
  // failed.
  dosboxend end;
  int started[2];
  end.error = pipe2(started, O_CLOEXEC) == 0 ? 0 : errno;
  const pid_t child = end.error == 0 ? fork() : -1;
  if (child == 0) {
    close(started[0]);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fallback, nullptr);
    sigprocmask(SIG_UNBLOCK, &childend, nullptr);
    if (!piped || dup2(output[1], STDOUT_FILENO) >= 0) {
      execv(dosbox[0], dosbox);
    }
    const int failure = errno;
    while (write(started[1], &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  if (piped) {
    close(output[1]);
  }
  if (end.error == 0) {
    close(started[1]);
    if (child < 0) {
      end.error = errno;
    } else {
      dosboxpid = child;
      while (read(started[0], &end.error, sizeof end.error) < 0 && errno == EINTR) {
      }
    }
    close(started[0]);
  }
  bool reaped = false;
  if (piped) {
    if (child > 0) {
      end.fatal = copyoutput(output[0], STDOUT_FILENO, waiting, [&]() {
        reaped = reaped || waitpid(child, &end.status, WNOHANG) == child;
        return reaped;
      });
    }
    close(output[0]);
  }
  if (child > 0 && !reaped) {
    while (waitpid(child, &end.status, 0) < 0 && errno == EINTR) {
    }
  }
  return end;
}

int run(int argc, char* argv[]) {
  int runs = -1;
  int runfolder = -1;
  int home = -1;
  int lock = -1;
  if (argc < 10 || !readnumber(argv[2], runs) || !readnumber(argv[5], runfolder) ||
      !readnumber(argv[6], home) || !readnumber(argv[7], lock) ||
      std::string_view(argv[8]) != "--") {
    std::fprintf(stderr, "tovix-dosrun: this program is the launcher's own, not to be run alone\n");
    return 2;
  }
  const std::string runspath = argv[3];
  const std::string runname = argv[4];
  char** dosbox = argv + 9;
  fcntl(home, F_SETFD, FD_CLOEXEC);

  const dosboxend end = startdosbox(dosbox);
  const int error = end.error;
  if (error != 0) {
    notenotstarted(runs, dosbox[0], error);
  }
  const dosrunhomed homed = bringdosrunhomeat(runs, runspath, runname, runfolder, home, lock);
  if (!homed.complete) {
    std::fprintf(stderr, "tovix-dosrun: files the emulator wrote wait in '%s/%s': %s\n",
                 runspath.c_str(), runname.c_str(), homed.reason.c_str());
  }
  if (error != 0) {
    return 127;
  }
  endlike(end.status, end.fatal);
}

int pass(int argc, char* argv[]) {
  int runs = -1;
  if (argc < 5 || !readnumber(argv[2], runs) || std::string_view(argv[3]) != "--") {
    std::fprintf(stderr, "tovix-dosrun: this program is the launcher's own, not to be run alone\n");
    return 2;
  }
  char** dosbox = argv + 4;
  const dosboxend end = startdosbox(dosbox);
  if (end.error != 0) {
    notenotstarted(runs, dosbox[0], end.error);
    return 127;
  }
  endlike(end.status, end.fatal);
}

int clean(int argc, char* argv[]) {
  for (int i = 2; i + 1 < argc; i += 2) {
    int runs = -1;
    if (!readnumber(argv[i], runs)) {
      return 2;
    }
    fcntl(runs, F_SETFD, FD_CLOEXEC);
    cleandosrunsfolder(runs, argv[i + 1], cleaning::whole);
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc >= 2 && std::string_view(argv[1]) == "run") {
    return run(argc, argv);
  }
  if (argc >= 2 && std::string_view(argv[1]) == "pass") {
    return pass(argc, argv);
  }
  if (argc >= 2 && std::string_view(argv[1]) == "clean") {
    return clean(argc, argv);
  }
  std::fprintf(stderr, "tovix-dosrun: this program is the launcher's own, not to be run alone\n");
  return 2;
}
