#include "launch/emulator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "fakeemurun.h"
#include "launch/commandline.h"
#include "launch/native/nativerun.h"
#include "launch/programkind.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/needsroot.h"
#include "support/testname.h"
#include "support/winprogram.h"

namespace {

namespace fs = std::filesystem;

// A temporary root holding an emulator folder and a games folder; the launcher's own current
// folder is checked to be left alone by every start.
class Emulator : public testing::Test {
 protected:
  void SetUp() override { startfolder_ = fs::current_path(); }
  void TearDown() override {
    EXPECT_EQ(fs::current_path(), startfolder_);
    fs::current_path(startfolder_);
  }

  // The path of the folder `name` in the root, made there.
  std::string makefolder(const std::string& name) {
    EXPECT_TRUE(folder_.makefolder(name)) << name;
    return folder_.file(name);
  }
  static std::string canonical(const std::string& path) {
    return fromfspath(fs::canonical(tofspath(path)));
  }

  fixture::tempfolder folder_;
  std::string root_ = folder_.path();
  fs::path startfolder_;
};

TEST_F(Emulator, PresenceTestIgnoresCaseAndNeedsAFile) {
  const std::string emudir = makefolder("emu");
  ASSERT_TRUE(fixture::writefile(joinpath(emudir, "Tovix.exe"), "x"));
  fs::create_directory(tofspath(joinpath(emudir, "tovrax.exe")));
  EXPECT_TRUE(emuexists(emudir, "tovix.exe"));
  EXPECT_EQ(findemu(emudir, "tovix.exe"), joinpath(emudir, "Tovix.exe"));
  EXPECT_FALSE(emuexists(emudir, "tovrax.exe"));
  EXPECT_FALSE(emuexists(joinpath(root_, "nowhere"), "tovix.exe"));
}

TEST_F(Emulator, SelectionTestComesFirst) {
  launchsettings options;
  options.emudir = makefolder("emu");
  for (int which : {0, 1}) {
    const launchresult result = startemu(which, options, makefolder("games"), "");
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.message, "Please select a game");
  }
  // With an emulator present, still nothing is started.
  const std::string tovix = installfakeemu(options.emudir, "tovix.exe");
  EXPECT_EQ(startemu(0, options, joinpath(root_, "games"), "").message, "Please select a game");
  EXPECT_FALSE(readfakeemu(tovix));
}

TEST_F(Emulator, TovraxMissingWhileTovixPresent) {
  launchsettings options;
  options.emudir = makefolder("emu");
  const std::string games = makefolder("games");
  const std::string tovix = installfakeemu(options.emudir, "tovix.exe");

  const launchresult tovrax = startemu(1, options, games, "racer.bin");
  EXPECT_FALSE(tovrax.started);
  EXPECT_EQ(tovrax.message, "Tovrax not found");
  EXPECT_FALSE(readfakeemu(tovix));

  const launchresult started = startemu(0, options, games, "racer.bin");
  EXPECT_TRUE(started.started) << started.message;
  EXPECT_EQ(started.message, "");
  const auto run = waitfakeemu(tovix);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, std::vector<std::string>{joinpath(games, "racer.bin")});
}

TEST_F(Emulator, TovixMissing) {
  launchsettings options;
  options.emudir = makefolder("emu");
  installfakeemu(options.emudir, "tovrax.exe");
  EXPECT_EQ(startemu(0, options, makefolder("games"), "racer.bin").message, "Tovix not found");
  EXPECT_EQ(calibrate(options.emudir).message, "Tovix not found");
}

TEST_F(Emulator, ProgramStoredInAnotherCaseIsStarted) {
  launchsettings options;
  options.emudir = makefolder("emu");
  const std::string tovix = installfakeemu(options.emudir, "Tovix.exe");
  options.nojoy = 1;
  const launchresult result = startemu(0, options, makefolder("games"), "racer.bin");
  EXPECT_TRUE(result.started) << result.message;
  const auto run = waitfakeemu(tovix);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments,
            (std::vector<std::string>{joinpath(root_, "games/racer.bin"), "-nojoy"}));
  EXPECT_EQ(canonical(run->workingfolder), canonical(options.emudir));
}

