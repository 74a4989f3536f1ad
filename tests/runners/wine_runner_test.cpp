// The emulator programs as Windows programs, started through the real Wine on the private prefix
// that the `wineprefix` fixture makes for the test run. The 32-bit cases need Wine's 32-bit side;
// where it is missing they are skipped, or fail when TOV_REQUIRE_WINE32 is set (CI installs it).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/paths.h"
#include "launch/commandline.h"
#include "launch/emulator.h"
#include "launch/process/detachedstart.h"
#include "launch/programkind.h"
#include "launch/wine/wine.h"
#include "launch/wine/winefind.h"
#include "launch/wine/winenames.h"
#include "launch/wine/wineprefix.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/testname.h"
#include "winefakerun.h"

namespace {

namespace fs = std::filesystem;

bool required() {
  const char* value = std::getenv("TOV_REQUIRE_WINE32");
  return value != nullptr && value[0] != '\0';
}

std::string canonical(const std::string& path) {
  return fromfspath(fs::canonical(tofspath(path)));
}

// An image whose first bytes tell it from every other: "IMAGE-" and its name, then padding.
std::string imagebytes(const std::string& name) {
  std::string bytes = "IMAGE-" + name;
  bytes.resize(std::max<std::size_t>(bytes.size(), 0x200), '\x55');
  return bytes;
}

std::string firstbytes(const std::string& bytes) {
  return hexbytes(bytes.substr(0, 16));
}

// A root folder outside the prefix and one inside its drive C, both removed at the end; the
// Windows form of a path is worked out here as a user would read it off the drive map.
class WineRunner : public testing::Test {
 protected:
  void SetUp() override {
    wine_ = findwine("").program;
    if (wine_.empty()) {
      if (required()) {
        FAIL() << "wine not found";
      }
      GTEST_SKIP() << "wine not found: install wine and wine64 (scripts/setup-deps does)";
    }
    ASSERT_TRUE(fs::is_directory(tofspath(joinpath(TOV_WINEPREFIX, "dosdevices"))))
        << "the wineprefix fixture made no prefix at " << TOV_WINEPREFIX;
    drivec_ = canonical(joinpath(TOV_WINEPREFIX, "drive_c"));
    inprefix_ = joinpath(drivec_, filenamepart(root_.path()));
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(tofspath(inprefix_), error);
  }

  // The folder `name` made outside the prefix, or inside its drive C.
  std::string makefolder(const std::string& name, bool inprefix) {
    std::string folder = joinpath(inprefix ? inprefix_ : root_.path(), name);
    EXPECT_TRUE(fs::create_directories(tofspath(folder))) << folder;
    return folder;
  }

  std::string windows(const std::string& path) const {
    const std::string real = canonical(path);
    std::string windows =
        real.starts_with(drivec_ + "/") ? "C:\\" + real.substr(drivec_.size() + 1) : "Z:" + real;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
  }

  // Whether the 32-bit fake can run here; skips or fails the test when it cannot.
  bool can32bit() {
    if (!winefakepath(32).empty() && winehas32bit(wine_).value_or(true)) {
      return true;
    }
    if (required()) {
      ADD_FAILURE() << "the 32-bit case cannot run: wine32 or i686-w64-mingw32-gcc is missing";
    }
    return false;
  }

