#include "launch/dosbox/dosboxrun.h"
#include "launch/dosbox/dosrunscleaning.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/filedescriptor.h"
#include "common/paths.h"
#include "fakeemurun.h"
#include "images/savename.h"
#include "launch/dosbox/dosbox.h"
#include "launch/dosbox/dosboxclean.h"
#include "launch/dosbox/dosnames.h"
#include "support/childprocess.h"
#include "support/environment.h"
#include "support/fatmount.h"
#include "support/files.h"
#include "support/needsroot.h"
#include "support/smallfilesystem.h"
#include "support/testname.h"
#include "support/winprogram.h"

namespace {

namespace fs = std::filesystem;

// Enough of an MZ header for the program to count as a DOS program.
const std::string kDosProgram = fixture::dosprogram();

// A temporary root with bin/ on PATH (holding "dosbox", the fake emulator unless a test puts
// something else there), run/ as the runtime folder, the emulator folder and the games folder.
class DosboxRun : public testing::Test {
 protected:
  DosboxRun()
      : bin_(makefolder("bin")),
        runtime_(makefolder("run")),
        home_(makefolder("home")),
        environment_{{"PATH", bin_.c_str()},
                     {"XDG_RUNTIME_DIR", runtime_.c_str()},
                     {"XDG_CACHE_HOME", nullptr},
                     {"HOME", home_.c_str()}} {}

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
  // "dosbox" runs `commands` in a shell in the folder it would mount as D:.
  void installemulator(const std::string& commands) {
    const std::string dosbox = joinpath(bin_, "dosbox");
    ASSERT_TRUE(
        fixture::writefile(dosbox,
                           "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in \"mount d \\\"\"*) "
                           "d=\"${a#mount d \\\"}\"; d=\"${d%\\\"}\";; esac; done\n"
                           "cd \"$d\" || exit 1\n" +
                               commands + "\n"));
    chmod(dosbox.c_str(), 0755);
  }
  std::string runs() const { return joinpath(runtime_, "tovix-loader"); }
  // The runs' folders present now, and with `beside` what lies beside them: their records
  // ("dosbox-XXXXXX.image") and lock files ("dosbox-XXXXXX.lock").
  std::vector<std::string> runfolders(bool beside = false) const {
    std::vector<std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(tofspath(runs()), error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("dosbox-", 0) == 0 &&
          (beside || fs::is_directory(entry.symlink_status(error)))) {
        found.push_back(fromfspath(entry.path()));
      }
    }
    return found;
  }
  // Waits, without cleaning, until no run's folder is left, or `file` when one is named.
  bool goneuncleaned(const std::string& file = std::string(),
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (file.empty() ? !runfolders(true).empty() : fs::exists(tofspath(file))) {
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
      if (runfolders(true).empty()) {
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
  std::string home_;
  fixture::scopedenvironment environment_;
};

// What the fake received, each "/proc/self/fd/<n>" as the folder it held.
std::vector<std::string> resolvedwords(const fakeemurun& run) {
  std::vector<std::string> words;
  for (const std::string& word : run.arguments) {
    words.push_back(resolvedword(run, word));
  }
  return words;
}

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
    // Handed over by descriptor, the folder's path never reaches DOSBox's batch lines.
    {.name = "GamesFolderWithBlanksAndPercent", .games = "my games 100%"},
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
  std::vector<std::string> expected = {"-userconf", "-conf", conf, "-c", "mount -u c >nul"};
  // The runs folder and D: come as descriptors DOSBox inherits, never as paths.
  ASSERT_GE(received->arguments.size(), 3u);
  EXPECT_EQ(received->arguments[2].rfind("/proc/self/fd/", 0), 0u) << received->arguments[2];
  if (!row.mountd.empty()) {
    EXPECT_EQ(received->arguments[10].rfind("mount d \"/proc/self/fd/", 0), 0u)
        << received->arguments[10];
  }
  if (!row.mountd.empty()) {
    expected.insert(expected.end(), {"-c", "mount -u d >nul"});
  }
  expected.insert(expected.end(), {"-c", "mount c \"" + emudir + "\""});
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
  EXPECT_EQ(resolvedwords(*received), expected);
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
  std::string twin = {};    // another entry of the emulator folder ("/" at the end: a folder)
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
    {.name = "NoRunsFolderIsSafe",
     .runsfile = true,
     .message = "Cannot start '<program>': no folder for its DOSBox runs is safe to use: "
                "'<runs>' is not a folder; '<home>/.cache/tovix-loader' is a symbolic link"},
    {.name = "EmulatorFolderWithControlCharacter",
     .emudir = "emu\x01x",
     .message = "Cannot start '<program>': DOSBox cannot mount the folder '<emu>': its path holds "
                "the control character 0x01, which DOSBox leaves out, so that it would mount "
                "another folder."},
    {.name = "EmulatorFolderWithDelete",
     .emudir = "emu\x7f",
     .message = "Cannot start '<program>': DOSBox cannot mount the folder '<emu>': its path holds "
                "the control character 0x7F, which DOSBox leaves out, so that it would mount "
                "another folder."},
    {.name = "ProgramWithCaseTwin",
     .twin = "TOVIX.EXE",
     .message = "Cannot start '<program>': its folder also holds 'TOVIX.EXE', which DOSBox cannot "
                "tell apart from 'Tovix.exe'. Rename or remove one of them."},
    {.name = "ProgramWithFolderAsCaseTwin",
     .twin = "tovix.EXE/",
     .message = "Cannot start '<program>': its folder also holds 'tovix.EXE', which DOSBox cannot "
                "tell apart from 'Tovix.exe'. Rename or remove one of them."},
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
    fs::create_directories(tofspath(joinpath(home_, ".cache")));
    fs::create_directory_symlink(tofspath(root_.path()),
                                 tofspath(joinpath(home_, ".cache/tovix-loader")));
  }
  if (row.conffolder) {
    fs::create_directories(tofspath(joinpath(runs(), "tovix.conf")));
  }
  const std::string emudir = makeemu(row.emudir);
  if (!row.twin.empty()) {
    const std::string twin = joinpath(emudir, row.twin);
    ASSERT_TRUE(twin.back() == '/' ? fs::create_directory(tofspath(twin))
                                   : fixture::writefile(twin, kDosProgram));
  }
  const std::string program = joinpath(emudir, "Tovix.exe");
  const std::string image = joinpath(makefolder("games"), "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));

  const fixture::descendantwatch descendants;
  ASSERT_TRUE(descendants.watching());
  const launchresult result = startdosbox({program, emudir, image, {}});
  EXPECT_TRUE(descendants.none()) << "nothing was to be started";
  std::string message = row.message;
  for (const auto& [mark, path] : {std::pair<std::string, std::string>{"<program>", program},
                                   {"<emu>", emudir},
                                   {"<runs>", runs()},
                                   {"<home>", home_}}) {
    for (std::size_t at; (at = message.find(mark)) != std::string::npos;) {
      message.replace(at, mark.size(), path);
    }
  }
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.message, message);
  EXPECT_TRUE(runfolders(true).empty());
  if (!dosbox.empty()) {
    EXPECT_FALSE(readfakeemu(dosbox)) << "nothing was to be started";
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, DosboxRefusal, testing::ValuesIn(kRefusals),
                         fixture::rownames{});

// Where /proc shows no descriptors (a chroot without it), DOSBox could not find its folders.
TEST_F(DosboxRun, WithoutProcSaysSo) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "hiding /proc in a mount namespace of its own " << kNeedsRoot;
  }
  const std::string dosbox = installfakeemu(bin_, "dosbox");
  const std::string emudir = makeemu("emu");
  const std::string program = joinpath(emudir, "Tovix.exe");
  const std::string image = joinpath(makefolder("games"), "RACER.BIN");
  ASSERT_TRUE(fixture::writefile(image, "image"));
  const fixture::childoutcome outcome = fixture::runinchild([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) {
      return std::string("cannot hide /proc: ") + std::strerror(errno);
    }
    return startdosbox({program, emudir, image, {}}).message;
  });
  EXPECT_EQ(outcome.text, "Cannot start '" + program +
                              "': DOSBox is handed its folders as '/proc/self/fd/<number>', which "
                              "this system does not show: /proc is not mounted.");
  EXPECT_FALSE(readfakeemu(dosbox));
}

