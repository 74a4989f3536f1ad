#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// The launcher's side of a program it started as its own child: the program is reaped as soon as
// it ends, and what it writes to standard error is copied on to the launcher's own standard
// error, whole, with its end kept for a message. A thread of its own does both, so neither the
// program nor the window ever waits on the other.

// The end of a started program: its wait status (as waitpid gives it; `known` is false when
// someone else reaped it first) and the last of what it had written to standard error by then.
struct programend {
  bool known = true;
  int status = 0;
  std::string errortail;
};

// The most of a program's standard error kept for its message.
inline constexpr std::size_t kErrorTail = 4096;

// Shared between the launcher and the thread that follows one program.
struct childrecord;

// Follows the child `pid` in a thread of its own, which owns the descriptors handed over:
// `errors`, the read end of the program's standard error (the program's and its descendants'),
// and `keeperalive`, the write end of the pipe that keeps `keeper` waiting. The thread copies
// `errors` on to standard error until every writer has let go, reaps `pid` once it ends (first
// taking in what it wrote up to then), then lets the keeper go and reaps it too. `keeper` (or
// 0 for none) holds another read end of the same pipe and copies it on only once the launcher has
// gone, so that a program that outlives the launcher neither stalls on a full pipe nor dies of
// SIGPIPE. Descriptors of -1 are left out.
std::shared_ptr<const childrecord> reapchild(int pid, int errors, int keeperalive, int keeper);

// How the child ended, once the thread has reaped it; nothing while it runs.
std::optional<programend> childended(const childrecord& record);