  fixture::tempfolder root_;
  std::string wine_;
  std::string drivec_;
  std::string inprefix_;
};

struct winecase {
  const char* name;
  std::string image = "Sonic Racer.bin";
  std::string emufolder = "emu";
  bool emuinprefix = false;
  bool imageinprefix = false;
  int bits = 64;
  int which = 0;  // 0 Tovix, 1 Tovrax
  bool calibrate = false;
  bool wrapper = false;  // $WINE names a wrapper that records its arguments, then runs wine
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const winecase kCases[] = {
    {.name = "Blanks"},
    {.name = "SingleQuote", .image = "it's mine.bin"},
    {.name = "Semicolon", .image = "a;b.bin"},
    {.name = "Ampersand", .image = "Tom & Jerry.bin"},
    {.name = "Caret", .image = "a^b.bin"},
    {.name = "PercentPath", .image = "%PATH%.bin"},
    {.name = "LeadingDash", .image = "-z80.bin"},
    {.name = "Latin",
     .image = "\xC3\x9C"
              "berfall.md"},
    {.name = "Japanese", .image = "\xE3\x82\xBD\xE3\x83\x8B\xE3\x83\x83\xE3\x82\xAF.smd"},
    {.name = "EmulatorFolderWithBlanks", .emufolder = "my emu folder"},
    {.name = "EmulatorInDriveC", .emuinprefix = true},
    {.name = "BothInDriveC", .emuinprefix = true, .imageinprefix = true},
    {.name = "ThirtyTwoBit", .bits = 32},
    {.name = "ThirtyTwoBitNonAscii",
     .image = "\xC3\x9C"
              "berfall.md",
     .bits = 32},
    {.name = "Tovrax", .which = 1},
    {.name = "TovraxThirtyTwoBit", .bits = 32, .which = 1},
    {.name = "Calibration", .calibrate = true},
    {.name = "CalibrationThirtyTwoBit", .bits = 32, .calibrate = true},
    {.name = "WineNamesAWrapper", .wrapper = true},
};

class WineCases : public WineRunner, public testing::WithParamInterface<winecase> {};

TEST_P(WineCases, EmulatorReceivesItsProgramTheImageAndTheSwitches) {
  const winecase& c = GetParam();
  if (c.bits == 32 && !can32bit()) {
    GTEST_SKIP() << "no 32-bit Wine or 32-bit fake";
  }
  launchsettings options;
  options.emudir = makefolder(c.emufolder, c.emuinprefix);
  options.z80 = 1;
  options.regiontype = 1;
  options.efrate = 1;
  options.rate = 2;
  const std::string program =
      installwinefake(options.emudir, c.which == 0 ? "Tovix.exe" : "TOVRAX.EXE", c.bits);
  const std::string games = makefolder("games", c.imageinprefix);
  const std::string image = joinpath(games, c.image);
  ASSERT_TRUE(fixture::writefile(image, imagebytes(c.image)));

  std::string wrapper;
  std::optional<fixture::scopedenvironment> environment;
  if (c.wrapper) {
    wrapper = joinpath(root_.path(), "my wine");
    ASSERT_TRUE(fixture::writefile(wrapper,
                                   "#!/bin/sh\nprintf '%s\\0' \"$@\" >\"$0.args\"\n"
                                   "exec wine \"$@\"\n"));
    fs::permissions(tofspath(wrapper), fs::perms::owner_all);
    environment.emplace(
        std::initializer_list<std::pair<const char*, const char*>>{{"WINE", wrapper.c_str()}});
  }

  const launchresult result =
      c.calibrate ? calibrate(options.emudir) : startemu(c.which, options, games, c.image);
  ASSERT_TRUE(result.started) << result.message;
  const auto run = waitwinefake(program, result);
  ASSERT_TRUE(run) << "the fake left no record: " << program << "\n" << norecordreason(result);

  std::vector<std::string> expected{windows(program)};
  if (c.calibrate) {
    expected.push_back("-calib");
  } else {
    expected.insert(expected.end(), {windows(image), "-z80", "-europe", "-frame", "2"});
  }
  EXPECT_EQ(run->arguments, expected) << run->commandline;
  EXPECT_EQ(run->opened, c.calibrate ? "none" : firstbytes(imagebytes(c.image)));
  EXPECT_EQ(run->folder, windows(options.emudir));

  if (c.wrapper) {
    std::vector<std::string> received{program};
    received.insert(received.end(), expected.begin() + 1, expected.end());
    std::string joined;
    for (const std::string& word : received) {
      joined += word + '\0';
    }
    EXPECT_EQ(fixture::readfile(wrapper + ".args"), joined);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WineCases, testing::ValuesIn(kCases), fixture::rownames{});

TEST_F(WineRunner, NoWineOnPath) {
  launchsettings options;
  options.emudir = makefolder("emu", false);
  const std::string program = installwinefake(options.emudir, "Tovix.exe", 64);
  const std::string games = makefolder("games", false);
  ASSERT_TRUE(fixture::writefile(joinpath(games, "racer.bin"), imagebytes("racer.bin")));
  const fixture::scopedenvironment environment{{"WINE", nullptr},
                                               {"PATH", makefolder("bin", false).c_str()}};
  const launchresult result = startemu(0, options, games, "racer.bin");
  EXPECT_FALSE(result.started);
  EXPECT_TRUE(result.message.starts_with("'" + program + "' is a Windows program, and Wine"))
      << result.message;
  EXPECT_FALSE(readwinefake(program));
}

// Debian's layout without wine32: the wrapper and wine64's loader, but no 32-bit loader beside
// it. The 64-bit program runs through it; the 32-bit one is refused before any start.
TEST_F(WineRunner, ThirtyTwoBitProgramWithoutThirtyTwoBitWine) {
  const std::string loader = "/usr/lib/wine/wine64";
  if (!fs::exists(loader)) {
    GTEST_SKIP() << "not Debian's Wine: no " << loader;
  }
  const std::string tree = makefolder("wine64 only", false);
  ASSERT_TRUE(fs::create_directories(tofspath(joinpath(tree, "usr/bin"))));
  ASSERT_TRUE(fs::create_directories(tofspath(joinpath(tree, "usr/lib/wine"))));
  fs::create_symlink(loader, tofspath(joinpath(tree, "usr/lib/wine/wine64")));
  const std::string stable = joinpath(tree, "usr/bin/wine-stable");
  ASSERT_TRUE(fixture::writefile(stable,
                                 "#!/bin/sh\n"
                                 "WINELOADER=\"$(dirname \"$0\")/../lib/wine/wine64\"\n"
                                 "export WINELOADER\n"
                                 "exec \"$WINELOADER\" \"$@\"\n"));
  fs::permissions(tofspath(stable), fs::perms::owner_all);
  fs::create_symlink("wine-stable", tofspath(joinpath(tree, "usr/bin/wine")));
  const std::string wine = joinpath(tree, "usr/bin/wine");
  const fixture::scopedenvironment environment{{"WINE", wine.c_str()}};

  launchsettings options;
  options.emudir = makefolder("emu", false);
  const std::string games = makefolder("games", false);
  ASSERT_TRUE(fixture::writefile(joinpath(games, "racer.bin"), imagebytes("racer.bin")));

  const std::string tovix = installwinefake(options.emudir, "Tovix.exe", 64);
  const launchresult started = startemu(0, options, games, "racer.bin");
  ASSERT_TRUE(started.started) << started.message;
  const auto run = waitwinefake(tovix, started);
  ASSERT_TRUE(run) << norecordreason(started);
  EXPECT_EQ(run->opened, firstbytes(imagebytes("racer.bin")));

  if (winefakepath(32).empty()) {
    GTEST_SKIP() << "no 32-bit fake";
  }
  const std::string tovrax = installwinefake(options.emudir, "Tovrax.exe", 32);
  const launchresult refused = startemu(1, options, games, "racer.bin");
  EXPECT_FALSE(refused.started);
  EXPECT_EQ(refused.message, wine32message(wine, 0x14c, tovrax));
  EXPECT_TRUE(refused.message.starts_with("'" + tovrax + "' is a 32-bit Windows program"));
  EXPECT_FALSE(readwinefake(tovrax));
}

// A prefix made for win32 (its registry says so, as WINEARCH=win32 writes it) cannot run a 64-bit
// program: refused before any start, naming both; the 64-bit program starts with the run's own.
TEST_F(WineRunner, SixtyFourBitProgramInAWin32Prefix) {
  const std::string prefix = makefolder("win32 prefix", false);
  std::string registry = fixture::readfile(joinpath(TOV_WINEPREFIX, "system.reg"));
  const std::size_t arch = registry.find("#arch=win64");
  ASSERT_NE(arch, std::string::npos) << "the run's prefix is not a 64-bit one";
  registry.replace(arch, 11, "#arch=win32");
  ASSERT_TRUE(fixture::writefile(joinpath(prefix, "system.reg"), registry));
  launchsettings options;
  options.emudir = makefolder("emu", false);
  const std::string program = installwinefake(options.emudir, "Tovix.exe", 64);
  const std::string games = makefolder("games", false);
  ASSERT_TRUE(fixture::writefile(joinpath(games, "racer.bin"), imagebytes("racer.bin")));
  {
    const fixture::scopedenvironment environment{{"WINEPREFIX", prefix.c_str()}};
    const launchresult refused = startemu(0, options, games, "racer.bin");
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(refused.message, wineprefixarchmessage(prefix, kMachineAmd64, program));
    EXPECT_TRUE(refused.message.starts_with("'" + program +
                                            "' is a 64-bit Windows program, and "
                                            "Wine's prefix '" +
                                            prefix + "' is a 32-bit one"))
        << refused.message;
    EXPECT_FALSE(readwinefake(program));
  }
  const launchresult started = startemu(0, options, games, "racer.bin");
  ASSERT_TRUE(started.started) << started.message;
  EXPECT_TRUE(waitwinefake(program, started)) << norecordreason(started);
}

// What the launcher refuses to hand to a Windows program, Wine indeed cannot hand over whole: the
// fake, run through Wine on the same path directly, does not start, does not run in its folder,
// does not receive the path or does not read the image. And what it accepts arrives whole.
struct namerule {
  const char* name;
  std::string image = "racer.bin";
  std::string emufolder = "emu";
  bool refused = false;
  const char* locale = "C.UTF-8";
};

// Runs `command` and waits for it to end: Wine's exit when it cannot start the program is what
// the detached start never sees.
void runtoend(const emucommand& command) {
  std::vector<char*> argv{const_cast<char*>(command.program.c_str())};
  for (const std::string& word : command.arguments) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(command.folder.c_str()) == 0) {
      execv(argv[0], argv.data());
    }
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

const namerule kRules[] = {
    {.name = "DoubleQuotes", .image = "say \"hi\".bin", .refused = true},
    {.name = "Star", .image = "a*.bin", .refused = true},
    {.name = "Question", .image = "a?.bin", .refused = true},
    {.name = "Angles", .image = "<a>.bin", .refused = true},
    {.name = "Bar", .image = "a|b.bin", .refused = true},
    {.name = "Backslash", .image = "a\\b.bin", .refused = true},
    {.name = "Tab", .image = "a\tb.bin", .refused = true},
    {.name = "TrailingDot", .image = "racer.", .refused = true},
    {.name = "TrailingBlank", .image = "racer.bin ", .refused = true},
    {.name = "FolderTrailingDot", .image = "games./racer.bin", .refused = true},
    {.name = "NulDevice", .image = "nul.bin", .refused = true},
    {.name = "NotUtf8", .image = "Ni\xF1o.bin", .refused = true},
    {.name = "Utf8InTheCLocale",
     .image = "\xC3\x9C"
              "berfall.md",
     .refused = true,
     .locale = "C"},
    {.name = "Colon", .image = "a:b.bin"},
    {.name = "LeadingBlank", .image = " racer.bin"},
    {.name = "TwoDots", .image = "racer..bin"},
    {.name = "Tilde", .image = "RACER~1.BIN"},
    {.name = "DeviceNameInside", .image = "console.bin"},
    {.name = "FolderTrailingBlank", .image = "games /racer.bin"},
    {.name = "EmulatorFolderQuotes", .emufolder = "emu \"q\"", .refused = true},
    {.name = "EmulatorFolderTrailingDot", .emufolder = "emu.", .refused = true},
    {.name = "EmulatorFolderTrailingBlank", .emufolder = "emu ", .refused = true},
    {.name = "EmulatorFolderInsideATrailingBlank", .emufolder = "emu /inner"},
    {.name = "EmulatorFolderNonAscii", .emufolder = "\xC3\xA9mulateur"},
};

class WineNameRules : public WineRunner, public testing::WithParamInterface<namerule> {};

TEST_P(WineNameRules, RefusedExactlyWhenWineCannotCarryIt) {
  const namerule& c = GetParam();
  const fixture::scopedenvironment environment{{"LC_ALL", c.locale}};
  const std::string emudir = makefolder(c.emufolder, false);
  const std::string program = installwinefake(emudir, "Tovix.exe", 64);
  const std::string image = joinpath(root_.path(), c.image);
  fs::create_directories(tofspath(folderpart(image)));
  ASSERT_TRUE(fixture::writefile(image, imagebytes(c.image)));

  const std::string real = realfolderpath(image);
  const std::string message = winefoldermessage(emudir, program) + winenamemessage(real, program);
  EXPECT_EQ(!message.empty(), c.refused) << message;

  const std::vector<winedrive> drives = readwinedrives(TOV_WINEPREFIX);
  const emurequest request{.program = program, .emudir = emudir, .image = real, .switches = {}};
  runtoend(winecommand(request, wine_, drives));
  const auto run = readwinefake(program);
  const std::vector<std::string> expected{windows(program), windowspath(real, drives)};
  const bool whole = run && run->folder == windows(emudir) && run->arguments == expected &&
                     run->opened == firstbytes(imagebytes(c.image));
  EXPECT_EQ(whole, !c.refused) << (run ? run->commandline + " in " + run->folder + " opened " +
                                             run->opened
                                       : "the fake did not run");
}

INSTANTIATE_TEST_SUITE_P(Names, WineNameRules, testing::ValuesIn(kRules), fixture::rownames{});

// Prefixes as users and tools shape them, each a prefix of the test's own beside the run's: its
// registry copied, so that Wine does not set it up again, and C: the run's drive C. What the
// launcher refuses, Wine indeed cannot carry: the fake, run through Wine directly on what a
// launcher that took the drive map at face value would hand over, does not start or does not read
// the image. What it accepts arrives whole.
struct prefixshape {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // dosdevices entry, target in the root
  bool emuindrivec = true;
  bool refused = false;
  std::string naive = {};    // the image's path a face-value launcher hands over; empty: Unix path
  std::string windows = {};  // the image's Windows path when it starts
};

const prefixshape kShapes[] = {
    {.name = "NoZImageOutside", .links = {}, .refused = true},
    {.name = "NoZEmulatorOutside", .links = {}, .emuindrivec = false, .refused = true},
    {.name = "DOnTheGames", .links = {{"d:", "games"}}, .windows = "D:\\Racer.bin"},
    {.name = "UpperCaseD", .links = {{"D:", "games"}}, .refused = true, .naive = "D:\\Racer.bin"},
    {.name = "DriveToAFile",
     .links = {{"h:", "games/Racer.bin"}},
     .refused = true,
     .naive = "H:\\"},
};

class WinePrefixShapes : public WineRunner, public testing::WithParamInterface<prefixshape> {
 protected:
  void TearDown() override {
    if (!prefix_.empty()) {
      const std::string stop = "WINEPREFIX='" + prefix_ + "' wineserver -k 2>/dev/null";
      EXPECT_GE(std::system(stop.c_str()), 0);
    }
    WineRunner::TearDown();
  }
  std::string prefix_;
};

TEST_P(WinePrefixShapes, RefusedExactlyWhenWineCannotCarryIt) {
  const prefixshape& c = GetParam();
  prefix_ = makefolder("prefix", false);
  for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"}) {
    fs::copy_file(tofspath(joinpath(TOV_WINEPREFIX, file)), tofspath(joinpath(prefix_, file)));
  }
  const std::string devices = makefolder("prefix/dosdevices", false);
  fs::create_directory_symlink(tofspath(drivec_), tofspath(joinpath(devices, "c:")));
  const std::string games = makefolder("games", false);
  ASSERT_TRUE(fixture::writefile(joinpath(games, "Racer.bin"), imagebytes("Racer.bin")));
  for (const auto& [name, target] : c.links) {
    fs::create_symlink(tofspath(joinpath(root_.path(), target)), tofspath(joinpath(devices, name)));
  }
  const fixture::scopedenvironment environment{{"WINEPREFIX", prefix_.c_str()}};
  launchsettings options;
  options.emudir = makefolder("emu", c.emuindrivec);
  const std::string program = installwinefake(options.emudir, "Tovix.exe", 64);

  const launchresult result = startemu(0, options, games, "Racer.bin");
  EXPECT_EQ(result.started, !c.refused) << result.message;
  if (!c.refused) {
    const auto run = waitwinefake(program, result);
    ASSERT_TRUE(run) << norecordreason(result);
    EXPECT_EQ(run->arguments, (std::vector<std::string>{windows(program), c.windows}));
    EXPECT_EQ(run->opened, firstbytes(imagebytes("Racer.bin")));
    return;
  }
  EXPECT_TRUE(
      result.message.starts_with("Wine's prefix '" + prefix_ + "' has no drive that holds '"))
      << result.message;
  EXPECT_FALSE(readwinefake(program));

  const std::string image = canonical(joinpath(games, "Racer.bin"));
  const emucommand naive{wine_, {program, c.naive.empty() ? image : c.naive}, options.emudir};
  runtoend(naive);
  const auto run = readwinefake(program);
  EXPECT_TRUE(!run || run->opened != firstbytes(imagebytes("Racer.bin")))
      << run->commandline << " in " << run->folder << " opened " << run->opened;
}

INSTANTIATE_TEST_SUITE_P(Shapes, WinePrefixShapes, testing::ValuesIn(kShapes), fixture::rownames{});

// WINEPREFIX that Wine cannot use is refused, and Wine indeed exits without starting the fake;
// a missing one is told of, then made by Wine's first start, after which the fake runs.
struct prefixvariable {
  const char* name;
  std::string prefix;  // in the root unless relative
  bool refused = true;
  bool file = false;
};

const prefixvariable kVariables[] = {
    {.name = "Relative", .prefix = "relative prefix"},
    {.name = "AFile", .prefix = "prefix", .file = true},
    {.name = "MissingFirstStart", .prefix = "new prefix", .refused = false},
};

class WinePrefixVariable : public WineRunner, public testing::WithParamInterface<prefixvariable> {
 protected:
  void TearDown() override {
    if (!prefix_.empty() && fs::is_directory(tofspath(prefix_))) {
      const std::string stop = "WINEPREFIX='" + prefix_ + "' wineserver -k 2>/dev/null";
      EXPECT_GE(std::system(stop.c_str()), 0);
    }
    WineRunner::TearDown();
  }
  std::string prefix_;
};

TEST_P(WinePrefixVariable, UsableOrRefused) {
  const prefixvariable& c = GetParam();
  const std::string prefix =
      c.name == std::string("Relative") ? c.prefix : joinpath(root_.path(), c.prefix);
  if (c.file) {
    ASSERT_TRUE(fixture::writefile(prefix, "not a prefix"));
  }
  prefix_ = c.refused ? std::string() : prefix;
  const fixture::scopedenvironment environment{{"WINEPREFIX", prefix.c_str()}};
  launchsettings options;
  options.emudir = makefolder("emu", false);
  const std::string program = installwinefake(options.emudir, "Tovix.exe", 64);
  const std::string games = makefolder("games", false);
  ASSERT_TRUE(fixture::writefile(joinpath(games, "Racer.bin"), imagebytes("Racer.bin")));
  // A relative prefix means one in the current folder, for Wine as for a check.
  const fs::path started = fs::current_path();
  fs::current_path(tofspath(root_.path()));

  std::vector<std::string> notices;
  const launchresult result =
      startemu(0, options, games, "Racer.bin",
               [&notices](const std::string& text) { notices.push_back(text); });
  EXPECT_EQ(result.started, !c.refused) << result.message;
  if (c.refused) {
    EXPECT_TRUE(result.message.starts_with("Wine cannot use its prefix '" + prefix + "': "))
        << result.message;
    EXPECT_TRUE(notices.empty());
    runtoend(emucommand{wine_, {program, windows(joinpath(games, "Racer.bin"))}, options.emudir});
    EXPECT_FALSE(readwinefake(program));
  } else {
    EXPECT_EQ(notices, std::vector<std::string>{"Wine prepares '" + prefix +
                                                "' on its first start, which takes a few seconds "
                                                "to a minute, and the emulator's window follows."});
    const auto run = waitwinefake(program, result, std::chrono::seconds(90));
    ASSERT_TRUE(run) << norecordreason(result);
    EXPECT_EQ(run->opened, firstbytes(imagebytes("Racer.bin")));
  }
  fs::current_path(started);
}

INSTANTIATE_TEST_SUITE_P(Variables, WinePrefixVariable, testing::ValuesIn(kVariables),
                         fixture::rownames{});

}  // namespace

int main(int argc, char** argv) {
  usewineprefix(TOV_WINEPREFIX);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