// The program DOSBox runs is the one classified, whichever of two case twins that is; and no
// control character in a folder's path ever reaches DOSBox: the emulator folder is refused, the
// image's folder goes through the alias.
TEST_F(DosboxRun, NeverLetsDosboxResolveAnotherFile) {
  const std::string dosbox = installfakeemu(bin_, "dosbox");
  for (const auto& [program, twin] :
       {std::pair{"Tovix.exe", "TOVIX.EXE"}, std::pair{"TOVIX.EXE", "Tovix.exe"}}) {
    const std::string emudir = makefolder(std::string("twins ") + program);
    ASSERT_TRUE(fixture::writefile(joinpath(emudir, program), kDosProgram));
    ASSERT_TRUE(fixture::writefile(joinpath(emudir, twin), kDosProgram));
    const launchresult result = startdosbox({joinpath(emudir, program), emudir, "", {"-calib"}});
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.message, "Cannot start '" + joinpath(emudir, program) +
                                  "': its folder also holds '" + twin +
                                  "', which DOSBox cannot tell apart from '" + program +
                                  "'. Rename or remove one of them.");
  }
  const std::string emudir = makeemu("emu");
  for (int c = 1; c <= 0x7F; c = c == 0x1F ? 0x7F : c + 1) {
    if (c == '\n' || c == '\r') {
      continue;  // a line break has a message of its own
    }
    const std::string control(1, static_cast<char>(c));
    const std::string bademu = makeemu("emu" + control + "x");
    const std::string program = joinpath(bademu, "Tovix.exe");
    const launchresult refused = startdosbox({program, bademu, "", {"-calib"}});
    EXPECT_FALSE(refused.started) << "character " << c;
    EXPECT_NE(refused.message.find("its path holds the control character"), std::string::npos)
        << refused.message;

    const std::string games = makefolder("games" + control + "x");
    ASSERT_TRUE(fixture::writefile(joinpath(games, "RACER.BIN"), "image"));
    ASSERT_TRUE(
        startdosbox({joinpath(emudir, "Tovix.exe"), emudir, joinpath(games, "RACER.BIN"), {}})
            .started);
    const std::optional<fakeemurun> received = waitfakeemu(dosbox);
    ASSERT_TRUE(received);
    for (const std::string& word : received->arguments) {
      EXPECT_EQ(word.find(control), std::string::npos) << "character " << c << " in " << word;
    }
    EXPECT_TRUE(goneuncleaned());
    fs::remove(tofspath(dosbox + ".log"));
  }
}

TEST_F(DosboxRun, DosboxThatCannotRunLeavesNoFolder) {
  const std::string dosbox = joinpath(bin_, "dosbox");
  ASSERT_TRUE(fixture::writefile(dosbox, "not a program"));
  chmod(dosbox.c_str(), 0755);
  const std::string emudir = makeemu("emu");
  const std::string program = joinpath(emudir, "Tovix.exe");

  // The helper starts DOSBox even with nothing to bring home: its end tells the failure, and so
  // does the next start.
  const launchresult result = startdosbox({program, emudir, "", {"-calib"}});
  ASSERT_TRUE(result.started) << result.message;
  std::optional<programend> end;
  for (int tries = 0; tries < 2000 && !(end = childended(*result.child)); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(end);
  const std::string line = "DOSBox ('" + dosbox + "') could not be started: Exec format error.";
  EXPECT_TRUE(end->known && WIFEXITED(end->status) && WEXITSTATUS(end->status) == 127);
  EXPECT_NE(end->errortail.find(line), std::string::npos) << end->errortail;
  EXPECT_TRUE(runfolders(true).empty());
  ASSERT_TRUE(fixture::writefile(dosbox, "#!/bin/sh\n"));
  EXPECT_EQ(startdosbox({program, emudir, "", {"-calib"}}).notice, line);
}

// --- When a run's folder goes ------------------------------------------------------------------

// A "dosbox" that stays until killed, as a game does; it leaves its process number beside itself.
// It notes what it inherited (where each descriptor leads, and how it was opened), then closes
// it all, as some wrappers do: the run's helper still holds the run's lock.
TEST_F(DosboxRun, KeepsTheFolderWhileDosboxRunsAndRemovesItAfter) {
  const std::string dosbox = joinpath(bin_, "dosbox");
  ASSERT_TRUE(fixture::writefile(
      dosbox,
      "#!/bin/bash\nfor fd in /proc/$$/fd/*; do fd=${fd##*/}; [ $fd -gt 2 ] && [ $fd -ne 255 ] &&"
      " { echo \"$(/bin/readlink /proc/$$/fd/$fd) $(/bin/grep ^flags: /proc/$$/fdinfo/$fd)\" >>"
      " \"$0.fds\"; eval \"exec $fd>&-\"; }; done\necho $$ > \"$0.pid.part\"\n"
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
  const std::vector<std::string> folders = runfolders();
  ASSERT_EQ(folders.size(), 1u) << "the folder of a running DOSBox stays";
  // The lock is held on its lock file opened for writing, which NFS needs to grant it.
  const std::string inherited = fixture::readfile(dosbox + ".fds");
  const std::size_t lock = inherited.find(folders[0] + ".lock flags:");
  ASSERT_NE(lock, std::string::npos) << inherited;
  const std::string flags = inherited.substr(lock + folders[0].size() + 12);
  EXPECT_NE(std::stoul(flags, nullptr, 8) & O_ACCMODE, static_cast<unsigned long>(O_RDONLY))
      << inherited;

  kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
  EXPECT_TRUE(goneuncleaned()) << "the run's own helper removes its folder";
  EXPECT_EQ(fixture::readfile(image), "image");
}

// Only what a run leaves goes: the folder of an ended run, holding nothing but links, with the
// lock file beside it; a lock file whose run has gone once its lock is free. A run is ended when
// the lock of its lock file is free, or for a folder made without one (by a launcher that locked
// the folder itself), the folder's. A run holding files the emulator wrote keeps them; anything
// else in the runs folder stays as it is.
TEST_F(DosboxRun, CleaningRemovesOnlyEndedRunsAndNeverFollowsLinks) {
  const std::string outside = makefolder("outside");
  ASSERT_TRUE(fixture::writefile(joinpath(outside, "keep.bin"), "keep"));
  const std::string runsfolder = runs();
  ASSERT_EQ(mkdir(runsfolder.c_str(), 0700), 0);
  // A run's folder as a start leaves it: the alias, and a link to a folder for good measure.
  const auto makerun = [&](const std::string& name, bool lockfile = true) {
    std::string run = joinpath(runsfolder, name);
    fs::create_directories(tofspath(run));
    fs::create_symlink(tofspath(joinpath(outside, "keep.bin")),
                       tofspath(joinpath(run, "KEEP.BIN")));
    fs::create_directory_symlink(tofspath(outside), tofspath(joinpath(run, "OUTSIDE")));
    if (lockfile) {
      EXPECT_TRUE(fixture::writefile(run + ".lock", ""));
    }
    return run;
  };
  const std::string ended = makerun("dosbox-ended1");
  const std::string running = makerun("dosbox-Run123");
  const std::string oldended = makerun("dosbox-Old123", false);
  const std::string oldrunning = makerun("dosbox-OldRun", false);
  const std::string written = makerun("dosbox-Wrote1");
  ASSERT_TRUE(fixture::writefile(joinpath(written, "KEEP.ST0"), "state"));
  const std::string strange = makerun("dosbox-Fifo12");
  ASSERT_EQ(mkfifo(joinpath(strange, "PIPE").c_str(), 0600), 0);
  const std::string linkedlock = makerun("dosbox-LnkLck", false);
  fs::create_symlink(tofspath(joinpath(outside, "keep.bin")), tofspath(linkedlock + ".lock"));
  const std::string gone = joinpath(runsfolder, "dosbox-Gone12.lock");
  ASSERT_TRUE(fixture::writefile(gone, ""));
  const std::string making = joinpath(runsfolder, "dosbox-Makng1.lock");
  ASSERT_TRUE(fixture::writefile(making, ""));
  const std::string notours = makerun("dosbox-staging");
  const std::string other = makerun("other");
  fs::create_directory_symlink(tofspath(outside), tofspath(joinpath(runsfolder, "dosbox-link01")));
  // This test holds the running ones' locks, as their DOSBox would, and the lock of a run being
  // made, whose folder is not there yet.
  std::vector<int> held;
  for (const std::string& lock : {running + ".lock", making}) {
    held.push_back(open(lock.c_str(), O_WRONLY | O_CLOEXEC));
  }
  held.push_back(open(oldrunning.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const int fd : held) {
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  const std::vector<std::string> cleaned = {ended, ended + ".lock", oldended, gone};
  const std::string before = fixture::treelisting(root_.path(), cleaned);

  cleandosruns();
  for (const int fd : held) {
    close(fd);
  }
  for (const std::string& path : cleaned) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(tofspath(path)))) << path;
  }
  EXPECT_EQ(fixture::treelisting(root_.path(), cleaned), before)
      << "nothing but the ended runs changed";
}

// Another user's folder among the runs is never touched, whatever its name.
TEST_F(DosboxRun, CleaningLeavesAnotherUsersRun) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a folder to another user " << kNeedsRoot;
  }
  ASSERT_EQ(mkdir(runs().c_str(), 0700), 0);
  const std::string theirs = joinpath(runs(), "dosbox-Their1");
  ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  cleandosruns();
  EXPECT_TRUE(fs::is_directory(tofspath(theirs)));
}

