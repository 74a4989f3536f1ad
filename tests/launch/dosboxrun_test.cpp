#include "launch/dosboxrun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "fakeemurun.h"
#include "images/headersummary.h"
#include "launch/dosbox.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/testname.h"

namespace {

namespace fs = std::filesystem;

// Enough of an MZ header for the program to count as a DOS program.
const std::string kDosProgram = "MZ" + std::string(0x3E, '\0');

// A temporary root with bin/ on PATH (holding "dosbox", the fake emulator unless a test puts
// something else there), run/ as the runtime folder, the emulator folder and the games folder.
class DosboxRun : public testing::Test {
 protected:
  DosboxRun()
      : bin_(makefolder("bin")),
        runtime_(makefolder("run")),
        environment_{{"PATH", bin_.c_str()},
                     {"XDG_RUNTIME_DIR", runtime_.c_str()},
                     {"XDG_CACHE_HOME", nullptr}} {}

  std::string makefolder(const std::string& name) {
    std::string folder = root_.file(name);
    fs::create_directories(tofspath(folder));
    return folder;
  }
  std::string makeemu(const std::string& name) {
    std::string emudir = makefolder(name);
    EXPECT_TRUE(fixture::writefile(joinpath(emudir, "Tovix.exe"), kDosProgram));
    return emudir;
  }
  std::string runs() const { return joinpath(runtime_, "tovix-loader"); }
  // The runs' folders present now.
  std::vector<std::string> runfolders() const {
    std::vector<std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(tofspath(runs()), error)) {
      if (entry.path().filename().string().rfind("dosbox-", 0) == 0) {
        found.push_back(fromfspath(entry.path()));
      }
    }
    return found;
  }
  // Waits, without cleaning, until no run's folder is left, or `file` when one is named.
  bool goneuncleaned(const std::string& file = std::string(),
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (file.empty() ? !runfolders().empty() : fs::exists(tofspath(file))) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Cleans until no run's folder is left, as it happens once their DOSBox has ended.
  bool cleaneduntilempty(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      cleandosruns();
      if (runfolders().empty()) {
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  fixture::tempfolder root_;
  std::string bin_;
  std::string runtime_;
  fixture::scopedenvironment environment_;
};

// --- What DOSBox is given ----------------------------------------------------------------------

// A row names what it is about; the request is Tovix in "emu" on games/RACER.BIN.
struct startcase {
  const char* name;
  std::string image = "RACER.BIN";  // in the games folder; empty: the calibration
  std::string games = "games";
  std::vector<std::string> switches = {};
  const char* alias = nullptr;      // the image's alias in the run's D: folder; none: D: is games
  const char* savealias = nullptr;  // the save name's link beside the alias
  std::string run = "TOVIX.EXE D:\\RACER.BIN";
  // "<games>" is the games folder, "<run>" the run's folder; empty: no D:
  std::string mountd = "mount d \"<games>\"";
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const startcase kStarts[] = {
    {.name = "DosName",
     .switches = {"-z80", "-europe"},
     .run = "TOVIX.EXE D:\\RACER.BIN -z80 -europe"},
    {.name = "LowerCaseDosName", .image = "racer.bin"},
    {.name = "GamesFolderWithBlanksAndPercent",
     .games = "my games 100%",
     .mountd = "mount d \"<games>%\""},
    {.name = "LongName",
     .image = "Sonic Racer.bin",
     .alias = "SONICRAC.BIN",
     .savealias = "SONICRAC.SAV",
     .run = "TOVIX.EXE D:\\SONICRAC.BIN",
     .mountd = "mount d \"<run>\""},
    {.name = "GamesFolderNotMountable",
     .games = "games \"quoted\"",
     .alias = "RACER.BIN",
     .savealias = "RACER.SAV",
     .mountd = "mount d \"<run>\""},
    {.name = "AliasIsItsOwnSaveName",
     .image = "My Game.sav",
     .alias = "MYGAME.SAV",
     .run = "TOVIX.EXE D:\\MYGAME.SAV",
     .mountd = "mount d \"<run>\""},
    {.name = "Calibration",
     .image = "",
     .switches = {"-calib"},
     .run = "TOVIX.EXE -calib",
     .mountd = ""},
};

class DosboxStart : public DosboxRun, public testing::WithParamInterface<startcase> {};

TEST_P(DosboxStart, MountsTheFoldersAndRunsTheProgramByItsDosName) {
  const startcase& row = GetParam();
  // "dosbox" records what it was given through the fake emulator, then stays until told to go,
  // as a game does, so the run's folder can be looked at while it runs. It also goes once the
  // test's folder has gone: under load it may look for "go" only after the test has ended and
  // removed it, and a shell left looping would hold ctest's output pipe open for good; and it
  // takes "go" away as it ends, which the test waits for. PATH is bin/ alone, so sleep and rm are
  // named by their paths.
  const std::string recorder = installfakeemu(bin_, "dosbox-recorder");
  const std::string dosbox = joinpath(bin_, "dosbox");
  ASSERT_TRUE(
      fixture::writefile(dosbox,
                         "#!/bin/sh\n\"$0-recorder\" \"$@\"\n"
                         "i=0\n"
                         "while [ -e \"$0\" ] && [ ! -e \"$0.go\" ] && [ $i -lt 3000 ]; do\n"
                         "  /bin/sleep 0.01; i=$((i + 1))\n"
                         "done\n"
                         "/bin/rm -f \"$0.go\"\n"));
  chmod(dosbox.c_str(), 0755);
  const std::string emudir = makeemu("emu");
  const std::string games = makefolder(row.games);
  std::string image;
  if (!row.image.empty()) {
    image = joinpath(games, row.image);
    ASSERT_TRUE(fixture::writefile(image, "image"));
  }

  const launchresult result =
      startdosbox({joinpath(emudir, "Tovix.exe"), emudir, image, row.switches});
  ASSERT_TRUE(result.started) << result.message;
  const std::optional<fakeemurun> received = waitfakeemu(recorder);
  ASSERT_TRUE(received);
  // Only an alias needs a folder of the run's own.
  const std::vector<std::string> folders = runfolders();
  ASSERT_EQ(folders.size(), row.alias ? 1u : 0u);
  const std::string run = row.alias ? folders.front() : std::string();

  const std::string conf = joinpath(runs(), "tovix.conf");
  std::vector<std::string> expected = {"-userconf", "-conf", conf, "-c",
                                       "mount c \"" + emudir + "\""};
  if (!row.mountd.empty()) {
    std::string mountd = row.mountd;
    for (const auto& [mark, path] : {std::pair{"<games>", games}, std::pair{"<run>", run}}) {
      if (const std::size_t at = mountd.find(mark); at != std::string::npos) {
        mountd.replace(at, std::string(mark).size(), path);
      }
    }
    expected.insert(expected.end(), {"-c", mountd});
  }
  expected.insert(expected.end(), {"-c", "c:", "-c", row.run, "-c", "exit"});
  EXPECT_EQ(received->arguments, expected);
  EXPECT_EQ(received->workingfolder, emudir);
  EXPECT_EQ(fixture::readfile(conf), dosboxconfig());

  if (row.alias) {
    EXPECT_EQ(fs::read_symlink(tofspath(joinpath(run, row.alias))), tofspath(image));
    const fs::path savelink = tofspath(joinpath(run, dossavename(row.alias)));
    if (row.savealias) {
      EXPECT_EQ(fs::read_symlink(savelink), tofspath(joinpath(games, savename(row.image))));
    } else {
      EXPECT_EQ(fs::read_symlink(savelink), tofspath(image)) << "the alias itself holds that name";
    }
  }

  // Once "dosbox" has ended its run's folder goes by itself; the image stays.
  // It takes the word away as it goes, so the test's folder outlives it.
  ASSERT_TRUE(fixture::writefile(dosbox + ".go", ""));
  EXPECT_TRUE(goneuncleaned(dosbox + ".go"));
  EXPECT_TRUE(goneuncleaned());
  if (!image.empty()) {
    EXPECT_EQ(fixture::readfile(image), "image");
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, DosboxStart, testing::ValuesIn(kStarts), fixture::rownames{});

// --- Refusals: a message, nothing started, no folder left --------------------------------------

struct refusalcase {
  const char* name;
  std::string emudir = "emu";
  bool dosbox = true;       // "dosbox" on PATH, the fake emulator
  bool runsfile = false;    // a file stands where the runs' folder would be
  bool conffolder = false;  // a folder stands where the configuration would be
  // "<program>" is the program's path, "<emu>" the emulator folder's, "<runs>" the runs'
  // folder's.
  std::string message;
};

const refusalcase kRefusals[] = {
    {.name = "NoDosbox",
     .dosbox = false,
     .message = "'<program>' is a DOS program, and DOSBox, which runs DOS programs, was not "
                "found. On Debian, install it with: sudo apt install dosbox"},
    {.name = "EmulatorFolderWithDoubleQuote",
     .emudir = "emu \"x\"",
     .message = "Cannot start '<program>': DOSBox cannot mount the folder '<emu>'. A folder that "
                "DOSBox mounts needs a path of at most 238 bytes, without double quotes or line "
                "breaks."},
    {.name = "EmulatorFolderTooLong",
     .emudir = std::string(240, 'e'),
     .message = "Cannot start '<program>': DOSBox cannot mount the folder '<emu>'. A folder that "
                "DOSBox mounts needs a path of at most 238 bytes, without double quotes or line "
                "breaks."},
    {.name = "ConfigurationCannotBeWritten",
     .conffolder = true,
     .message = "Cannot start '<program>': cannot prepare its DOSBox folder in '<runs>': cannot "
                "write '<runs>/tovix.conf': Is a directory"},
    {.name = "RunsFolderCannotBeMade",
     .runsfile = true,
     .message = "Cannot start '<program>': cannot prepare its DOSBox folder in '<runs>': Not a "
                "directory"},
};

class DosboxRefusal : public DosboxRun, public testing::WithParamInterface<refusalcase> {};

TEST_P(DosboxRefusal, SaysWhyAndStartsNothing) {
  const refusalcase& row = GetParam();
  std::string dosbox;
  if (row.dosbox) {
    dosbox = installfakeemu(bin_, "dosbox");
  }
  if (row.runsfile) {
    ASSERT_TRUE(fixture::writefile(runs(), "in the way"));
  }
  if (row.conffolder) {
    fs::create_directories(tofspath(joinpath(runs(), "tovix.conf")));
  }
  const std::string emudir = makeemu(row.emudir);
  const std::string program = joinpath(emudir, "Tovix.exe");
  const std::string image = joinpath(makefolder("games"), "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));

  const launchresult result = startdosbox({program, emudir, image, {}});
  std::string message = row.message;
  for (const auto& [mark, path] : {std::pair<std::string, std::string>{"<program>", program},
                                   {"<emu>", emudir},
                                   {"<runs>", runs()}}) {
    for (std::size_t at; (at = message.find(mark)) != std::string::npos;) {
      message.replace(at, mark.size(), path);
    }
  }
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.message, message);
  EXPECT_TRUE(runfolders().empty());
  if (!dosbox.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(readfakeemu(dosbox)) << "nothing was to be started";
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, DosboxRefusal, testing::ValuesIn(kRefusals),
                         fixture::rownames{});

TEST_F(DosboxRun, DosboxThatCannotRunLeavesNoFolder) {
  const std::string dosbox = joinpath(bin_, "dosbox");
  ASSERT_TRUE(fixture::writefile(dosbox, "not a program"));
  chmod(dosbox.c_str(), 0755);
  const std::string emudir = makeemu("emu");
  const std::string program = joinpath(emudir, "Tovix.exe");

  const launchresult result = startdosbox({program, emudir, "", {"-calib"}});
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.message,
            "Cannot start '" + program + "' in DOSBox ('" + dosbox + "'): Exec format error");
  EXPECT_TRUE(runfolders().empty());
}

// --- When a run's folder goes ------------------------------------------------------------------

// A "dosbox" that stays until killed, as a game does; it leaves its process number beside itself.
TEST_F(DosboxRun, KeepsTheFolderWhileDosboxRunsAndRemovesItAfter) {
  const std::string dosbox = joinpath(bin_, "dosbox");
  ASSERT_TRUE(fixture::writefile(dosbox,
                                 "#!/bin/sh\necho $$ > \"$0.pid.part\"\n"
                                 "/bin/mv \"$0.pid.part\" \"$0.pid\"\nexec /bin/sleep 60\n"));
  chmod(dosbox.c_str(), 0755);
  const std::string emudir = makeemu("emu");
  const std::string image = joinpath(makefolder("games"), "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));

  ASSERT_TRUE(startdosbox({joinpath(emudir, "Tovix.exe"), emudir, image, {}}).started);
  std::string pid;
  for (int i = 0; i < 1000 && pid.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid = fixture::readfile(dosbox + ".pid");
  }
  ASSERT_FALSE(pid.empty());
  cleandosruns();
  EXPECT_EQ(runfolders().size(), 1u) << "the folder of a running DOSBox stays";

  kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
  EXPECT_TRUE(goneuncleaned()) << "the run's own watcher removes its folder";
  EXPECT_EQ(fixture::readfile(image), "image");
}

TEST_F(DosboxRun, CleaningRemovesOnlyEndedRunsAndNeverFollowsLinks) {
  const std::string outside = makefolder("outside");
  ASSERT_TRUE(fixture::writefile(joinpath(outside, "keep.bin"), "keep"));
  const std::string runsfolder = runs();
  // A run's folder as a start leaves it: the alias, and a link to a folder for good measure.
  const auto makerun = [&](const std::string& name) {
    std::string run = joinpath(runsfolder, name);
    fs::create_directories(tofspath(run));
    fs::create_symlink(tofspath(joinpath(outside, "keep.bin")),
                       tofspath(joinpath(run, "KEEP.BIN")));
    fs::create_directory_symlink(tofspath(outside), tofspath(joinpath(run, "OUTSIDE")));
    return run;
  };
  const std::string ended = makerun("dosbox-ended1");
  const std::string running = makerun("dosbox-running");
  const std::string other = makerun("other");
  fs::create_directory_symlink(tofspath(outside), tofspath(joinpath(runsfolder, "dosbox-link")));
  // This test holds the running one's lock, as its DOSBox would.
  const int held = open(running.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  cleandosruns();
  close(held);
  EXPECT_FALSE(fs::exists(tofspath(ended)));
  EXPECT_TRUE(fs::exists(tofspath(running)));
  EXPECT_TRUE(fs::exists(tofspath(other)));
  EXPECT_TRUE(fs::is_symlink(tofspath(joinpath(runsfolder, "dosbox-link"))));
  EXPECT_EQ(fixture::readfile(joinpath(outside, "keep.bin")), "keep");
}

// --- Where the runs' folders live --------------------------------------------------------------

struct placecase {
  const char* name;
  const char* runtime;  // XDG_RUNTIME_DIR: "<root>" is the test's root; null: unset
  const char* cache;    // XDG_CACHE_HOME, likewise
  const char* home;     // HOME, likewise
  const char* expected;
};

const placecase kPlaces[] = {
    {"RuntimeFolder", "<root>/run", "<root>/cache", "<root>/home", "<root>/run/tovix-loader"},
    {"RelativeRuntimeIgnored", "run", "<root>/cache", "<root>/home", "<root>/cache/tovix-loader"},
    {"MissingRuntimeIgnored", "<root>/gone", "<root>/cache", "<root>/home",
     "<root>/cache/tovix-loader"},
    {"CacheFolder", nullptr, "<root>/cache", "<root>/home", "<root>/cache/tovix-loader"},
    {"HomeCache", nullptr, nullptr, "<root>/home", "<root>/home/.cache/tovix-loader"},
    {"RelativeCacheIgnored", "", "cache", "<root>/home", "<root>/home/.cache/tovix-loader"},
};

class DosRunsFolder : public testing::TestWithParam<placecase> {
 protected:
  std::optional<std::string> rooted(const char* value) const {
    if (value == nullptr) {
      return std::nullopt;
    }
    std::string text = value;
    if (text.rfind("<root>", 0) == 0) {
      text.replace(0, 6, root_.path());
    }
    return text;
  }
  fixture::tempfolder root_;
};

TEST_P(DosRunsFolder, PrefersTheRuntimeFolder) {
  const placecase& row = GetParam();
  for (const char* folder : {"run", "cache", "home"}) {
    fs::create_directory(tofspath(root_.file(folder)));
  }
  const std::optional<std::string> runtime = rooted(row.runtime);
  const std::optional<std::string> cache = rooted(row.cache);
  const std::optional<std::string> home = rooted(row.home);
  const fixture::scopedenvironment environment{
      {"XDG_RUNTIME_DIR", runtime ? runtime->c_str() : nullptr},
      {"XDG_CACHE_HOME", cache ? cache->c_str() : nullptr},
      {"HOME", home ? home->c_str() : nullptr}};
  EXPECT_EQ(dosrunsfolder(), *rooted(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Environments, DosRunsFolder, testing::ValuesIn(kPlaces),
                         fixture::rownames{});

}  // namespace
