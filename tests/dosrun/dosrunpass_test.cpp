// The DOSBox run's helper started as the launcher starts it for a game with nothing to bring
// home, on a fake DOSBox that writes given bytes to its standard output and ends with a given
// status: DOSBox's fatal error, which it writes there and ends with status 0, must come out on
// standard error and as a failed end, and the output must pass on unchanged.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/filedescriptor.h"
#include "support/files.h"
#include "support/testname.h"

namespace {

struct passcase {
  const char* name;
  std::string output = {};  // what the fake DOSBox writes to its standard output
  int status = 0;           // and the status it ends with
  int ended = 0;            // the helper's status
  std::string errors = {};  // what the helper writes to standard error
};

using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const std::string kFatal = "Exit to error: Can't init SDL No available video device";

const passcase kCases[] = {
    {.name = "FatalLineAfterOthers",
     .output = "DOSBox version 0.74-3\nCONFIG:Loading\n" + kFatal + "\n",
     .ended = 1,
     .errors = kFatal + "\n"},
    {.name = "FatalLineWithItsOwnStatus",
     .output = kFatal + "\n",
     .status = 3,
     .ended = 3,
     .errors = kFatal + "\n"},
    {.name = "OutputWithoutFatalLine",
     .output = "DOSBox version 0.74-3\nMIDI:Opened device:none\n"},
    {.name = "NoOutput"},
    {.name = "StatusWithoutFatalLine", .output = "bye\n", .status = 4, .ended = 4},
    {.name = "FatalWordsInsideALine", .output = "said: " + kFatal + "\n"},
    {.name = "FatalLineEndingInCrLf",
     .output = kFatal + "\r\nshutting down\r\n",
     .ended = 1,
     .errors = kFatal + "\n"},
    {.name = "FatalLineWithoutItsEnd",
     .output = "x\n" + kFatal,
     .ended = 1,
     .errors = kFatal + "\n"},
    {.name = "TheLastOfTwoFatalLines",
     .output = "Exit to error: first\n" + kFatal + "\n",
     .ended = 1,
     .errors = kFatal + "\n"},
    {.name = "LongFatalLineKeptInPart",
     .output = "Exit to error: " + std::string(2000, 'x') + "\n",
     .ended = 1,
     .errors = "Exit to error: " + std::string(512 - 15, 'x') + "\n"},
    {.name = "MegabyteBeforeFatalLine",
     .output = std::string(1 << 20, 'y') + "\n" + kFatal + "\n",
     .ended = 1,
     .errors = kFatal + "\n"},
};

class DosrunPass : public testing::TestWithParam<passcase> {
 protected:
  // The fake DOSBox: writes `output` (kept in the file it is given first), then makes the file it
  // is given second, to show that it ran on, and ends with `status`.
  std::string fakedosbox(const std::string& output, int status) {
    std::string script = root_.file("dosbox");
    EXPECT_TRUE(root_.write("output", output));
    EXPECT_TRUE(root_.write(
        "dosbox", "#!/bin/sh\ncat \"$1\"\n: > \"$2\"\nexit " + std::to_string(status) + "\n"));
    EXPECT_EQ(chmod(script.c_str(), 0755), 0);
    return script;
  }
  // Runs the helper as "pass" on `dosbox` with standard output on `out` and standard error in
  // the file "errors": its wait status.
  int runhelper(const std::string& dosbox, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    const std::string errors = root_.file("errors");
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string output = root_.file("output");
    const std::string after = root_.file("after");
    // The runs folder, where a DOSBox that cannot start is noted.
    const int runs = open(root_.path().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(runs, 0);
    std::vector<std::string> words = {DOSRUN_PATH, "pass", std::to_string(runs), "--", dosbox,
                                      output,      after};
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, DOSRUN_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(runs);
    EXPECT_EQ(error, 0);
    int status = -1;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
  }
  fixture::tempfolder root_;
};

TEST_P(DosrunPass, PassesTheOutputOnAndTellsTheFatalLine) {
  const passcase& c = GetParam();
  const std::string dosbox = fakedosbox(c.output, c.status);
  const std::string copied = root_.file("copied");
  filedescriptor out(open(copied.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(out.valid());
  const int status = runhelper(dosbox, out.get());
  out.reset();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), c.ended);
  EXPECT_EQ(fixture::readfile(root_.file("errors")), c.errors);
  EXPECT_TRUE(fixture::readfile(copied) == c.output) << "the output did not pass on unchanged";
}

INSTANTIATE_TEST_SUITE_P(Outputs, DosrunPass, testing::ValuesIn(kCases), fixture::rownames{});

// The launcher gone, its end of the helper's standard output is closed: DOSBox still writes all
// it has and runs on, and its fatal line is still told.
TEST_F(DosrunPass, AReaderGoneStopsNeitherDosboxNorTheFatalLine) {
  const std::string dosbox = fakedosbox(std::string(1 << 20, 'z') + "\n" + kFatal + "\n", 0);
  int pipes[2];
  ASSERT_EQ(pipe2(pipes, O_CLOEXEC), 0);
  close(pipes[0]);
  const int status = runhelper(dosbox, pipes[1]);
  close(pipes[1]);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(fixture::readfile(root_.file("errors")), kFatal + "\n");
  struct stat info {};
  EXPECT_EQ(stat(root_.file("after").c_str(), &info), 0) << "the fake DOSBox did not run on";
}

// A process DOSBox left behind may hold its output open long after DOSBox ended: the helper ends
// when DOSBox has, with what DOSBox wrote, not when the last holder lets go.
TEST_F(DosrunPass, EndsWithDosboxNotWithWhatItLeftBehind) {
  const std::string dosbox = root_.file("dosbox");
  ASSERT_TRUE(root_.write("output", kFatal + "\n"));
  ASSERT_TRUE(root_.write("dosbox", "#!/bin/sh\nsleep 300 &\necho $! > \"$2\"\ncat \"$1\"\n"));
  ASSERT_EQ(chmod(dosbox.c_str(), 0755), 0);
  const std::string copied = root_.file("copied");
  filedescriptor out(open(copied.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(out.valid());
  const int status = runhelper(dosbox, out.get());
  out.reset();
  const pid_t left = static_cast<pid_t>(std::atoi(fixture::readfile(root_.file("after")).c_str()));
  ASSERT_GT(left, 0);
  EXPECT_EQ(kill(left, 0), 0) << "the helper waited for the process left behind";
  kill(left, SIGKILL);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(fixture::readfile(root_.file("errors")), kFatal + "\n");
  EXPECT_EQ(fixture::readfile(copied), kFatal + "\n");
}

}  // namespace