// --- Where the runs' folders live --------------------------------------------------------------

struct placecase {
  const char* name;
  const char* runtime;                // XDG_RUNTIME_DIR: "<root>" is the test's root; null: unset
  const char* cache;                  // XDG_CACHE_HOME, likewise
  const char* home;                   // HOME, likewise
  std::vector<std::string> expected;  // "<pwhome>": the password database's home folder
};

const placecase kPlaces[] = {
    {"RuntimeFolder",
     "<root>/run",
     "<root>/cache",
     "<root>/home",
     {"<root>/run/tovix-loader", "<root>/cache/tovix-loader", "<root>/home/.cache/tovix-loader"}},
    {"RelativeRuntimeIgnored",
     "run",
     "<root>/cache",
     "<root>/home",
     {"<root>/cache/tovix-loader", "<root>/home/.cache/tovix-loader"}},
    {"MissingRuntimeIgnored",
     "<root>/gone",
     "<root>/cache",
     "<root>/home",
     {"<root>/cache/tovix-loader", "<root>/home/.cache/tovix-loader"}},
    {"CacheFolder",
     nullptr,
     "<root>/cache",
     "<root>/home",
     {"<root>/cache/tovix-loader", "<root>/home/.cache/tovix-loader"}},
    {"CacheIsTheHomeCache",
     nullptr,
     "<root>/home/.cache",
     "<root>/home",
     {"<root>/home/.cache/tovix-loader"}},
    {"HomeCache", nullptr, nullptr, "<root>/home", {"<root>/home/.cache/tovix-loader"}},
    {"RelativeCacheIgnored", "", "cache", "<root>/home", {"<root>/home/.cache/tovix-loader"}},
    {"HomeUnsetTakesThePasswordDatabase",
     nullptr,
     nullptr,
     nullptr,
     {"<pwhome>/.cache/tovix-loader"}},
    {"RelativeHomeTakesThePasswordDatabase",
     nullptr,
     nullptr,
     "home",
     {"<pwhome>/.cache/tovix-loader"}},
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
    if (text.rfind("<pwhome>", 0) == 0) {
      const std::string home = passwordhome();
      text.replace(0, 8, home.empty() ? "?" : home);
    }
    return text;
  }
  fixture::tempfolder root_;
};

// Never a folder that all users share: without any variable the password database names home.
TEST_P(DosRunsFolder, PrefersTheRuntimeFolderAndNeverAShareOne) {
  const placecase& row = GetParam();
  for (const char* folder : {"run", "cache", "home"}) {
    fs::create_directory(tofspath(root_.file(folder)));
  }
  const std::optional<std::string> runtime = rooted(row.runtime);
  const std::optional<std::string> cache = rooted(row.cache);
  const std::optional<std::string> home = rooted(row.home);
  const std::string missing = root_.file("no such folder");
  const fixture::scopedenvironment environment{
      {"XDG_RUNTIME_DIR", runtime ? runtime->c_str() : nullptr},
      {"XDG_CACHE_HOME", cache ? cache->c_str() : nullptr},
      {"HOME", home ? home->c_str() : nullptr},
      {"TMPDIR", missing.c_str()}};
  std::vector<std::string> expected;
  for (const std::string& place : row.expected) {
    expected.push_back(*rooted(place.c_str()));
  }
  EXPECT_EQ(dosrunsplaces(), expected);
}

INSTANTIATE_TEST_SUITE_P(Environments, DosRunsFolder, testing::ValuesIn(kPlaces),
                         fixture::rownames{});

// --- Whether a runs folder is ours ------------------------------------------------------------