TEST_F(Emulator, CalibrationIsTovixWithCalib) {
  const std::string emudir = makefolder("emu");
  const std::string tovix = installfakeemu(emudir, "tovix.exe");
  const std::string tovrax = installfakeemu(emudir, "tovrax.exe");
  const launchresult result = calibrate(emudir);
  EXPECT_TRUE(result.started) << result.message;
  const auto run = waitfakeemu(tovix);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, std::vector<std::string>{"-calib"});
  EXPECT_EQ(canonical(run->workingfolder), canonical(emudir));
  EXPECT_FALSE(readfakeemu(tovrax));
}

// A relative emulator folder is taken against the current folder at the start, whichever route
// runs the program: the presence test, the folder the program runs in and the program path each
// route hands over are that same absolute folder, although the program starts inside it.
struct relativecase {
  const char* name;
  std::string content = {};  // the program file; empty for the native fake
  std::string runner = {};   // what runs it: "" the program itself, "wine" or "dosbox" on PATH
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const relativecase kRelative[] = {
    {.name = "Native"},
    {.name = "Windows", .content = fixture::windowsprogram(kMachineAmd64), .runner = "wine"},
    {.name = "Dos", .content = fixture::dosprogram(), .runner = "dosbox"},
};

class RelativeEmulatorFolder : public Emulator, public testing::WithParamInterface<relativecase> {};

TEST_P(RelativeEmulatorFolder, IsTakenAgainstTheCurrentFolder) {
  const relativecase& c = GetParam();
  const std::string emudir = makefolder("emu");
  const std::string games = makefolder("games");
  ASSERT_TRUE(fixture::writefile(joinpath(games, "racer.bin"), "image"));
  std::string program = joinpath(emudir, "tovix.exe");
  std::string recorder = program;
  if (c.content.empty()) {
    installfakeemu(emudir, "tovix.exe");
  } else {
    ASSERT_TRUE(fixture::writefile(program, c.content));
    recorder = installfakeemu(makefolder("bin"), c.runner);
  }
  const fixture::scopedenvironment environment{{"WINE", nullptr},
                                               {"PATH", joinpath(root_, "bin").c_str()},
                                               {"WINEPREFIX", joinpath(root_, "prefix").c_str()},
                                               {"XDG_RUNTIME_DIR", makefolder("run").c_str()},
                                               {"LC_ALL", "C.UTF-8"}};
  fs::current_path(tofspath(root_));
  launchsettings options;
  options.emudir = "emu";
  const launchresult result = startemu(0, options, "games", "racer.bin");
  fs::current_path(startfolder_);
  ASSERT_TRUE(result.started) << result.message;
  const auto run = waitfakeemu(recorder);
  ASSERT_TRUE(run);
  EXPECT_EQ(canonical(run->workingfolder), canonical(emudir));
  if (c.runner == "wine") {
    ASSERT_FALSE(run->arguments.empty());
    EXPECT_EQ(run->arguments[0], joinpath(canonical(emudir), "tovix.exe"));
  } else if (c.runner == "dosbox") {
    const auto mount = std::find(run->arguments.begin(), run->arguments.end(),
                                 "mount c \"" + canonical(emudir) + "\"");
    EXPECT_NE(mount, run->arguments.end());
  } else {
    EXPECT_EQ(run->arguments, std::vector<std::string>{joinpath(games, "racer.bin")});
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, RelativeEmulatorFolder, testing::ValuesIn(kRelative),
                         fixture::rownames{});

// Names reach the emulator as they are, whichever program starts.
struct namecase {
  const char* name;
  std::string emufolder;
  std::string gamesfolder;
  std::string filename;
};

// The hostile names are rows of tests/hostile/names_test.cpp, which starts both programs on them
// and checks more. Here: a plain name, and bytes that are not UTF-8, which that table does not
// hold, since a settings file in a folder so named is not written (its save takes the path as
// text).
const namecase kNames[] = {
    {"Plain", "emu", "games", "racer.bin"},
    {"NotUtf8", "\xE9mu", "jeux\xFF", "Ni\xF1o.bin"},
};

class EmulatorNames : public Emulator, public testing::WithParamInterface<namecase> {};

TEST_P(EmulatorNames, ReachTheEmulatorUnchanged) {
  const namecase& c = GetParam();
  launchsettings options;
  options.emudir = makefolder(c.emufolder);
  const std::string games = makefolder(c.gamesfolder);
  ASSERT_TRUE(fixture::writefile(joinpath(games, c.filename), "image"));
  options.z80 = 1;
  options.efrate = 1;
  options.rate = 2;
  const std::vector<std::string> expected{joinpath(games, c.filename), "-z80", "-frame", "2"};

  for (int which : {0, 1}) {
    const std::string program = installfakeemu(options.emudir, emuprogramfor(which).exename);
    const launchresult result = startemu(which, options, games, c.filename);
    EXPECT_TRUE(result.started) << result.message;
    const auto run = waitfakeemu(program);
    ASSERT_TRUE(run) << program;
    EXPECT_EQ(run->arguments, expected);
    EXPECT_EQ(canonical(run->workingfolder), canonical(options.emudir));
  }
}

INSTANTIATE_TEST_SUITE_P(Names, EmulatorNames, testing::ValuesIn(kNames), fixture::rownames{});

// A program file that the system refuses to run is reported by name, and nothing starts.
struct refusedcase {
  const char* name;
  const char* content;
  fs::perms permissions;
  const char* reason;
};

const refusedcase kRefused[] = {
    {"NoExecutePermission", nullptr, fs::perms::owner_read | fs::perms::owner_write,
     "Permission denied"},
    {"NotAProgram", "just text\n", fs::perms::owner_all, "Exec format error"},
};

class EmulatorRefused : public Emulator, public testing::WithParamInterface<refusedcase> {};

TEST_P(EmulatorRefused, NamesTheProgram) {
  const refusedcase& c = GetParam();
  launchsettings options;
  options.emudir = makefolder("emu");
  const std::string program = c.content ? joinpath(options.emudir, "Tovix.exe")
                                        : installfakeemu(options.emudir, "Tovix.exe");
  if (c.content) {
    ASSERT_TRUE(fixture::writefile(program, c.content));
  }
  fs::permissions(tofspath(program), c.permissions, fs::perm_options::replace);

  const std::string message = "Cannot start '" + program + "': " + c.reason;
  const launchresult game = startemu(0, options, makefolder("games"), "racer.bin");
  EXPECT_FALSE(game.started);
  EXPECT_EQ(game.message, message);
  const launchresult calib = calibrate(options.emudir);
  EXPECT_FALSE(calib.started);
  EXPECT_EQ(calib.message, message);
  EXPECT_FALSE(readfakeemu(program));
}

INSTANTIATE_TEST_SUITE_P(Programs, EmulatorRefused, testing::ValuesIn(kRefused),
                         fixture::rownames{});

// The start's own failures: a folder gone since the presence test and a program gone read
// differently.
TEST_F(Emulator, VanishedFolderAndMissingProgramDiffer) {
  const std::string emudir = makefolder("emu");
  const std::string gone = joinpath(root_, "gone");
  const emurequest nofolder{.program = "/bin/true", .emudir = gone, .image = "", .switches = {}};
  EXPECT_EQ(startnative(nofolder).message,
            "Cannot start '/bin/true': cannot change to the emulator folder '" + gone +
                "': No such file or directory");
  const std::string missing = joinpath(emudir, "tovix.exe");
  const emurequest noprogram{.program = missing, .emudir = emudir, .image = "", .switches = {}};
  EXPECT_EQ(startnative(noprogram).message,
            "Cannot start '" + missing + "': No such file or directory");
}

// A Windows program goes through the Wine found on PATH, here the fake emulator installed as
// "wine", which records what Wine would receive. The prefix is not made yet, so Z: is "/".
class EmulatorThroughWine : public Emulator {
 protected:
  void SetUp() override {
    Emulator::SetUp();
    options_.emudir = makefolder("emu");
    games_ = makefolder("games");
    wine_ = installfakeemu(makefolder("bin"), "wine");
    environment_.emplace(std::initializer_list<std::pair<const char*, const char*>>{
        {"WINE", nullptr},
        {"PATH", joinpath(root_, "bin").c_str()},
        {"WINEPREFIX", joinpath(root_, "prefix").c_str()},
        {"LC_ALL", "C.UTF-8"}});
  }
  void TearDown() override {
    environment_.reset();
    Emulator::TearDown();
  }

  std::string installwindowsprogram(const std::string& name,
                                    std::uint16_t machine = kMachineAmd64) {
    std::string program = joinpath(options_.emudir, name);
    EXPECT_TRUE(fixture::writefile(program, fixture::windowsprogram(machine)));
    return program;
  }
  static std::string zpath(const std::string& path) {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
  }

  launchsettings options_;
  std::string games_;
  std::string wine_;
  std::optional<fixture::scopedenvironment> environment_;
};

TEST_F(EmulatorThroughWine, GameStartsOnTheWindowsPath) {
  options_.z80 = 1;
  options_.regiontype = 1;
  for (int which : {0, 1}) {
    const std::string program = installwindowsprogram(which == 0 ? "Tovix.exe" : "TOVRAX.EXE");
    fs::remove(tofspath(wine_ + ".log"));
    const launchresult result = startemu(which, options_, games_, "Sonic Racer.bin");
    EXPECT_TRUE(result.started) << result.message;
    const auto run = waitfakeemu(wine_);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->arguments,
              (std::vector<std::string>{program, zpath(canonical(games_)) + "\\Sonic Racer.bin",
                                        "-z80", "-europe"}));
    EXPECT_EQ(canonical(run->workingfolder), canonical(options_.emudir));
  }
}

TEST_F(EmulatorThroughWine, CalibrationToo) {
  const std::string program = installwindowsprogram("tovix.exe", kMachineI386);
  const launchresult result = calibrate(options_.emudir);
  EXPECT_TRUE(result.started) << result.message;
  const auto run = waitfakeemu(wine_);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, (std::vector<std::string>{program, "-calib"}));
  EXPECT_EQ(canonical(run->workingfolder), canonical(options_.emudir));
}

