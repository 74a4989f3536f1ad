#include "launch/detachedstart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/paths.h"
#include "common/wholefile.h"
#include "support/files.h"
#include "support/testname.h"

namespace {

namespace fs = std::filesystem;

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(tofspath(path), error));
}

// Waits until `path` is there; false when it is still missing after `timeout`.
bool therewithin(const std::string& path, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A program that runs until the file "go" appears in its working folder (30 s at most), then
// writes "done".
emucommand waitingprogram(const std::string& folder) {
  emucommand command;
  command.program = "/bin/sh";
  command.arguments = {
      "-c",
      "i=0; while [ ! -e go ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i + 1)); done; : > done"};
  command.folder = folder;
  return command;
}

// Each step that fails is told apart, with the system's reason.
struct failurecase {
  const char* name;
  bool folder = true;   // the working folder exists
  bool program = true;  // the program exists
  startstep failed = startstep::none;
  int error = 0;
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const failurecase kFailures[] = {
    {.name = "Runs"},
    {.name = "FolderVanished", .folder = false, .failed = startstep::folder, .error = ENOENT},
    {.name = "ProgramMissing", .program = false, .failed = startstep::program, .error = ENOENT},
    {.name = "BothGoneFolderFirst",
     .folder = false,
     .program = false,
     .failed = startstep::folder,
     .error = ENOENT},
};

class DetachedFailure : public testing::TestWithParam<failurecase> {};

TEST_P(DetachedFailure, TellsTheStepAndItsReason) {
  const failurecase& c = GetParam();
  const fixture::tempfolder root;
  const emucommand command{.program = c.program ? "/bin/true" : root.file("missing"),
                           .arguments = {},
                           .folder = c.folder ? root.path() : root.file("gone")};
  const startoutcome outcome = startdetached(command);
  EXPECT_EQ(outcome.failed, c.failed);
  EXPECT_EQ(outcome.error, c.error);
  EXPECT_GT(outcome.pid, 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, DetachedFailure, testing::ValuesIn(kFailures), fixture::rownames{});

// The program receives standard input, output and error and the descriptors the command names,
// nothing else the launcher holds open, close-on-exec or not.
TEST(DetachedStart, PassesOnlyTheNamedDescriptors) {
  const fixture::tempfolder root;
  filedescriptor named(open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  filedescriptor stray(open(root.path().c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(named.valid() && stray.valid());
  emucommand command = waitingprogram(root.path());
  command.inherited = {named.get()};
  const startoutcome outcome = startdetached(command);
  ASSERT_EQ(outcome.failed, startstep::none);
  // The descriptors of the program that lead to the folder both were opened on; the program's
  // own start-up may hold others for a moment.
  std::vector<std::string> fds;
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(outcome.pid) + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) == fs::canonical(tofspath(root.path()))) {
      fds.push_back(entry.path().filename().string());
    }
  }
  ASSERT_TRUE(root.write("go", ""));
  EXPECT_EQ(fds, std::vector<std::string>{std::to_string(named.get())});
  // Its folder goes with the test: the program must have seen "go" by then, or it would wait out
  // its 30 s holding the test's output open.
  EXPECT_TRUE(therewithin(root.file("done"), std::chrono::seconds(20)));
}

}  // namespace