// A row prepares the runtime place (run/tovix-loader) and says where the run must go: "run" is
// that place, "home" the home cache's; empty: nowhere, with `message`.
struct ownercase {
  const char* name;
  void (*prepare)(const std::string& runs, const std::string& beside) = nullptr;
  std::string went = "run";
  std::string message = {};  // "<runs>" the runtime place, "<home>" the home cache's
  bool root = false;         // needs root to set up
  bool longruntime = false;  // XDG_RUNTIME_DIR of 230 bytes
  bool nohome = false;       // HOME and XDG_RUNTIME_DIR unset, TMPDIR missing, cache set
  bool homelink = false;     // the home cache's place is a link too
  bool runtimelink = false;  // XDG_RUNTIME_DIR is a symbolic link to the runtime folder
};

const ownercase kOwners[] = {
    {.name = "Missing"},
    {.name = "Ours",
     .prepare = [](const std::string& runs, const std::string&) { mkdir(runs.c_str(), 0700); }},
    {.name = "AnotherUsers",
     .prepare =
         [](const std::string& runs, const std::string&) {
           mkdir(runs.c_str(), 0777);
           chmod(runs.c_str(), 0777);
           if (chown(runs.c_str(), 65534, 65534) != 0) {
             ADD_FAILURE() << "cannot give the folder to nobody";
           }
         },
     .went = "home",
     .root = true},
    {.name = "WritableByOthers",
     .prepare =
         [](const std::string& runs, const std::string&) {
           mkdir(runs.c_str(), 0700);
           chmod(runs.c_str(), 0777);
         },
     .went = "home"},
    {.name = "LinkToElsewhere",
     .prepare = [](const std::string& runs,
                   const std::string& beside) { symlink(beside.c_str(), runs.c_str()); },
     .went = "home"},
    {.name = "FileInItsPlace",
     .prepare = [](const std::string& runs,
                   const std::string&) { fixture::writefile(runs, "a file"); },
     .went = "home"},
    {.name = "FifoConfiguration",
     .prepare =
         [](const std::string& runs, const std::string&) {
           mkdir(runs.c_str(), 0700);
           mkfifo(joinpath(runs, "tovix.conf").c_str(), 0600);
         }},
    {.name = "HeldLocks",
     .prepare =
         [](const std::string& runs, const std::string&) {
           mkdir(runs.c_str(), 0700);
           fixture::writefile(joinpath(runs, "lock"), "");
           mkdir(joinpath(runs, "dosbox-Held12").c_str(), 0700);
         }},
    {.name = "NoPlaceIsOurs",
     .prepare = [](const std::string& runs,
                   const std::string& beside) { symlink(beside.c_str(), runs.c_str()); },
     .went = "",
     .message = "Cannot start '<program>': no folder for its DOSBox runs is safe to use: '<runs>' "
                "is a symbolic link; '<home>' is a symbolic link",
     .homelink = true},
    // DOSBox reaches the runs folder by descriptor: the length of its path does not matter.
    {.name = "RuntimeLongerThanDosboxMounts", .longruntime = true},
    // The folders above the place: anyone who may rename entries in one could swap the place.
    {.name = "UnderAFolderAllMayWrite",
     .prepare = [](const std::string& runs,
                   const std::string&) { chmod(folderpart(runs).c_str(), 0777); },
     .went = "home"},
    {.name = "UnderAStickyFolderAllMayWrite",
     .prepare = [](const std::string& runs,
                   const std::string&) { chmod(folderpart(runs).c_str(), 01777); }},
    {.name = "UnderAFolderOfAnotherUser",
     .prepare =
         [](const std::string& runs, const std::string&) {
           if (chown(folderpart(runs).c_str(), 65534, 65534) != 0) {
             ADD_FAILURE() << "cannot give the folder to nobody";
           }
         },
     .went = "home",
     .root = true},
    {.name = "UnderAFolderAllMayWriteAndNoOtherPlace",
     .prepare = [](const std::string& runs,
                   const std::string&) { chmod(folderpart(runs).c_str(), 0777); },
     .went = "",
     .message = "Cannot start '<program>': no folder for its DOSBox runs is safe to use: '<runs>' "
                "is under '<runtime>', which is writable by others and not sticky; '<home>' is a "
                "symbolic link",
     .homelink = true},
    // A link of the user's own on the way is followed, and what it leads to checked in turn.
    {.name = "RuntimeThroughALinkOfOurOwn", .runtimelink = true},
    {.name = "NoHomeAndNoTemporaryFolder", .went = "cache", .nohome = true},
};

class DosRunsOwner : public DosboxRun, public testing::WithParamInterface<ownercase> {};