TEST_F(EmulatorThroughWine, NativeProgramsStayNative) {
  const std::string tovix = installfakeemu(options_.emudir, "tovix.exe");
  EXPECT_TRUE(startemu(0, options_, games_, "racer.bin").started);
  ASSERT_TRUE(waitfakeemu(tovix));
  EXPECT_FALSE(readfakeemu(wine_));
}

TEST_F(EmulatorThroughWine, NoWine) {
  const std::string program = installwindowsprogram("Tovix.exe");
  const fixture::scopedenvironment environment{{"PATH", joinpath(root_, "emu").c_str()}};
  const std::string message = "'" + program +
                              "' is a Windows program, and Wine, which starts Windows programs, "
                              "was not found. On Debian, install it with: sudo apt install wine "
                              "wine64";
  EXPECT_EQ(startemu(0, options_, games_, "racer.bin").message, message);
  EXPECT_EQ(calibrate(options_.emudir).message, message);
  EXPECT_FALSE(readfakeemu(wine_));
}

// Names Wine cannot hand over whole stop the start with a message naming the image.
TEST_F(EmulatorThroughWine, NamesWindowsCannotCarry) {
  const std::string program = installwindowsprogram("Tovix.exe");
  for (const std::string name : {"Ni\xF1o.bin", "say \"hi\".bin", "nul.md"}) {
    const launchresult result = startemu(0, options_, games_, name);
    EXPECT_FALSE(result.started) << name;
    EXPECT_TRUE(result.message.starts_with("Cannot start '" + program + "' on '" +
                                           joinpath(canonical(games_), name) + "': "))
        << result.message;
  }
  EXPECT_FALSE(readfakeemu(wine_));
}

