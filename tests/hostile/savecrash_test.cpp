// A crash during a save loses nothing and leaves nothing behind: a process that saves the
// settings file over and over is killed (SIGKILL and SIGTERM by turns) at random moments, on the
// test's disk, on a tmpfs and on a FAT file system through FUSE, and each time the file holds,
// whole, either what it held before the save or what the save was writing. Where the file system
// has unnamed files (O_TMPFILE) the folder holds nothing else, but for the rare kill between the
// temporary's naming and its rename; elsewhere a kill leaves the named temporary. Either way the
// next save removes what a killed one left. Another user's file, which the saver ("nobody", a
// member of its group) may write but not give a new file to, is written into: a kill there may
// leave the file mixed and its journal beside it, and the next read puts the old text back, so
// that the launcher's next start finds one of the texts whole and nothing else beside it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "savecrash.h"
#include "settings/profilestore.h"
#include "settings/settingsfile.h"
#include "support/fatmount.h"
#include "support/files.h"
#include "support/needsroot.h"
#include "support/smallfilesystem.h"
#include "support/testname.h"
#include "support/unprivileged.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

constexpr int kMaxRounds = 100;
constexpr auto kMaxTime = std::chrono::seconds(10);
// Of the rounds on a file system with unnamed files, how many may find a named temporary: the
// kill has to fall within the few microseconds between its naming and its rename.
constexpr int kNamedWindowRounds = 10;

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

// A user of no account who owns the shared file, and the group that "nobody" saves it as.
constexpr uid_t kOwner = 4242;
constexpr gid_t kSharedGroup = 65534;

// The writer, started with its standard output on a pipe (as "nobody" when `unprivileged`); -1
// when it cannot be started.
pid_t startwriter(const std::string& file, bool unprivileged, int& output) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::string program = SETTINGSWRITER_PATH;
  std::string option = "--unprivileged";
  std::string argument = file;
  char* argv[] = {program.data(), argument.data(), nullptr, nullptr};
  if (unprivileged) {
    argv[1] = option.data();
    argv[2] = argument.data();
  }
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

// The names in `folder` other than the settings file's.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(tofspath(folder), error)) {
    if (fromfspath(entry.path().filename()) != kSettingsFileName) {
      names.push_back(fromfspath(entry.path().filename()));
    }
  }
  return names;
}

enum class where { disk, tmpfs, fat };