// The run goes to the first place that is ours alone; nothing outside it changes, whatever was
// planted beside it, and nothing waits on a lock another holds.
TEST_P(DosRunsOwner, RunsOnlyInAFolderOfOurOwn) {
  const ownercase& row = GetParam();
  if (row.root && geteuid() != 0) {
    GTEST_SKIP() << "giving a folder to another user " << kNeedsRoot;
  }
  const std::string dosbox = installfakeemu(bin_, "dosbox");
  const std::string emudir = makeemu("emu");
  const std::string program = joinpath(emudir, "Tovix.exe");
  const std::string image = joinpath(makefolder("games"), "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));
  // A tree of the user's own beside the runs folder, as a source tree of a DOSBox fork would be.
  const std::string beside = makefolder("run/dosbox-staging");
  ASSERT_TRUE(fixture::writefile(joinpath(beside, "README"), "source"));
  fs::create_directory(tofspath(joinpath(beside, "dosbox-Src123")));
  std::string runtime = runtime_;
  if (row.longruntime) {
    runtime = joinpath(runtime_, std::string(229 - runtime_.size(), 'r'));
    fs::create_directory(tofspath(runtime));
    EXPECT_EQ(runtime.size(), 230u);
  }
  if (row.runtimelink) {
    runtime = root_.file("runlink");
    fs::create_directory_symlink(tofspath(runtime_), tofspath(runtime));
  }
  const std::string runtimeplace = joinpath(runtime, "tovix-loader");
  const std::string homeplace = joinpath(home_, ".cache/tovix-loader");
  const std::string cacheplace = joinpath(root_.file("cache"), "tovix-loader");
  if (row.prepare != nullptr) {
    row.prepare(runtimeplace, beside);
  }
  if (row.homelink) {
    fs::create_directories(tofspath(joinpath(home_, ".cache")));
    fs::create_directory_symlink(tofspath(beside), tofspath(homeplace));
  }
  std::optional<fixture::scopedenvironment> environment;
  if (row.longruntime || row.runtimelink) {
    environment.emplace(std::initializer_list<std::pair<const char*, const char*>>{
        {"XDG_RUNTIME_DIR", runtime.c_str()}});
  }
  const std::string missing = root_.file("no such folder");
  const std::string cache = root_.file("cache");
  if (row.nohome) {
    environment.emplace(std::initializer_list<std::pair<const char*, const char*>>{
        {"XDG_RUNTIME_DIR", nullptr},
        {"HOME", nullptr},
        {"TMPDIR", missing.c_str()},
        {"XDG_CACHE_HOME", cache.c_str()}});
  }
  const int held = open(joinpath(runtimeplace, "lock").c_str(), O_RDONLY | O_CLOEXEC);
  const int heldrun =
      open(joinpath(runtimeplace, "dosbox-Held12").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const int fd : {held, heldrun}) {
    if (fd >= 0) {
      EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    }
  }
  const std::string place = row.went == "run"     ? runtimeplace
                            : row.went == "home"  ? homeplace
                            : row.went == "cache" ? cacheplace
                                                  : std::string();
  // A cache place's missing folders above it are ours to make too.
  std::vector<std::string> ours = {row.went == "run" ? place : folderpart(place), bin_};
  if (row.runtimelink) {
    ours.push_back(joinpath(runtime_, "tovix-loader"));  // the place, reached through the link
  }
  const std::string before = fixture::treelisting(root_.path(), ours);

  const auto started = std::chrono::steady_clock::now();
  const launchresult result = startdosbox({program, emudir, image, {}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  for (const int fd : {held, heldrun}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  if (place.empty()) {
    std::string message = row.message;
    for (const auto& [mark, path] : {std::pair<std::string, std::string>{"<program>", program},
                                     {"<runs>", runtimeplace},
                                     {"<runtime>", runtime},
                                     {"<home>", homeplace}}) {
      if (const std::size_t at = message.find(mark); at != std::string::npos) {
        message.replace(at, mark.size(), path);
      }
    }
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.message, message);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(readfakeemu(dosbox));
  } else {
    ASSERT_TRUE(result.started) << result.message;
    const std::optional<fakeemurun> received = waitfakeemu(dosbox);
    ASSERT_TRUE(received);
    const std::vector<std::string> words = resolvedwords(*received);
    ASSERT_GE(words.size(), 3u);
    // A descriptor names its folder by the path without links.
    const std::string real = fromfspath(fs::canonical(tofspath(place)));
    EXPECT_EQ(words[2], joinpath(real, "tovix.conf"));
    const std::string mountd = "mount d \"" + real + "/dosbox-";
    EXPECT_TRUE(std::any_of(words.begin(), words.end(),
                            [&](const std::string& word) { return word.rfind(mountd, 0) == 0; }))
        << "D: in a run's folder in " << place;
    struct stat info {};
    ASSERT_EQ(lstat(place.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u) << "made for this user alone";
    EXPECT_EQ(fixture::readfile(joinpath(place, "tovix.conf")), dosboxconfig());
  }
  EXPECT_EQ(fixture::treelisting(root_.path(), ours), before) << "only our own folder changed";
}

INSTANTIATE_TEST_SUITE_P(Places, DosRunsOwner, testing::ValuesIn(kOwners), fixture::rownames{});

// Another user swaps the runs folder after the launcher's checks and before DOSBox reads: the
// "dosbox" below first lets "nobody" (when the tests run as root; else the user alone) rename the
// runs folder away and plant a folder of their own with their configuration in its place, then
// reads what it was given. It still reads our configuration and the run's own D: folder.
TEST_F(DosboxRun, ASwapAfterTheChecksReachesNothing) {
  const std::string recorder = installfakeemu(bin_, "dosbox-recorder");
  const std::string seen = root_.file("seen");
  const std::string as = geteuid() == 0 ? "/usr/bin/setpriv --reuid=65534 --regid=65534 "
                                          "--clear-groups "
                                        : "";
  const std::string swap = "'" + runs() + "' '" + runtime_ + "/gone' && /bin/mkdir '" + runs() +
                           "' && /bin/sh -c \"echo hostile > '" + runs() + "/tovix.conf'\"";
  ASSERT_TRUE(fixture::writefile(joinpath(bin_, "dosbox"),
                                 "#!/bin/sh\n"
                                 "/bin/chmod 0711 '" +
                                     root_.path() + "' && /bin/chmod 0777 '" + runtime_ + "'\n" +
                                     as + "/bin/mv " + swap +
                                     "\n"
                                     "for a in \"$@\"; do case \"$a\" in \"mount d \\\"\"*) "
                                     "d=\"${a#mount d \\\"}\"; d=\"${d%\\\"}\";; esac; done\n"
                                     "/bin/cat \"$3\" > '" +
                                     seen +
                                     ".conf'\n"
                                     "/bin/ls \"$d\" > '" +
                                     seen +
                                     ".d'\n"
                                     "exec \"$0-recorder\" \"$@\"\n"));
  chmod(joinpath(bin_, "dosbox").c_str(), 0755);
  const std::string emudir = makeemu("emu");
  const std::string image = joinpath(makefolder("games"), "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));

  const launchresult result = startdosbox({joinpath(emudir, "Tovix.exe"), emudir, image, {}});
  ASSERT_TRUE(result.started) << result.message;
  const std::optional<fakeemurun> received = waitfakeemu(recorder);
  ASSERT_TRUE(received);
  EXPECT_EQ(fixture::readfile(joinpath(runs(), "tovix.conf")), "hostile\n") << "the swap was made";
  EXPECT_EQ(fixture::readfile(seen + ".conf"), dosboxconfig());
  EXPECT_EQ(fixture::readfile(seen + ".d"), "SONICRAC.BIN\nSONICRAC.SAV\n");
  // The run was made in the folder the launcher checked, which now lies where it was moved.
  EXPECT_EQ(resolvedword(*received, received->arguments[2]), joinpath(runtime_, "gone/tovix.conf"));
}

}  // namespace

namespace {

// --- What the emulator writes comes home
// ----------------------------------------------------------

// A row: the image in games/, what beside it before the start, what the "emulator" does in D:
// (a shell's commands, run in the run's folder as DOSBox would mount it), and what is beside the
// image afterwards (name and content), besides the image itself.
struct homecase {
  const char* name;
  std::string image = "Sonic Racer.bin";
  std::vector<std::pair<std::string, std::string>> before = {};
  std::string emulator;
  std::vector<std::pair<std::string, std::string>> after;
  std::string message = {};  // the next start's notice; "<games>" the games folder
};

const homecase kHomes[] = {
    {.name = "SaveThroughItsLink",
     .emulator = "echo new > SONICRAC.SAV",
     .after = {{"SONIC RACER.SAV", "new\n"}}},
    {.name = "SaveDeletedAndRecreated",
     .before = {{"SONIC RACER.SAV", "old"}},
     .emulator = "/bin/rm SONICRAC.SAV; echo new > SONICRAC.SAV",
     .after = {{"SONIC RACER.SAV", "new\n"}}},
    {.name = "SaveRenamedOver",
     .before = {{"SONIC RACER.SAV", "old"}},
     .emulator = "echo new > SONICRAC.TMP; /bin/mv SONICRAC.TMP SONICRAC.SAV",
     .after = {{"SONIC RACER.SAV", "new\n"}}},
    {.name = "StateOfALongName",
     .emulator = "echo state > SONICRAC.ST0",
     .after = {{"Sonic Racer.ST0", "state\n"}}},
    {.name = "StateOfSeveralDots",
     .image = "Sonic.Racer.v1.bin",
     .emulator = "echo state > SONICRAC.ST0",
     .after = {{"Sonic.Racer.v1.ST0", "state\n"}}},
    {.name = "StateOfANonAsciiName",
     .image = "\xc3\x9c"
              "berfall.bin",
     .emulator = "echo state > BERFALL.ST0",
     .after = {{"\xc3\x9c"
                "berfall.ST0",
                "state\n"}}},
    {.name = "StateWrittenInPlace",
     .before = {{"Sonic Racer.st0", "old"}},
     .emulator = "echo new > SONICRAC.ST0",
     .after = {{"Sonic Racer.st0", "new\n"}}},
    {.name = "StateRecreatedOverOneBeside",
     .before = {{"Sonic Racer.ST0", "old"}},
     .emulator = "/bin/rm SONICRAC.ST0; echo new > SONICRAC.ST0",
     .after = {{"Sonic Racer.ST0", "new\n"}}},
    // The emulator deletes its state and writes it anew; beside the image it is spelt otherwise.
    {.name = "StateInAnotherCaseRecreated",
     .before = {{"Sonic Racer.st0", "old"}},
     .emulator = "/bin/rm SONICRAC.ST0; echo new > SONICRAC.ST0",
     .after = {{"Sonic Racer.st0", "new\n"}}},
    {.name = "SubfoldersAndTheirFiles",
     .emulator = "/bin/mkdir SAVES SAVES/DEEP && echo x > SAVES/X.DAT && echo y > SAVES/DEEP/Y.DAT",
     .after = {{"SAVES/X.DAT", "x\n"}, {"SAVES/DEEP/Y.DAT", "y\n"}}},
    {.name = "SubfolderSpeltOtherwiseBeside",
     .before = {{"saves/x.dat", "old"}},
     .emulator = "/bin/mkdir SAVES && echo x > SAVES/X.DAT && echo z > SAVES/Z.DAT",
     .after = {{"saves/x.dat", "old"}, {"saves/X (2).DAT", "x\n"}, {"saves/Z.DAT", "z\n"}},
     .message = "The emulator wrote files in DOSBox whose names were already taken beside their "
                "images; they are kept beside them as '<games>/saves/X (2).DAT'."},
    {.name = "SubfolderWhoseNameIsAFile",
     .before = {{"SAVES", "a file"}},
     .emulator = "/bin/mkdir SAVES && echo x > SAVES/X.DAT",
     .after = {{"SAVES", "a file"}, {"SAVES (2)/X.DAT", "x\n"}},
     .message = "The emulator wrote files in DOSBox whose names were already taken beside their "
                "images; they are kept beside them as '<games>/SAVES (2)'."},
    {.name = "OtherFile",
     .emulator = "echo shot > SHOT0001.PCX",
     .after = {{"SHOT0001.PCX", "shot\n"}}},
    {.name = "OtherFileWhoseNameIsTaken",
     .before = {{"SHOT0001.PCX", "the user's"}},
     .emulator = "echo shot > SHOT0001.PCX",
     .after = {{"SHOT0001.PCX", "the user's"}, {"SHOT0001 (2).PCX", "shot\n"}},
     .message = "The emulator wrote files in DOSBox whose names were already taken beside their "
                "images; they are kept beside them as '<games>/SHOT0001 (2).PCX'."},
    // Its name is the image's without regard to case: one file, one name.
    {.name = "NeverTheImage",
     .emulator = "/bin/rm SONICRAC.BIN; echo overwritten > SONICRAC.BIN",
     .after = {{"Sonic Racer (2).BIN", "overwritten\n"}},
     .message = "The emulator wrote files in DOSBox whose names were already taken beside their "
                "images; they are kept beside them as '<games>/Sonic Racer (2).BIN'."},
};

class DosboxHome : public DosboxRun, public testing::WithParamInterface<homecase> {
 protected:
  // Starts Tovix on `image` and waits until its run has gone; the start's notice.
  std::string startandwait(const std::string& image) {
    const std::string emudir = makeemu("emu");
    const launchresult result = startdosbox({joinpath(emudir, "Tovix.exe"), emudir, image, {}});
    EXPECT_TRUE(result.started) << result.message;
    EXPECT_EQ(result.message, "");
    EXPECT_TRUE(goneuncleaned()) << "the run's folder stays";
    return result.notice;
  }
};

// What the emulator wrote is beside the image afterwards, whichever way it wrote it; the next
// start says where a file went whose name was taken.
TEST_P(DosboxHome, BringsTheEmulatorsFilesBesideTheImage) {
  const homecase& row = GetParam();
  const std::string games = makefolder("games");
  const std::string image = joinpath(games, row.image);
  ASSERT_TRUE(fixture::writefile(image, "image"));
  for (const auto& [name, content] : row.before) {
    fs::create_directories(tofspath(folderpart(joinpath(games, name))));
    ASSERT_TRUE(fixture::writefile(joinpath(games, name), content));
    // Older than anything the run writes.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, joinpath(games, name).c_str(), old, 0);
  }
  installemulator(row.emulator);
  EXPECT_EQ(startandwait(image), "");

  std::vector<std::pair<std::string, std::string>> beside;
  for (const auto& entry : fs::recursive_directory_iterator(tofspath(games))) {
    const std::string name = fromfspath(entry.path().lexically_relative(tofspath(games)));
    if (name != row.image && entry.is_regular_file()) {
      beside.emplace_back(name, fixture::readfile(fromfspath(entry.path())));
    }
  }
  std::sort(beside.begin(), beside.end());
  std::vector<std::pair<std::string, std::string>> expected = row.after;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(beside, expected);
  EXPECT_EQ(fixture::readfile(image), "image");

  installemulator(":");
  std::string message = row.message;
  if (const std::size_t at = message.find("<games>"); at != std::string::npos) {
    message.replace(at, 7, games);
  }
  EXPECT_EQ(startandwait(image), message);
}

INSTANTIATE_TEST_SUITE_P(Writes, DosboxHome, testing::ValuesIn(kHomes), fixture::rownames{});

// The state the first start wrote is the one the second start reads, through the alias.
TEST_F(DosboxHome, TheSecondStartReadsTheFirstStartsState) {
  const std::string games = makefolder("games");
  const std::string image = joinpath(games, "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));
  installemulator("echo first > SONICRAC.ST0");
  startandwait(image);
  const std::string read = root_.file("read");
  installemulator("/bin/cat SONICRAC.ST0 > '" + read + "'; echo second > SONICRAC.ST0");
  startandwait(image);
  EXPECT_EQ(fixture::readfile(read), "first\n");
  EXPECT_EQ(fixture::readfile(joinpath(games, "Sonic Racer.ST0")), "second\n");
}

// A run whose helper was killed is brought home by the next cleaning, as the helper would have,
// by a helper of its own.
TEST_F(DosboxHome, CleaningBringsHomeARunWhoseHelperWasKilled) {
  const std::string games = makefolder("games");
  const std::string image = joinpath(games, "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));
  ASSERT_EQ(mkdir(runs().c_str(), 0700), 0);
  const std::string run = joinpath(runs(), "dosbox-Kill12");
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  ASSERT_EQ(symlink(image.c_str(), joinpath(runs(), "dosbox-Kill12.image").c_str()), 0);
  ASSERT_TRUE(fixture::writefile(run + ".lock", ""));
  ASSERT_EQ(symlink(image.c_str(), joinpath(run, "SONICRAC.BIN").c_str()), 0);
  ASSERT_TRUE(fixture::writefile(joinpath(run, "SONICRAC.ST0"), "state"));
  ASSERT_TRUE(fixture::writefile(joinpath(run, "SONICRAC.SAV"), "save"));

  cleandosruns();
  EXPECT_TRUE(goneuncleaned());
  EXPECT_FALSE(fs::exists(fs::symlink_status(tofspath(run))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tofspath(run + ".image"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tofspath(run + ".lock"))));
  EXPECT_EQ(fixture::readfile(joinpath(games, "Sonic Racer.ST0")), "state");
  EXPECT_EQ(fixture::readfile(joinpath(games, "SONIC RACER.SAV")), "save");
  EXPECT_EQ(fixture::readfile(image), "image");
}

}  // namespace

namespace {

// --- Where the emulator's files cannot simply come home -----------------------------------------

// The emulator writes a state, a folder and a file in it, notes that it has, then waits for the
// test to say "go" (so that the test can change the games folder while it runs).
class DosboxAway : public DosboxRun {
 protected:
  void installwaitingemulator(const std::string& writes) {
    installemulator(writes + " && : > '" + root_.file("wrote") + "'; i=0; while [ ! -e '" +
                    root_.file("go") + "' ] && [ $i -lt 2000 ]; do /bin/sleep 0.01; " +
                    "i=$((i + 1)); done");
  }
  // Starts Tovix on `image`, waits until the emulator wrote, runs `meanwhile`, lets it end and
  // waits until its helper has done what it could: the start's result.
  launchresult startwhile(const std::string& image, const std::function<void()>& meanwhile) {
    const std::string emudir = makeemu("emu");
    launchresult result = startdosbox({joinpath(emudir, "Tovix.exe"), emudir, image, {}});
    EXPECT_TRUE(result.started) << result.message;
    for (int i = 0; i < 2000 && !fs::exists(tofspath(root_.file("wrote"))); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    meanwhile();
    EXPECT_TRUE(fixture::writefile(root_.file("go"), ""));
    // Until the helper has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (result.pid > 0 && kill(result.pid, 0) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return result;
  }
  static std::string state() {
    return "echo state > SONICRAC.ST0 && /bin/mkdir SAVES && echo x > SAVES/X.DAT";
  }
  // Whether the games folder holds the emulator's files and nothing half-made.
  static void expecthome(const std::string& games) {
    EXPECT_EQ(fixture::readfile(joinpath(games, "Sonic Racer.ST0")), "state\n");
    EXPECT_EQ(fixture::readfile(joinpath(games, "SAVES/X.DAT")), "x\n");
    for (const auto& entry : fs::recursive_directory_iterator(tofspath(games))) {
      EXPECT_EQ(entry.path().filename().string().rfind(".tovix-home-", 0), std::string::npos)
          << entry.path();
    }
  }
};

// On FAT, where neither a rename that never replaces nor a hard link is to be had, files come
// home all the same, by a copy into a new file.
TEST_F(DosboxAway, ComesHomeOntoFat) {
  // The mount's tools are on the system's PATH, after the fake DOSBox.
  const std::string path = bin_ + ":/usr/bin:/usr/sbin:/bin:/sbin";
  const fixture::scopedenvironment tools{{"PATH", path.c_str()}};
  const fixture::fatmount fat;
  if (!fat.mounted() && geteuid() != 0) {
    GTEST_SKIP() << "mounting a FAT image " << kNeedsRoot;
  }
  if (!fat.mounted()) {
    GTEST_SKIP() << "no FAT file system: " << fat.why();
  }
  const std::string games = joinpath(fat.path(), "games");
  ASSERT_EQ(mkdir(games.c_str(), 0755), 0);
  const std::string image = joinpath(games, "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));
  installwaitingemulator(state());
  startwhile(image, [] {});
  EXPECT_TRUE(goneuncleaned());
  expecthome(games);
  EXPECT_EQ(fixture::readfile(image), "image");
}

// The games folder renamed while DOSBox runs: the files follow the folder the start opened.
TEST_F(DosboxAway, FollowsTheGamesFolderRenamed) {
  const std::string games = makefolder("games");
  const std::string image = joinpath(games, "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));
  installwaitingemulator(state());
  const std::string renamed = root_.file("renamed");
  startwhile(image, [&] { fs::rename(tofspath(games), tofspath(renamed)); });
  EXPECT_TRUE(goneuncleaned());
  expecthome(renamed);
  EXPECT_FALSE(fs::exists(tofspath(games)));
}

// What is neither a file nor a folder (a FIFO) stays in the run's folder, the rest comes home,
// and the run is named with why.
TEST_F(DosboxAway, WhatIsNoFileWaitsAndIsNamed) {
  const std::string games = makefolder("games");
  const std::string image = joinpath(games, "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));
  installwaitingemulator("/usr/bin/mkfifo PIPE && echo x > X.DAT");
  startwhile(image, [] {});
  EXPECT_EQ(fixture::readfile(joinpath(games, "X.DAT")), "x\n");
  const std::vector<std::string> runs = runfolders();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(dosrunswaiting(),
            "Files the emulator wrote in DOSBox could not be brought home beside their image; "
            "they wait in '" +
                runs[0] + "': '" + runs[0] + "/PIPE' is not a file or a folder.");
}

// A games folder that cannot take the files while DOSBox runs (full, or made read-only): they
// wait in the run's folder, the next start and the launcher's start say where and why, and once
// the folder can take them, a cleaning brings them home.
struct awaycase {
  const char* name;
  std::string options;         // of the games folder's tmpfs
  std::string meanwhile = {};  // the tmpfs's remount while DOSBox runs; empty for none
  std::string writes;
  std::string reason;  // in the notice
  std::string after;   // the remount that lets them come home
};

const awaycase kAways[] = {
    {.name = "Full",
     .options = "size=256k",
     .writes = "/bin/head -c 1048576 /dev/zero > BIG.DAT",
     .reason = "No space left on device",
     .after = "remount,size=4m"},
    {.name = "ReadOnly",
     .options = "size=4m",
     .meanwhile = "remount,ro",
     .writes = "echo x > SMALL.DAT",
     .reason = "Read-only file system",
     .after = "remount,rw"},
};

class DosboxWaiting : public DosboxAway, public testing::WithParamInterface<awaycase> {};

TEST_P(DosboxWaiting, WaitIsSaidAndComesHomeOnceItCan) {
  const awaycase& row = GetParam();
  if (geteuid() != 0) {
    GTEST_SKIP() << kNeedsRoot;
  }
  const fixture::smallfilesystem small(row.options);
  ASSERT_TRUE(small.mounted()) << small.whynot();
  const std::string& games = small.path();
  const std::string image = joinpath(games, "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));
  installwaitingemulator(row.writes);
  const auto remount = [&games](const std::string& options) {
    return std::system(("/bin/mount -o " + options + " '" + games + "'").c_str()) == 0;
  };
  startwhile(image, [&] {
    if (!row.meanwhile.empty()) {
      EXPECT_TRUE(remount(row.meanwhile));
    }
  });
  const std::vector<std::string> runs = runfolders();
  ASSERT_EQ(runs.size(), 1u) << "the files wait in their run's folder";
  const std::string waiting = dosrunswaiting();
  EXPECT_NE(waiting.find("they wait in '" + runs[0] + "'"), std::string::npos) << waiting;
  EXPECT_NE(waiting.find(row.reason), std::string::npos) << waiting;

  // A whole cleaning leaves them be while nothing changed: their note stays as it was written.
  const std::string note = runs[0] + ".waiting";
  struct stat noted {};
  ASSERT_EQ(stat(note.c_str(), &noted), 0);
  {
    const filedescriptor runsfolder(open(this->runs().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    cleandosrunsfolder(runsfolder.get(), this->runs(), cleaning::whole);
  }
  struct stat after {};
  ASSERT_EQ(stat(note.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, noted.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, noted.st_mtim.tv_sec);

  installemulator(":");
  const std::string emudir = makeemu("emu");
  const launchresult next = startdosbox({joinpath(emudir, "Tovix.exe"), emudir, image, {}});
  EXPECT_TRUE(next.started) << next.message;
  EXPECT_NE(next.notice.find("they wait in '" + runs[0] + "'"), std::string::npos) << next.notice;

  ASSERT_TRUE(remount(row.after));
  EXPECT_TRUE(cleaneduntilempty());
  EXPECT_EQ(dosrunswaiting(), "");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tofspath(games))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  const std::string written = row.writes.substr(row.writes.rfind(' ') + 1);
  EXPECT_EQ(names, (std::vector<std::string>{written, "Sonic Racer.bin"}));
  remount("remount,rw");
}

INSTANTIATE_TEST_SUITE_P(Folders, DosboxWaiting, testing::ValuesIn(kAways), fixture::rownames{});

// The helper killed in the middle of copying a big file: the next start's cleaning removes the
// unfinished copy and brings the file home whole.
TEST_F(DosboxAway, AHelperKilledMidCopyLeavesOnlyWholeFiles) {
  const std::string games = makefolder("games");
  const std::string image = joinpath(games, "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));
  constexpr std::uintmax_t kBig = std::uintmax_t{1} << 30;
  installemulator("/bin/head -c " + std::to_string(kBig) + " /dev/zero > BIG.DAT");
  const std::string emudir = makeemu("emu");
  const launchresult result = startdosbox({joinpath(emudir, "Tovix.exe"), emudir, image, {}});
  ASSERT_TRUE(result.started) << result.message;
  // Killed once its copy beside the image has begun.
  bool copying = false;
  for (int i = 0; i < 6000 && !copying; ++i) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(tofspath(games), error)) {
      copying = copying || (entry.path().filename().string().rfind(".tovix-home-", 0) == 0 &&
                            fs::file_size(entry.path(), error) > 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(copying);
  ASSERT_EQ(kill(result.pid, SIGKILL), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  EXPECT_TRUE(cleaneduntilempty(std::chrono::seconds(120)));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tofspath(games))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BIG.DAT", "Sonic Racer.bin"}));
  EXPECT_EQ(fs::file_size(tofspath(joinpath(games, "BIG.DAT"))), kBig);
}

}  // namespace

namespace {

// --- The run's helper ---------------------------------------------------------------------------

// The process a start gives is the run's helper, which ends as DOSBox ended: with its status, or
// by its signal; a DOSBox that cannot start gives 127, and the next start says why.
struct endcase {
  const char* name;
  std::string dosbox;       // the "dosbox" program's text
  std::string ended;        // how the helper ended, as fixture::describeend gives it
  std::string notice = {};  // the next start's; "<dosbox>" the program
};

const endcase kEnds[] = {
    {.name = "Exits", .dosbox = "#!/bin/sh\nexit 0\n", .ended = "status 0"},
    {.name = "ExitsWithAStatus", .dosbox = "#!/bin/sh\nexit 7\n", .ended = "status 7"},
    {.name = "Killed", .dosbox = "#!/bin/sh\nkill -TERM $$\n", .ended = "signal 15 (Terminated)"},
    {.name = "CannotStart",
     .dosbox = "not a program",
     .ended = "status 127",
     .notice = "DOSBox ('<dosbox>') could not be started: Exec format error."},
};

class DosboxHelperEnd : public DosboxRun, public testing::WithParamInterface<endcase> {};

TEST_P(DosboxHelperEnd, EndsAsDosboxEnded) {
  const endcase& row = GetParam();
  const std::string dosbox = joinpath(bin_, "dosbox");
  ASSERT_TRUE(fixture::writefile(dosbox, row.dosbox));
  chmod(dosbox.c_str(), 0755);
  const std::string emudir = makeemu("emu");
  const std::string image = joinpath(makefolder("games"), "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));
  const emurequest request{joinpath(emudir, "Tovix.exe"), emudir, image, {}};
  // In a child that every detached process is left to, so that DOSBox is reaped there.
  const fixture::childoutcome outcome = fixture::runinchild([&request] {
    const fixture::descendantwatch watch;
    const launchresult result = startdosbox(request);
    if (!watch.watching() || !result.started) {
      return "not started: " + result.message;
    }
    // The launcher reaps the helper, its own child, and keeps how it ended.
    std::optional<programend> end;
    for (int tries = 0; tries < 2000 && !(end = childended(*result.child)); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!end || !end->known) {
      return std::string("not reaped");
    }
    const int status = end->status;
    fixture::childoutcome helper;
    helper.exitstatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    helper.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return fixture::describeend(helper);
  });
  EXPECT_EQ(outcome.text, row.ended);
  EXPECT_TRUE(goneuncleaned());

  ASSERT_TRUE(fixture::writefile(dosbox, "#!/bin/sh\n"));
  const launchresult next = startdosbox(request);
  std::string notice = row.notice;
  if (const std::size_t at = notice.find("<dosbox>"); at != std::string::npos) {
    notice.replace(at, 8, dosbox);
  }
  EXPECT_EQ(next.notice, notice);
  EXPECT_TRUE(goneuncleaned());
}

INSTANTIATE_TEST_SUITE_P(Ends, DosboxHelperEnd, testing::ValuesIn(kEnds), fixture::rownames{});

// A launcher without its helper beside it (nor in its libexec folder) starts no run and says
// where the helper belongs; the run's making is undone.
TEST_F(DosboxRun, AMissingHelperIsAStartFailure) {
  installfakeemu(bin_, "dosbox");
  const std::string emudir = makeemu("emu");
  const std::string image = joinpath(makefolder("games"), "Sonic Racer.bin");
  ASSERT_TRUE(fixture::writefile(image, "image"));
  const std::string output = root_.file("output");
  const std::string command =
      "'" + std::string(HELPERLESS_PATH) + "' '" + emudir + "' '" + image + "' > '" + output + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << fixture::readfile(output);
  const std::string expected =
      "/libexec/tovix-loader/tovix-dosrun' is missing. Reinstall the launcher.";
  const std::string said = fixture::readfile(output);
  EXPECT_EQ(said.rfind("Cannot start '" + joinpath(emudir, "Tovix.exe") +
                           "' in DOSBox: the launcher's helper program '",
                       0),
            0u)
      << said;
  EXPECT_TRUE(said.ends_with(expected)) << said;
  EXPECT_TRUE(runfolders(true).empty());
}

}  // namespace