TEST_F(EmulatorThroughWine, EmulatorFolderWindowsCannotRunIn) {
  options_.emudir = makefolder("emu.");
  const std::string program = installwindowsprogram("Tovix.exe");
  for (const launchresult& result :
       {startemu(0, options_, games_, "racer.bin"), calibrate(options_.emudir)}) {
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(result.message.starts_with("Cannot start '" + program + "' through Wine: "))
        << result.message;
  }
  EXPECT_FALSE(readfakeemu(wine_));
}

// Prefixes as users and tools shape them: every path the Windows program gets lies on a drive
// of the prefix, else the start is refused naming the path and the prefix.
struct drivecase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // dosdevices entry, target in the root
  bool emuindrivec = false;
  std::string refused = {};  // the folder in the root that no drive holds; empty when it starts
  std::string image = {};    // the image's Windows path when it starts
};

const drivecase kDrives[] = {
    {.name = "NoZImageOutside",
     .links = {{"c:", "prefix/drive_c"}},
     .emuindrivec = true,
     .refused = "games"},
    {.name = "NoZEmulatorOutside", .links = {{"c:", "prefix/drive_c"}}, .refused = "emu"},
    {.name = "DOnTheGames",
     .links = {{"c:", "prefix/drive_c"}, {"d:", "games"}},
     .emuindrivec = true,
     .image = "D:\\Sonic Racer.bin"},
    {.name = "UpperCaseDIsNoDrive",
     .links = {{"c:", "prefix/drive_c"}, {"D:", "games"}},
     .emuindrivec = true,
     .refused = "games"},
    {.name = "DriveToAFileIsNoDrive",
     .links = {{"c:", "prefix/drive_c"}, {"d:", "games/Sonic Racer.bin"}},
     .emuindrivec = true,
     .refused = "games"},
};

