#pragma once

#include <sys/types.h>

#include <string>

namespace fixture {

// Another process holding a write lease (F_SETLEASE, F_WRLCK) on a file, as a program that syncs
// or indexes files may: while it lives, any opening of the file by others is broken off (with
// O_NONBLOCK) or waits up to the kernel's lease break time (without). The lease lasts until the
// destructor or `release` ends the process. Taking a lease needs the file's owner or CAP_LEASE,
// and no other process may have the file open.
class leaseholder {
 public:
  explicit leaseholder(const std::string& file);
  ~leaseholder();
  leaseholder(const leaseholder&) = delete;
  leaseholder& operator=(const leaseholder&) = delete;

  // Empty when the lease is held; otherwise why not.
  const std::string& whynot() const { return whynot_; }
  // Ends the process, and with it the lease.
  void release();

 private:
  pid_t holder_ = -1;
  std::string whynot_;
};

}  // namespace fixture
