#include "launch/detachedstart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/paths.h"

extern char** environ;

namespace {

// Writes the whole of `errno`'s value to `fd`; used between fork and exec, so only
// async-signal-safe calls.
void reporterror(int fd, int error) {
  const char* bytes = reinterpret_cast<const char*>(&error);
  std::size_t done = 0;
  while (done < sizeof error) {
    const ssize_t wrote = write(fd, bytes + done, sizeof error - done);
    if (wrote <= 0 && errno != EINTR) {
      return;
    }
    done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
  }
}

// The grandchild: a new session, the working folder, signals as a fresh program expects them
// (the launcher may ignore or block some), then the program. Reaching the end means it failed.
[[noreturn]] void runprogram(const char* program, char* const* argv, const char* folder,
                             int report) {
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
  if (folder[0] != '\0' && chdir(folder) != 0) {
    reporterror(report, errno);
    _exit(127);
  }
  execve(program, argv, environ);
  reporterror(report, errno);
  _exit(127);
}

// The watcher: it lets go of every descriptor (the launcher's window system connection, the
// report pipe, whose end tells the launcher that the program started), waits for the program and
// removes what the run left. Between fork and exit, so only async-signal-safe calls.
[[noreturn]] void watchandremove(pid_t program, const std::vector<const char*>& leftovers,
                                 int report, int keepopen) {
  close(report);  // first, should the kernel lack close_range
  if (keepopen > 3) {
    close_range(3, static_cast<unsigned>(keepopen) - 1, 0);
  }
  close_range(keepopen >= 3 ? static_cast<unsigned>(keepopen) + 1 : 3, ~0U, 0);
  int status = 0;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  for (const char* path : leftovers) {
    struct stat info {};
    if (fstatat(AT_FDCWD, path, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      unlink(path);
    } else if (S_ISDIR(info.st_mode)) {
      rmdir(path);
    }
  }
  _exit(0);
}

}  // namespace

std::string startdetached(const emucommand& command) {
  // Everything the children need is made before the fork: after it only async-signal-safe calls.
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

  // The exec closes the pipe's write end; an error number arriving before that means failure.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return std::strerror(errno);
  }
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return std::strerror(error);
  }
  std::vector<const char*> leftovers;
  leftovers.reserve(command.leftovers.size());
  for (const std::string& path : command.leftovers) {
    leftovers.push_back(path.c_str());
  }

  if (child == 0) {
    close(report[0]);
    // The middle child ends at once, so the program (or its watcher) is adopted by init and never
    // left a zombie.
    if (!leftovers.empty()) {
      const pid_t watcher = fork();
      if (watcher != 0) {
        if (watcher < 0) {
          reporterror(report[1], errno);
        }
        _exit(0);
      }
      setsid();
    }
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      runprogram(program.c_str(), argv.data(), command.folder.c_str(), report[1]);
    }
    if (grandchild < 0) {
      reporterror(report[1], errno);
    }
    if (grandchild > 0 && !leftovers.empty()) {
      watchandremove(grandchild, leftovers, report[1], command.keepopen);
    }
    _exit(0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  std::size_t got = 0;
  char* bytes = reinterpret_cast<char*>(&error);
  while (got < sizeof error) {
    const ssize_t read = ::read(report[0], bytes + got, sizeof error - got);
    if (read < 0 && errno == EINTR) {
      continue;
    }
    if (read <= 0) {
      break;
    }
    got += static_cast<std::size_t>(read);
  }
  close(report[0]);
  return got == sizeof error ? std::string(std::strerror(error)) : std::string();
}
