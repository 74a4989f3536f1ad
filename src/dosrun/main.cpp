// The DOSBox run's helper: started by the launcher, detached, in a session of its own, it starts
// DOSBox, holds the run's lock while DOSBox lives, brings the run home once DOSBox has ended and
// ends as DOSBox did. Run as "clean", it does a whole cleaning of the runs folders it is given.
// Only the launcher runs it; its words are the launcher's and are checked as such.
//
//   tovix-dosrun run <runs> <runs path> <run name> <run> <home> <lock> -- <dosbox> ...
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

// Ends as DOSBox ended: with its exit status, or by its signal.
[[noreturn]] void endlike(int status) {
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

  struct sigaction action {};
  action.sa_handler = passon;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    sigaction(signal, &action, nullptr);
  }
  // The exec closes this pipe's write end; an error number arriving before that tells why it
  // failed.
  int started[2];
  int error = pipe2(started, O_CLOEXEC) == 0 ? 0 : errno;
  const pid_t child = error == 0 ? fork() : -1;
  if (child == 0) {
    close(started[0]);
    execv(dosbox[0], dosbox);
    const int failure = errno;
    while (write(started[1], &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  if (error == 0) {
    close(started[1]);
    if (child < 0) {
      error = errno;
    } else {
      dosboxpid = child;
      while (read(started[0], &error, sizeof error) < 0 && errno == EINTR) {
      }
    }
    close(started[0]);
  }

  int status = 0;
  if (child > 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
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
  endlike(status);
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
  if (argc >= 2 && std::string_view(argv[1]) == "clean") {
    return clean(argc, argv);
  }
  std::fprintf(stderr, "tovix-dosrun: this program is the launcher's own, not to be run alone\n");
  return 2;
}
