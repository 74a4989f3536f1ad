/*
 * Forks a child that takes the lease and sends its verdict through a pipe: one byte, then the
 * errno. The constructor waits up to ten seconds for that byte. The child then sleeps until
 * `release` kills it.
 */
#include "support/leaseholder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fixture {

leaseholder::leaseholder(const std::string& file) {
  int pipefds[2];
  if (pipe2(pipefds, O_CLOEXEC) != 0) {
    whynot_ = "cannot make a pipe";
    return;
  }
  holder_ = fork();
  if (holder_ == 0) {
    // The lease's break notice is SIGIO, which would end the holder and its lease at once.
    signal(SIGIO, SIG_IGN);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    char answer = 'y';
    int error = 0;
    if (fd < 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
      answer = 'n';
      error = errno;
    }
    if (write(pipefds[1], &answer, 1) != 1 || write(pipefds[1], &error, sizeof error) < 0) {
      _exit(1);
    }
    // The lease goes when its descriptor is closed, so the child must stay alive with it open.
    for (;;) {
      pause();
    }
  }
  // With this copy closed, a child that dies early ends the pipe and wakes poll at once.
  close(pipefds[1]);
  char answer = 'n';
  int error = 0;
  pollfd ready{pipefds[0], POLLIN, 0};
  if (holder_ < 0 || poll(&ready, 1, 10000) != 1 || read(pipefds[0], &answer, 1) != 1 ||
      read(pipefds[0], &error, sizeof error) != sizeof error) {
    whynot_ = "the lease holder did not answer";
  } else if (answer != 'y') {
    whynot_ = std::string("cannot take a lease: ") + std::strerror(error);
  }
  close(pipefds[0]);
}

leaseholder::~leaseholder() {
  release();
}

void leaseholder::release() {
  if (holder_ > 0) {
    kill(holder_, SIGKILL);
    waitpid(holder_, nullptr, 0);
    // A second call, as from the destructor, then does nothing.
    holder_ = -1;
  }
}

}  // namespace fixture
