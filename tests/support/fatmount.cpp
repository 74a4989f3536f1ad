#include "support/fatmount.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <vector>

#include "common/paths.h"
#include "support/needsroot.h"

extern char** environ;

namespace fixture {

namespace {

constexpr std::uintmax_t kImageSize = 8 << 20;

// Runs a program from the search path with `arguments`, its output dropped; true when it ran and
// ended with 0.
bool run(std::initializer_list<std::string> arguments) {
  std::vector<std::string> words(arguments);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// True when `path` is the root of another file system than its parent's: fusefat reports success
// even where it could not open /dev/fuse.
bool mountpoint(const std::string& path) {
  struct stat self {};
  struct stat parent {};
  return stat(path.c_str(), &self) == 0 && stat(folderpart(path).c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

}  // namespace

fatmount::fatmount() : path_(folder_.file("mnt")) {
  const std::string image = folder_.file("fat.img");
  std::error_code error;
  std::filesystem::create_directory(tofspath(path_), error);
  if (writefile(image, "")) {
    std::filesystem::resize_file(tofspath(image), kImageSize, error);
  }
  // A normal user's search path often leaves out the system programs' folder.
  if (error || !(run({"mkfs.vfat", image}) || run({"/usr/sbin/mkfs.vfat", image}))) {
    why_ = "mkfs.vfat (dosfstools) cannot make the image";
    return;
  }
  if (geteuid() == 0 && run({"mount", "-t", "vfat", "-o", "loop,utf8", image, path_})) {
    mounted_ = true;
    return;
  }
  if (run({"fusefat", "-o", "rw+", image, path_}) && mountpoint(path_)) {
    mounted_ = true;
    return;
  }
  why_ = geteuid() == 0
             ? "neither the kernel (loop device, vfat) nor fusefat can mount a FAT image here"
             : std::string("fusefat cannot mount a FAT image here, and the kernel's mount ") +
                   kNeedsRoot;
}

fatmount::~fatmount() {
  if (mounted_ && !run({"umount", path_})) {
    run({"fusermount", "-u", path_});
  }
}

}  // namespace fixture