class EmulatorDrives : public EmulatorThroughWine, public testing::WithParamInterface<drivecase> {};

TEST_P(EmulatorDrives, EveryPathOnADriveOrRefused) {
  const drivecase& c = GetParam();
  const std::string prefix = makefolder("prefix");
  makefolder("prefix/dosdevices");
  makefolder("prefix/drive_c");
  ASSERT_TRUE(fixture::writefile(joinpath(prefix, "system.reg"), ""));
  ASSERT_TRUE(fixture::writefile(joinpath(games_, "Sonic Racer.bin"), "image"));
  for (const auto& [name, target] : c.links) {
    fs::create_symlink(tofspath(joinpath(root_, target)),
                       tofspath(joinpath(prefix, "dosdevices/" + name)));
  }
  if (c.emuindrivec) {
    options_.emudir = makefolder("prefix/drive_c/emu");
  }
  const std::string program = installwindowsprogram("Tovix.exe");
  bool told = false;
  const launchresult result = startemu(0, options_, games_, "Sonic Racer.bin",
                                       [&told](const std::string&) { told = true; });
  EXPECT_FALSE(told);
  if (!c.refused.empty()) {
    EXPECT_FALSE(result.started);
    const std::string path = canonical(joinpath(root_, c.refused));
    EXPECT_EQ(result.message,
              "Wine's prefix '" + prefix + "' has no drive that holds '" +
                  (c.refused == "games" ? joinpath(path, "Sonic Racer.bin") : path) +
                  "'. Add one in winecfg (Drives), or link it: ln -s / " + prefix +
                  "/dosdevices/z:");
    EXPECT_FALSE(readfakeemu(wine_));
    return;
  }
  ASSERT_TRUE(result.started) << result.message;
  EXPECT_GT(result.pid, 0);
  const auto run = waitfakeemu(wine_);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, (std::vector<std::string>{program, c.image}));
}

INSTANTIATE_TEST_SUITE_P(Prefixes, EmulatorDrives, testing::ValuesIn(kDrives), fixture::rownames{});

// WINEPREFIX as Wine takes it: an absolute path to a folder of this user, made by Wine if
// missing, which the user is told of before the start.
struct prefixcase {
  const char* name;
  std::string prefix;    // in the root unless absolute
  std::string why = {};  // the reason in the refusal; empty when it starts
  bool told = false;     // the first start's notice was given
  bool file = false;     // the prefix is made as a file
  bool made = false;     // the prefix is made as a folder with its registry
  bool foreign = false;  // ... and belongs to another user (needs root to arrange)
};

const prefixcase kPrefixes[] = {
    {.name = "Relative", .prefix = "relative/prefix", .why = "it is not an absolute path"},
    {.name = "AFile", .prefix = "prefix", .why = "it is not a folder", .file = true},
    {.name = "InsideAFile", .prefix = "file/prefix", .why = "Not a directory"},
    {.name = "Missing", .prefix = "prefix", .told = true},
    {.name = "Made", .prefix = "prefix", .made = true},
    {.name = "AnotherUsers",
     .prefix = "prefix",
     .why = "it belongs to another user",
     .made = true,
     .foreign = true},
};

class EmulatorPrefix : public EmulatorThroughWine,
                       public testing::WithParamInterface<prefixcase> {};

