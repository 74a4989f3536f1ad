// The game list following its folder, run three ways: as a user whom file modes stop, and in a
// user namespace of its own whose inotify watch limit (--no-inotify-watches) or instance limit
// (--no-inotify-instances) is 0, where the list must fall back to polling. The namespace has its
// mounts of its own, which it may change. --as-started keeps the user that started the tests
// (root may mount over a games folder).

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QApplication>

#include <cstring>
#include <string>
#include <vector>

#include "follow.h"
#include "support/unprivileged.h"
#include "windows/folderwork.h"
#include "windows/fonts.h"

namespace {

bool writeproc(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && whole;
}

// A user namespace of this process's own, mapping its user and group to themselves, with the
// inotify limit `which` ("watches" or "instances") at 0, and a mount namespace that it owns.
// Must run before any thread starts.
bool limitinotify(const std::string& which) {
  const std::string user = std::to_string(geteuid());
  const std::string group = std::to_string(getegid());
  return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeproc("/proc/self/setgroups", "deny") &&
         writeproc("/proc/self/uid_map", user + " " + user + " 1") &&
         writeproc("/proc/self/gid_map", group + " " + group + " 1") &&
         writeproc("/proc/sys/user/max_inotify_" + which, "0");
}

}  // namespace

int main(int argc, char** argv) {
  followsetup setup;
  std::vector<char*> arguments;
  bool asstarted = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-inotify-watches") == 0) {
      setup.limit = "watches";
    } else if (std::strcmp(argv[i], "--no-inotify-instances") == 0) {
      setup.limit = "instances";
    } else if (std::strcmp(argv[i], "--as-started") == 0) {
      asstarted = true;
    } else {
      arguments.push_back(argv[i]);
    }
  }
  if (asstarted) {
    setup.unprivileged = geteuid() != 0;
  } else if (setup.limit.empty()) {
    setup.unprivileged = becomeunprivileged();
  } else {
    setup.limited = limitinotify(setup.limit);
  }
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  QApplication application(count, arguments.data());
  installfontsubstitutions();
  // The disk answers in these tests: its answers are shown within the event that asked, as a
  // user sees them, however slow a loaded machine or the sanitizers make the worker.
  setfolderworkwait(std::chrono::seconds(20));
  return runfollowtests(count, arguments.data(), setup);
}
