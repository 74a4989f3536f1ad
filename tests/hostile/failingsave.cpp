// Saves a record into the settings file named by its last argument while system calls fail as a
// disk may make them fail, with the errno given: on the save's temporary file `fsync` (a
// write-back error), `close` (a quota that a network file system reports only then) or
// `fsetxattr` of the ACL or of the `user.*` attributes (`fsetxattr-user`: a file system that takes
// none); on the settings file itself `fsync-file` (every sync) or `fsync-file-once` (the first).
// Several are joined by commas. Prints the save's message, or "saved". This program's own
// definitions of the calls stand in for the C library's, for the settings code linked into it.
//
// Usage: failingsave <call>[,<call>...] <errno> <settings file>

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "savecrash.h"
#include "settings/settingsfile.h"

namespace {

std::set<std::string> failingcalls;
int failingerrno = 0;
bool filesyncfailed = false;
std::string settingsfile;

// True for a descriptor of the save's temporary file: a file beside the settings file, named
// after it, or one without a name yet (O_TMPFILE), which the system shows as "#<inode>".
bool istemporary(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) {
    return false;
  }
  const std::string path(target, static_cast<std::size_t>(length));
  const std::string folder = settingsfile.substr(0, settingsfile.rfind('/'));
  return (path.size() > settingsfile.size() + 1 && path.starts_with(settingsfile + ".")) ||
         path.starts_with(folder + "/#");
}

bool issettingsfile(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 && std::string(target, static_cast<std::size_t>(length)) == settingsfile;
}

bool fails(const char* call) {
  return failingcalls.contains(call);
}

}  // namespace

extern "C" int fsync(int fd) {
  const bool filefails = fails("fsync-file") || (fails("fsync-file-once") && !filesyncfailed);
  if ((fails("fsync") && istemporary(fd)) || (filefails && issettingsfile(fd))) {
    filesyncfailed = filesyncfailed || issettingsfile(fd);
    errno = failingerrno;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

// The ACL, as libacl sets it, or the user's own attributes: a file system that takes none on the
// new file.
extern "C" int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  const bool acl = std::strcmp(name, "system.posix_acl_access") == 0;
  const bool user = std::strncmp(name, "user.", 5) == 0;
  if (((fails("fsetxattr") && acl) || (fails("fsetxattr-user") && user)) && istemporary(fd)) {
    errno = failingerrno;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

extern "C" int close(int fd) {
  const bool failing = fails("close") && istemporary(fd);
  const int closed = static_cast<int>(syscall(SYS_close, fd));
  if (failing) {
    errno = failingerrno;
    return -1;
  }
  return closed;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: failingsave <call>[,<call>...] <errno> <settings file>\n");
    return 2;
  }
  std::istringstream calls(argv[1]);
  for (std::string call; std::getline(calls, call, ',');) {
    failingcalls.insert(call);
  }
  failingerrno = std::atoi(argv[2]);
  settingsfile = argv[3];
  const std::optional<std::string> error = writesettings(savecrash::firstrecord(), settingsfile);
  std::printf("%s", error.value_or("saved").c_str());
  return 0;
}
