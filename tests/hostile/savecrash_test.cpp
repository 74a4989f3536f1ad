// A crash during a save loses nothing: a process that saves the settings file over and over is
// killed at random moments, and each time the file holds, whole, either what it held before the
// save or what the save was writing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "common/paths.h"
#include "savecrash.h"
#include "settings/settingsfile.h"
#include "support/files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

constexpr int kMaxRounds = 200;
constexpr auto kMaxTime = std::chrono::seconds(20);

// A settings file of some size, so that a save takes long enough to be caught in the middle.
std::string startingfile() {
  std::string text = "; settings of the launcher\n\n[DERIDEV]\n";
  text += "tovixdir=/old emulator\nwarntovix=0\ntovgames=/old games\nefrate=0\nmute=0\ntype=0\n";
  text += "z80=0\nfz80=0\nnojoy=0\nmodex=0\nrate=0\n\n[history]\n";
  for (int i = 0; text.size() < std::size_t{512} * 1024; ++i) {
    text +=
        "folder" + std::to_string(i) + "=/srv/games/collection number " + std::to_string(i) + "\n";
  }
  return text;
}

// The writer, started with its standard output on a pipe; -1 when it cannot be started.
pid_t startwriter(const std::string& file, int& output) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::string program = SETTINGSWRITER_PATH;
  std::string argument = file;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = -1;
  if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) != 0) {
    child = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  output = fds[0];
  return child;
}

bool waitforfirstsave(int output) {
  pollfd ready{output, POLLIN, 0};
  char byte = 0;
  return poll(&ready, 1, 10000) == 1 && read(output, &byte, 1) == 1;
}

// Removes what a killed save may leave beside the settings file: its temporary file, when the
// kill came between naming it and renaming it over the settings file.
void removeleftovers(const std::string& folder, const std::string& file) {
  for (const auto& entry : fs::directory_iterator(tofspath(folder))) {
    if (fromfspath(entry.path()) != file) {
      fs::remove(entry.path());
    }
  }
}

TEST(SaveCrash, FileIsWholeBeforeOrAfterEveryKill) {
  const fixture::tempfolder folder;
  const std::string file = folder.file(kSettingsFileName);

  // The three texts the file may hold: the start, and after each of the two records. Timing the
  // saves here sets how long after a start the kills may come.
  const std::string before = startingfile();
  ASSERT_TRUE(fixture::writefile(file, before));
  const auto saving = steady_clock::now();
  ASSERT_FALSE(writesettings(savecrash::firstrecord(), file));
  const std::string first = fixture::readfile(file);
  ASSERT_FALSE(writesettings(savecrash::secondrecord(), file));
  const std::string second = fixture::readfile(file);
  ASSERT_FALSE(writesettings(savecrash::firstrecord(), file));
  const auto save = (steady_clock::now() - saving) / 3;
  ASSERT_EQ(fixture::readfile(file), first) << "saving a record must give the same text each time";
  ASSERT_NE(first, before);
  ASSERT_NE(second, first);

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto randomdelay = [&random](steady_clock::duration longest) {
    const auto ticks = std::max<steady_clock::rep>(longest.count(), 1);
    return steady_clock::duration(
        std::uniform_int_distribution<steady_clock::rep>(0, ticks)(random));
  };

  steady_clock::duration startup = save;  // from the start to the first save done, the longest seen
  int held[3] = {0, 0, 0};                // rounds that found each text
  const auto deadline = steady_clock::now() + kMaxTime;
  for (int round = 0; round < kMaxRounds && steady_clock::now() < deadline; ++round) {
    ASSERT_TRUE(fixture::writefile(file, before));
    removeleftovers(folder.path(), file);
    int output = -1;
    const auto started = steady_clock::now();
    const pid_t writer = startwriter(file, output);
    ASSERT_GT(writer, 0) << "cannot start " << SETTINGSWRITER_PATH;
    // Even rounds kill within the start and the first save, odd ones within the next saves.
    bool saved = true;
    if (round % 2 == 0) {
      std::this_thread::sleep_for(randomdelay(startup + save));
    } else {
      saved = waitforfirstsave(output);
      startup = std::max(startup, steady_clock::now() - started);
      std::this_thread::sleep_for(randomdelay(3 * save));
    }
    kill(writer, SIGKILL);
    int status = 0;
    waitpid(writer, &status, 0);
    close(output);
    ASSERT_TRUE(saved) << "the writer did not save within 10 seconds";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended by itself in round " << round;

    const std::string now = fixture::readfile(file);
    ASSERT_TRUE(now == before || now == first || now == second)
        << "round " << round << ": the file holds " << now.size() << " bytes of neither text";
    ++held[now == before ? 0 : now == first ? 1 : 2];
  }
  // Both records found means the kills fell across several saves, not only before the first.
  EXPECT_TRUE(held[1] > 0 && held[2] > 0)
      << "rounds that found the start, the first and the second record: " << held[0] << ", "
      << held[1] << ", " << held[2];
}

}  // namespace
