/*
 * Moves and closes the one descriptor an object owns, emptying the holder before the descriptor
 * goes elsewhere, so that none is closed twice.
 */
#include "common/filedescriptor.h"

#include <unistd.h>

#include <utility>

filedescriptor& filedescriptor::operator=(filedescriptor&& other) noexcept {
  if (this != &other) {
    reset(other.release());
  }
  return *this;
}

int filedescriptor::release() noexcept {
  return std::exchange(fd_, -1);
}

void filedescriptor::reset(int fd) noexcept {
  // Resetting to the descriptor already held must not close it.
  if (fd_ >= 0 && fd_ != fd) {
    ::close(fd_);
  }
  fd_ = fd;
}

int filedescriptor::close() noexcept {
  const int fd = release();
  return fd >= 0 ? ::close(fd) : 0;
}