TEST_P(EmulatorPrefix, UsableOrRefusedWithWinesRule) {
  const prefixcase& c = GetParam();
  const std::string prefix =
      c.name == std::string("Relative") ? c.prefix : joinpath(root_, c.prefix);
  ASSERT_TRUE(fixture::writefile(joinpath(root_, "file"), ""));
  if (c.file) {
    ASSERT_TRUE(fixture::writefile(prefix, ""));
  }
  if (c.made) {
    makefolder(c.prefix);
    ASSERT_TRUE(fixture::writefile(joinpath(prefix, "system.reg"), ""));
  }
  if (c.foreign) {
    if (geteuid() != 0) {
      GTEST_SKIP() << "giving a prefix to another user " << kNeedsRoot;
    }
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(chown(prefix.c_str(), kNobody, kNobody), 0);
  }
  const fixture::scopedenvironment environment{{"WINEPREFIX", prefix.c_str()}};
  const std::string program = installwindowsprogram("Tovix.exe");
  std::vector<std::string> notices;
  const launchnotice notice = [this, &notices](const std::string& text) {
    // The start waits for the notice: nothing runs yet.
    EXPECT_FALSE(readfakeemu(wine_));
    notices.push_back(text);
  };
  const std::string text = "Wine prepares '" + prefix +
                           "' on its first start, which takes a few seconds to a minute, and the "
                           "emulator's window follows.";
  for (const bool game : {true, false}) {
    const launchresult result = game ? startemu(0, options_, games_, "racer.bin", notice)
                                     : calibrate(options_.emudir, notice);
    if (!c.why.empty()) {
      EXPECT_FALSE(result.started);
      EXPECT_EQ(result.message, "Wine cannot use its prefix '" + prefix + "': " + c.why +
                                    ". Wine's prefix is an absolute path to a folder of this user, "
                                    "which Wine makes if it is missing. Correct WINEPREFIX, or "
                                    "unset it to use ~/.wine.");
      EXPECT_FALSE(readfakeemu(wine_));
    } else {
      EXPECT_TRUE(result.started) << result.message;
      EXPECT_TRUE(waitfakeemu(wine_));
      fs::remove(tofspath(wine_ + ".log"));
    }
    EXPECT_EQ(notices, c.told ? std::vector<std::string>{text} : std::vector<std::string>{});
    notices.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Prefixes, EmulatorPrefix, testing::ValuesIn(kPrefixes),
                         fixture::rownames{});

}  // namespace

namespace {

// A file that begins as DOS and Windows programs do but cannot be one is never started: DOSBox
// would spin on it for ever, Wine would fail after its own slow start.
struct unrunnablecase {
  const char* name;
  std::string content;
};

const unrunnablecase kUnrunnable[] = {
    {.name = "MzAlone", .content = "MZ"},
    {.name = "TruncatedHeader", .content = fixture::dosprogram().substr(0, 0x20)},
    {.name = "HugeHeaderSize",
     .content =
         [] {
           std::string bytes = fixture::dosprogram();
           bytes[0x08] = bytes[0x09] = '\xFF';
           return bytes;
         }()},
};

class UnrunnableProgram : public Emulator, public testing::WithParamInterface<unrunnablecase> {};

TEST_P(UnrunnableProgram, SaysSoAndStartsNothing) {
  const std::string emudir = makefolder("emu");
  const std::string program = joinpath(emudir, "tovix.exe");
  ASSERT_TRUE(fixture::writefile(program, GetParam().content));
  const std::string games = makefolder("games");
  ASSERT_TRUE(fixture::writefile(joinpath(games, "RACER.BIN"), "image"));
  const std::string bin = makefolder("bin");
  const std::string dosbox = installfakeemu(bin, "dosbox");
  const std::string wine = installfakeemu(bin, "wine");
  const fixture::scopedenvironment environment{
      {"WINE", nullptr}, {"PATH", bin.c_str()}, {"XDG_RUNTIME_DIR", makefolder("run").c_str()}};
  launchsettings options;
  options.emudir = emudir;
  const launchresult result = startemu(0, options, games, "RACER.BIN");
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.message, "'" + program + "' is not a program that DOS or Windows can run");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(readfakeemu(dosbox));
  EXPECT_FALSE(readfakeemu(wine));
}

INSTANTIATE_TEST_SUITE_P(Programs, UnrunnableProgram, testing::ValuesIn(kUnrunnable),
                         fixture::rownames{});

}  // namespace
