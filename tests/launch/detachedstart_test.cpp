#include "launch/process/detachedstart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/filedescriptor.h"
#include "common/paths.h"
#include "launch/process/processtree.h"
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

// How the started program ended, once its thread has reaped it; nothing within `timeout`.
std::optional<programend> endwithin(const startoutcome& outcome, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::optional<programend> end = childended(*outcome.child)) {
      return end;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

emucommand shell(const std::string& script, const std::string& folder) {
  return emucommand{.program = "/bin/sh", .arguments = {"-c", script}, .folder = folder};
}

// A program's end as the launcher reaps it: its status, and the end of its standard error, all
// of what it wrote before it ended, however much that was.
struct endcase {
  const char* name;
  std::string script;
  std::string errortail;
  std::string copied = {};  // what reaches the launcher's standard error, when not all the tail
  int status = 0;
};

const endcase kEnds[] = {
    {.name = "ExitStatus",
     .script = "echo broken >&2; exit 3",
     .errortail = "broken\n",
     .status = 3 << 8},
    {.name = "Signal",
     .script = "echo crashing >&2; kill -SEGV $$",
     .errortail = "crashing\n",
     .status = SIGSEGV},
    {.name = "Success", .script = "echo fine >&2", .errortail = "fine\n", .status = 0},
    // 1 MiB, far beyond what a pipe holds: the program does not stall on it.
    {.name = "AMegabyteThenALine",
     .script = "head -c 1048576 /dev/zero | tr '\\0' x >&2; echo >&2; echo last line >&2; exit 1",
     .errortail = std::string(kErrorTail - 11, 'x') + "\nlast line\n",
     .copied = std::string(1048576, 'x') + "\nlast line\n",
     .status = 1 << 8},
};

class DetachedEnd : public testing::TestWithParam<endcase> {};

TEST_P(DetachedEnd, ReapedWithItsStatusAndTheEndOfItsErrors) {
  const endcase& c = GetParam();
  const fixture::tempfolder root;
  emucommand command = shell(c.script, root.path());
  // The launcher's standard error is a file for the while: what the program wrote before it
  // ended has been copied on by the time its end is known.
  const std::string copy = root.file("copied");
  const filedescriptor into(open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  const filedescriptor saved(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  ASSERT_TRUE(into.valid() && saved.valid());
  ASSERT_EQ(dup2(into.get(), STDERR_FILENO), STDERR_FILENO);
  const startoutcome outcome = startdetached(command);
  const std::optional<programend> end =
      outcome.child ? endwithin(outcome, std::chrono::seconds(20)) : std::nullopt;
  dup2(saved.get(), STDERR_FILENO);
  ASSERT_EQ(outcome.failed, startstep::none);
  ASSERT_TRUE(end) << "not reaped";
  EXPECT_TRUE(fixture::readfile(copy) == (c.copied.empty() ? c.errortail : c.copied))
      << fixture::readfile(copy).size() << " bytes copied";
  EXPECT_TRUE(end->known);
  EXPECT_EQ(end->status, c.status);
  EXPECT_EQ(end->errortail, c.errortail);
  // Reaped: no zombie is left.
  EXPECT_FALSE(exists("/proc/" + std::to_string(outcome.pid)));
}

INSTANTIATE_TEST_SUITE_P(Ends, DetachedEnd, testing::ValuesIn(kEnds), fixture::rownames{});

// A launcher whose standard error leads nowhere any more (a pipe whose reader ended) copies
// the program's standard error into it without dying of SIGPIPE, and still learns the end.
TEST(DetachedStart, TheLauncherOutlivesItsStandardErrorsReader) {
  const fixture::tempfolder root;
  int nowhere[2];
  ASSERT_EQ(pipe2(nowhere, O_CLOEXEC), 0);
  close(nowhere[0]);
  const filedescriptor writeend(nowhere[1]);
  const filedescriptor saved(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  ASSERT_TRUE(saved.valid());
  ASSERT_EQ(dup2(writeend.get(), STDERR_FILENO), STDERR_FILENO);
  const startoutcome outcome = startdetached(shell("echo into nowhere >&2; exit 4", root.path()));
  const std::optional<programend> end =
      outcome.child ? endwithin(outcome, std::chrono::seconds(20)) : std::nullopt;
  dup2(saved.get(), STDERR_FILENO);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->status, 4 << 8);
  EXPECT_EQ(end->errortail, "into nowhere\n");
}

// The started process leads a session of its own, which its children keep running after it has
// ended: a program that forks and exits is still under way.
TEST(DetachedStart, TheSessionOutlivesTheStartedProcess) {
  const fixture::tempfolder root;
  const startoutcome outcome = startdetached(shell(
      "(i=0; while [ ! -e go ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i + 1)); done) & exit 0",
      root.path()));
  ASSERT_EQ(outcome.failed, startstep::none);
  ASSERT_TRUE(endwithin(outcome, std::chrono::seconds(20)));
  EXPECT_TRUE(processended(outcome.pid));
  EXPECT_TRUE(sessionrunning(outcome.pid));
  EXPECT_FALSE(sessionrunning(getpid()));
  ASSERT_TRUE(root.write("go", ""));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (sessionrunning(outcome.pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(sessionrunning(outcome.pid));
}

// A launcher that ends while its program still writes to standard error: the program runs on
// (no SIGPIPE, no full pipe) and what it writes after still reaches the launcher's standard
// error, every line in order. The launcher ends once it has copied the program's first line on,
// and the program writes the rest once the launcher has gone.
TEST(DetachedStart, TheProgramOutlivesTheLauncher) {
  const fixture::tempfolder root;
  const std::string errors = root.file("launcher errors");
  const emucommand command = shell(
      "echo before >&2; j=0; while [ ! -e gone ] && [ $j -lt 3000 ]; do sleep 0.01; "
      "j=$((j + 1)); done; i=1; while [ $i -le 200 ]; do echo \"line $i\" >&2; i=$((i + 1)); "
      "done; : > survived",
      root.path());
  const pid_t launcher = fork();
  if (launcher == 0) {
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0 || startdetached(command).failed != startstep::none) {
      _exit(1);
    }
    for (int i = 0; i < 2000 && fixture::readfile(errors) != "before\n"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(root.write("gone", ""));
  EXPECT_TRUE(therewithin(root.file("survived"), std::chrono::seconds(40)));
  std::string expected = "before\n";
  for (int i = 1; i <= 200; ++i) {
    expected += "line " + std::to_string(i) + "\n";
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fixture::readfile(errors) != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(fixture::readfile(errors), expected);
}

}  // namespace
