/*
 * Gives a test its own folder on disk, whole-file byte helpers and a way to run a check without
 * root's rights. The constructor makes the folder and the destructor removes it, including folders
 * a test made read-only. The check runs in a forked child, so the parent keeps its privileges and
 * learns the outcome from the exit status alone.
 */
#include "scratch.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/paths.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr int kCannotDrop = 77;

}  // namespace

scratchfolder::scratchfolder() {
  static std::atomic<int> serial{0};
  const fs::path folder = fs::temp_directory_path() / ("settings-test-" + std::to_string(getpid()) +
                                                       "-" + std::to_string(serial++));
  // A process id can come round again, so a folder left by an earlier run is cleared first.
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Traversable by the unprivileged user of `passesunprivileged`, writable by the owner only.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  path_ = fromfspath(folder);
}

scratchfolder::~scratchfolder() {
  std::error_code error;
  // Folders made read-only by a test must be opened up again before they can be emptied.
  for (const auto& entry : fs::recursive_directory_iterator(tofspath(path_), error)) {
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(tofspath(path_), error);
}

std::string scratchfolder::file(const std::string& name) const {
  return joinpath(path_, name);
}

void writebytes(const std::string& file, const std::string& bytes) {
  std::ofstream(tofspath(file), std::ios::binary | std::ios::trunc) << bytes;
}

std::string readbytes(const std::string& file) {
  std::ifstream in(tofspath(file), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool passesunprivileged(const std::function<bool()>& check, bool& skipped) {
  skipped = false;
  const pid_t child = fork();
  if (child == 0) {
    // Groups go first, then the group id, then the user id: after setuid the process may no longer
    // change the others.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                           setuid(kNobody) != 0 || geteuid() == 0)) {
      _exit(kCannotDrop);
    }
    // _exit skips the exit handlers and stream buffers the child copied from the parent.
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return false;
  }
  skipped = WEXITSTATUS(status) == kCannotDrop;
  return WEXITSTATUS(status) == 0;
}
