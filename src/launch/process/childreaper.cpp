#include "launch/process/childreaper.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/writeall.h"

struct childrecord {
  mutable std::mutex lock;
  std::string errors;  // the last bytes of standard error, up to twice kErrorTail
  std::optional<programend> end;
};

namespace {

// Where no pidfd can be had (kernels before 5.3), the child's end is asked this often.
constexpr int kWaitPollMs = 100;

void keeptail(childrecord& record, const char* bytes, std::size_t size) {
  const std::lock_guard<std::mutex> hold(record.lock);
  record.errors.append(bytes, size);
  if (record.errors.size() > 2 * kErrorTail) {
    record.errors.erase(0, record.errors.size() - kErrorTail);
  }
}

// Reads what `errors` holds now, once; false at its end (every writer gone) or on an error.
bool copyonce(int errors, childrecord& record) {
  std::array<char, 65536> buffer{};
  const ssize_t got = read(errors, buffer.data(), buffer.size());
  if (got < 0) {
    return errno == EINTR || errno == EAGAIN;
  }
  if (got == 0) {
    return false;
  }
  // A launcher's standard error that is gone loses the copy; the message keeps it.
  writeall(STDERR_FILENO, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  keeptail(record, buffer.data(), static_cast<std::size_t>(got));
  return true;
}

// True when `fd` can be read at once.
bool readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 0) > 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void follow(const std::shared_ptr<childrecord>& record, int pid, int errors, int keeperalive,
            int keeper) {
  // A launcher whose standard error is a pipe nobody reads any more gets EPIPE here, not the
  // SIGPIPE that would end it: the signal a write raises goes to the thread that wrote.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  bool running = pid > 0;
  int pidfd = running ? pidfd_open(pid, 0) : -1;
  while (running || errors >= 0) {
    std::array<pollfd, 2> watched{pollfd{errors, POLLIN, 0},
                                  pollfd{running ? pidfd : -1, POLLIN, 0}};
    const int timeout = running && pidfd < 0 ? kWaitPollMs : -1;
    if (poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) {
      break;
    }
    if (errors >= 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
        !copyonce(errors, *record)) {
      close(errors);
      errors = -1;
    }
    if (!running) {
      continue;
    }
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    if (reaped == 0 || (reaped < 0 && errno == EINTR)) {
      continue;
    }
    running = false;
    // What the program wrote before it ended is in the pipe by now: it belongs to its message.
    while (errors >= 0 && readable(errors)) {
      if (!copyonce(errors, *record)) {
        close(errors);
        errors = -1;
      }
    }
    const std::lock_guard<std::mutex> hold(record->lock);
    const std::size_t keep = std::min(record->errors.size(), kErrorTail);
    record->end = programend{.known = reaped == pid,
                             .status = status,
                             .errortail = record->errors.substr(record->errors.size() - keep)};
  }
  if (pidfd >= 0) {
    close(pidfd);
  }
  if (errors >= 0) {
    close(errors);
  }
  if (keeperalive >= 0) {
    close(keeperalive);
  }
  if (keeper > 0) {
    while (waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

std::shared_ptr<const childrecord> reapchild(int pid, int errors, int keeperalive, int keeper) {
  auto record = std::make_shared<childrecord>();
  try {
    std::thread(follow, record, pid, errors, keeperalive, keeper).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the keeper copies the program's standard error on at once, and the
    // program stays unreaped until the launcher ends. Its end is not known.
    if (errors >= 0) {
      close(errors);
    }
    if (keeperalive >= 0) {
      close(keeperalive);
    }
    record->end = programend{.known = false, .status = 0, .errortail = {}};
  }
  return record;
}

std::optional<programend> childended(const childrecord& record) {
  const std::lock_guard<std::mutex> hold(record.lock);
  return record.end;
}
