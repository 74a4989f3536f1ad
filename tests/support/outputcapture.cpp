/*
 * Swaps a descriptor for a file in a temporary folder and later swaps it back, flushing the stdio
 * buffers at both points so that text lands on the side where it was printed.
 */
#include "support/outputcapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/files.h"

namespace fixture {

outputcapture::outputcapture(int fd) : fd_(fd), folder_(std::make_unique<tempfolder>()) {
  // What the standard streams hold back belongs before the capture.
  std::fflush(nullptr);
  saved_ = dup(fd_);
  const int file =
      open(folder_->file("output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (saved_ < 0 || file < 0 || dup2(file, fd_) < 0) {
    whynot_ = std::string("cannot capture descriptor ") + std::to_string(fd_) + ": " +
              std::strerror(errno);
  }
  // After dup2, `fd_` itself keeps the file open.
  if (file >= 0) {
    close(file);
  }
}

outputcapture::~outputcapture() {
  finish();
}

std::string outputcapture::finish() {
  // A repeated call, as from the destructor, gives an empty string.
  if (saved_ < 0) {
    return std::string();
  }
  std::fflush(nullptr);
  dup2(saved_, fd_);
  close(saved_);
  saved_ = -1;
  return readfile(folder_->file("output"));
}

}  // namespace fixture