struct crashcase {
  const char* description;
  where place;
  bool unnamed;          // the file system has unnamed files (O_TMPFILE)
  bool inplace = false;  // another user's file, written into by "nobody"
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const crashcase kPlaces[] = {
    {.description = "the test's disk", .place = where::disk, .unnamed = true},
    {.description = "tmpfs", .place = where::tmpfs, .unnamed = true},
    {.description = "FAT through FUSE", .place = where::fat, .unnamed = false},
    {.description = "another user's file, written into",
     .place = where::disk,
     .unnamed = true,
     .inplace = true},
};

// The shared folder in `top` and a settings file of its owner's that the group may write.
std::string sharedfolder(const std::string& top) {
  std::string folder = joinpath(top, "shared");
  if (chmod(top.c_str(), 0711) != 0 || mkdir(folder.c_str(), 0775) != 0 ||
      chown(folder.c_str(), kOwner, kSharedGroup) != 0 || chmod(folder.c_str(), 02775) != 0) {
    return std::string();
  }
  return folder;
}

bool giveaway(const std::string& file) {
  return chown(file.c_str(), kOwner, kSharedGroup) == 0 && chmod(file.c_str(), 0660) == 0;
}

// The text that the launcher, started as "nobody", reads from `file`: "before", "first",
// "second", or what else it found.
std::string readbynobody(const std::string& file, const std::string (&texts)[3]) {
  return asunprivileged([&file, &texts] {
           profiletext text;
           if (const std::optional<std::string> error = loadprofiletext(file, text)) {
             return *error;
           }
           const char* const names[] = {"before", "first", "second"};
           for (int i = 0; i < 3; ++i) {
             if (text.bytes == texts[i]) {
               return std::string(names[i]);
             }
           }
           return std::to_string(text.bytes.size()) + " bytes of neither text";
         })
      .value_or("cannot become the unprivileged user");
}

class SaveCrash : public testing::TestWithParam<crashcase> {};

TEST_P(SaveCrash, FileIsWholeBeforeOrAfterEveryKill) {
  const crashcase& row = GetParam();
  std::unique_ptr<fixture::tempfolder> disk;
  std::unique_ptr<fixture::smallfilesystem> tmpfs;
  std::unique_ptr<fixture::fatmount> fat;
  std::string place;
  switch (row.place) {
    case where::disk:
      if (row.inplace && geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user " << kNeedsRoot;
      }
      disk = std::make_unique<fixture::tempfolder>();
      place = row.inplace ? sharedfolder(disk->path()) : disk->path();
      ASSERT_FALSE(place.empty()) << "cannot make the shared folder";
      break;
    case where::tmpfs:
      tmpfs = std::make_unique<fixture::smallfilesystem>("size=16m");
      if (!tmpfs->mounted()) {
        GTEST_SKIP() << "a tmpfs of its own: " << tmpfs->whynot();
      }
      place = tmpfs->path();
      break;
    case where::fat:
      fat = std::make_unique<fixture::fatmount>();
      if (!fat->mounted()) {
        GTEST_SKIP() << "a FAT file system: " << fat->why();
      }
      place = fat->path();
      break;
  }
  const std::string file = joinpath(place, kSettingsFileName);

  // The three texts the file may hold: the start, and after each of the two records. Timing the
  // saves here sets how long after a start the kills may come.
  const std::string before = startingfile();
  ASSERT_TRUE(fixture::writefile(file, before));
  ASSERT_TRUE(!row.inplace || giveaway(file));
  const auto saving = steady_clock::now();
  ASSERT_EQ(writesettings(savecrash::firstrecord(), file), std::nullopt);
  const std::string first = fixture::readfile(file);
  ASSERT_FALSE(writesettings(savecrash::secondrecord(), file));
  const std::string second = fixture::readfile(file);
  ASSERT_FALSE(writesettings(savecrash::firstrecord(), file));
  // A save into the file copies the old text first: about twice as long.
  const auto save = (steady_clock::now() - saving) / 3 * (row.inplace ? 2 : 1);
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
  int named = 0;                          // rounds that found a named temporary
  int journals = 0;                       // rounds that found a journal (written into)
  const auto deadline = steady_clock::now() + kMaxTime;
  for (int round = 0; round < kMaxRounds && steady_clock::now() < deadline; ++round) {
    // Removed first: fusefat cannot cut an existing file short.
    std::error_code ignored;
    fs::remove(tofspath(file), ignored);
    ASSERT_TRUE(fixture::writefile(file, before));
    ASSERT_TRUE(!row.inplace || giveaway(file));
    int output = -1;
    const auto started = steady_clock::now();
    const pid_t writer = startwriter(file, row.inplace, output);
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
    const int signal = round % 4 < 2 ? SIGKILL : SIGTERM;
    kill(writer, signal);
    int status = 0;
    waitpid(writer, &status, 0);
    close(output);
    ASSERT_TRUE(saved) << "the writer did not save within 10 seconds";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << "the writer ended by itself in round " << round;

    if (row.inplace) {
      // The next start reads it: its journal, if any, goes back first.
      journals += leftovers(place).empty() ? 0 : 1;
      const std::string found = readbynobody(file, {before, first, second});
      ASSERT_TRUE(found == "before" || found == "first" || found == "second")
          << "round " << round << ": " << found;
      ASSERT_EQ(leftovers(place), std::vector<std::string>())
          << "round " << round << ": the read left them";
      struct stat info {};
      ASSERT_EQ(stat(file.c_str(), &info), 0);
      ASSERT_TRUE(info.st_uid == kOwner && info.st_gid == kSharedGroup)
          << "round " << round << ": the file changed hands";
    }
    const std::string now = fixture::readfile(file);
    ASSERT_TRUE(now == before || now == first || now == second)
        << "round " << round << ": the file holds " << now.size() << " bytes of neither text";
    ++held[now == before ? 0 : now == first ? 1 : 2];
    const std::vector<std::string> left = leftovers(place);
    for (const std::string& name : left) {
      ASSERT_TRUE(name.starts_with(std::string(kSettingsFileName) + ".saving-"))
          << "round " << round << " left '" << name << "'";
    }
    named += left.empty() ? 0 : 1;
    if (!left.empty()) {
      // The next save takes what the killed one left.
      ASSERT_EQ(writesettings(savecrash::firstrecord(), file), std::nullopt);
      ASSERT_EQ(leftovers(place), std::vector<std::string>()) << "round " << round;
    }
  }
  RecordProperty("roundswithanamedtemporary", named);
  RecordProperty("roundswithajournal", journals);
  if (row.unnamed && !row.inplace) {
    EXPECT_LE(named, kNamedWindowRounds)
        << "rounds that found a named temporary on a file system with unnamed files";
  }
  // Both records found means the kills fell across several saves, not only before the first.
  EXPECT_TRUE(held[1] > 0 && held[2] > 0)
      << "rounds that found the start, the first and the second record: " << held[0] << ", "
      << held[1] << ", " << held[2];
}

INSTANTIATE_TEST_SUITE_P(Table, SaveCrash, testing::ValuesIn(kPlaces), fixture::rownames{});

}  // namespace
