// The DOS fake emulator (dosfake.asm) started by the launcher in the real DOSBox, headless: what
// the program receives, whether its image opens, and where its save file lands.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/filelookup.h"
#include "common/paths.h"
#include "common/text.h"
#include "images/headersummary.h"
#include "images/savename.h"
#include "launch/dosbox/dosbox.h"
#include "launch/dosbox/dosboxrun.h"
#include "launch/dosbox/dosnames.h"
#include "launch/dosbox/dosrunscleaning.h"
#include "launch/emulator.h"
#include "launch/endmessage.h"
#include "launch/programkind.h"
#include "settings/launchsettings.h"
#include "support/cartridge.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/testname.h"
#include "support/winprogram.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSaveText = "SAVED BY THE DOS FAKE";
constexpr const char* kExtraText = "WRITTEN BY THE DOS FAKE";

// The fake's log: its lines without their CR LF; nothing until all six are there.
std::optional<std::vector<std::string>> readlog(const std::string& path) {
  const std::string text = fixture::readfile(path);
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines.size() == 6 ? std::optional(lines) : std::nullopt;
}

// The fake's last line for an image: the 16 bytes at 0x150 that it read.
std::string readline(const std::string& image) {
  return "read " + fixture::readfile(image).substr(0x150, 16);
}

// A user's DOSBox configuration whose [autoexec] mounts both drives elsewhere and changes to C:.
constexpr const char* kMountingConfig =
    "[autoexec]\n"
    "mount c \"%s\"\n"
    "mount d \"%s\"\n"
    "c:\n";

// A row names what it is about: by default "Start Tovix" on games/RACER.BIN, the fake stored as
// TOVIX.EXE in emu/, every option clear.
struct doscase {
  const char* name;
  std::string image = "RACER.BIN";  // in the games folder
  std::string games = "games";
  std::string twin = {};  // another game beside the image, of another title
  std::string emudir = "emu";
  std::string program = "TOVIX.EXE";  // the fake's stored name
  void (*set)(launchsettings&) = [](launchsettings&) {};
  // What the fake writes: its own path, its command tail, whether the image opened, its save.
  std::vector<std::string> log = {"C:\\TOVIX.EXE", " D:\\RACER.BIN", "open yes", "D:\\RACER.SAV"};
  int which = 0;
  bool calibrate = false;
  bool nodosbox = false;        // PATH without DOSBox
  bool mountingconfig = false;  // the user's configuration mounts C: and D: itself
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const doscase kCases[] = {
    {.name = "DosName"},
    {.name = "SwitchesInOrder",
     .set =
         [](launchsettings& o) {
           o.z80 = o.mute = o.efrate = 1;
           o.regiontype = 1;
           o.rate = 2;
         },
     .log = {"C:\\TOVIX.EXE", " D:\\RACER.BIN -z80 -europe -nosound -frame 2", "open yes",
             "D:\\RACER.SAV"}},
    {.name = "LowerCaseDosName", .image = "racer.bin"},
    {.name = "MegaDriveExtension",
     .image = "game.md",
     .log = {"C:\\TOVIX.EXE", " D:\\GAME.MD", "open yes", "D:\\GAME.SAV"}},
    {.name = "LongNameWithBlanks",
     .image = "Sonic Racer.bin",
     .set = [](launchsettings& o) { o.modex = 1; },
     .log = {"C:\\TOVIX.EXE", " D:\\SONICRAC.BIN -modex", "open yes", "D:\\SONICRAC.SAV"}},
    {.name = "SeveralDots",
     .image = "Sonic.Racer.v1.bin",
     .log = {"C:\\TOVIX.EXE", " D:\\SONICRAC.BIN", "open yes", "D:\\SONICRAC.SAV"}},
    {.name = "NonAsciiLetters",
     .image = "\xc3\x9c"
              "berfall.bin",
     .log = {"C:\\TOVIX.EXE", " D:\\BERFALL.BIN", "open yes", "D:\\BERFALL.SAV"}},
    {.name = "JapaneseName",
     .image = "\xe3\x82\xbd\xe3\x83\x8b\xe3\x83\x83\xe3\x82\xaf.bin",
     .log = {"C:\\TOVIX.EXE", " D:\\GAME.BIN", "open yes", "D:\\GAME.SAV"}},
    {.name = "DeviceName",
     .image = "con.bin",
     .log = {"C:\\TOVIX.EXE", " D:\\CON_.BIN", "open yes", "D:\\CON_.SAV"}},
    {.name = "EmulatorFolderWithBlanks", .emudir = "my emu 100%"},
    {.name = "ProgramStoredInMixedCase", .program = "Tovix.exe"},
    {.name = "Tovrax",
     .program = "tovrax.exe",
     .log = {"C:\\TOVRAX.EXE", " D:\\RACER.BIN", "open yes", "D:\\RACER.SAV"},
     .which = 1},
    {.name = "Calibration",
     .set = [](launchsettings& o) { o.z80 = 1; },
     .log = {"C:\\TOVIX.EXE", " -calib", "open -", "save -"},
     .calibrate = true},
    {.name = "NoDosboxOnPath", .nodosbox = true},
    // DOSBox finds names without regard to case: a twin beside the image takes it to an alias.
    {.name = "UpperCaseTwinOfLowerCase",
     .image = "racer.bin",
     .twin = "RACER.BIN",
     .log = {"C:\\TOVIX.EXE", " D:\\RACER.BIN", "open yes", "D:\\RACER.SAV"}},
    {.name = "LowerCaseTwinOfUpperCase", .twin = "racer.bin"},
    {.name = "MixedCaseTwin", .image = "Racer.Bin", .twin = "rAcEr.bIn"},
    {.name = "ImageFolderWithControlCharacter", .games = "games\x01x"},
    {.name = "ImageFolderWithDelete", .games = "games\x7f"},
    {.name = "UsersAutoexecMountsBothDrives", .mountingconfig = true},
};

// A headless DOSBox with a home and runs folder of its own.
class DosboxStarts : public testing::Test {
 protected:
  DosboxStarts()
      : environment_{{"SDL_VIDEODRIVER", "dummy"},
                     {"SDL_AUDIODRIVER", "dummy"},
                     {"HOME", makefolder("home").c_str()},
                     {"XDG_RUNTIME_DIR", makefolder("run").c_str()}} {}

  std::string makefolder(const std::string& name) {
    std::string folder = root_.file(name);
    fs::create_directories(tofspath(folder));
    return folder;
  }
  // Settings whose emulator folder "emu" holds the DOS fake as the emulator.
  launchsettings dosfakeemulator() {
    launchsettings options;
    options.emudir = makefolder("emu");
    fs::copy_file(DOSFAKE_PATH, tofspath(joinpath(options.emudir, "TOVIX.EXE")));
    return options;
  }
  // "Sonic Racer.bin", a plain image of 32 KiB, in `games`.
  static bool writeracer(const std::string& games) {
    return fixture::writefile(joinpath(games, "Sonic Racer.bin"),
                              fixture::buildplain(fixture::cartridgeheader{}, 0x8000));
  }
  // True when a process other than this one holds the folder `folder` open: DOSBox is handed
  // the runs folder as a descriptor it inherits, and so is a run's watcher.
  static bool holding(const std::string& folder) {
    const fs::path own = fs::path("/proc") / std::to_string(getpid());
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
      if (process.path() == own) {
        continue;
      }
      std::error_code fderror;
      for (const auto& fd : fs::directory_iterator(process.path() / "fd", fderror)) {
        std::error_code linkerror;
        if (fromfspath(fs::read_symlink(fd.path(), linkerror)) == folder) {
          return true;
        }
      }
    }
    return false;
  }
  // True when a run's folder is left in the runs' folder.
  static bool runfolderleft() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(tofspath(opendosruns().path), error)) {
      if (entry.path().filename().string().rfind("dosbox-", 0) == 0) {
        return true;
      }
    }
    return false;
  }
  // Waits until no DOSBox of this test runs (each test's runs folder, which every DOSBox of it
  // holds, is its own) and the cleaning has removed every run's folder.
  static bool dosboxended() {
    const std::string runs = opendosruns().path;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const bool dosbox = holding(runs);
      if (!dosbox) {
        cleandosruns();
      }
      if (!dosbox && !runfolderleft()) {
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  fixture::tempfolder root_;
  fixture::scopedenvironment environment_;
};

class DosboxRunner : public DosboxStarts, public testing::WithParamInterface<doscase> {};

TEST_P(DosboxRunner, GivesTheProgramAnImagePathDosCanOpen) {
  const doscase& row = GetParam();
  launchsettings options;
  row.set(options);
  options.emudir = makefolder(row.emudir);
  fs::copy_file(DOSFAKE_PATH, tofspath(joinpath(options.emudir, row.program)));
  const std::string games = makefolder(row.games);
  fixture::cartridgeheader header;
  header.backupram = "RA";
  header.engname = "THE SELECTED ONE";
  ASSERT_TRUE(fixture::writefile(joinpath(games, row.image), fixture::buildplain(header, 0x8000)));
  if (!row.twin.empty()) {
    header.engname = "ITS TWIN";
    ASSERT_TRUE(fixture::writefile(joinpath(games, row.twin), fixture::buildplain(header, 0x8000)));
  }
  if (row.mountingconfig) {
    const std::string elsewhere = makefolder("elsewhere");
    char text[1024];
    std::snprintf(text, sizeof text, kMountingConfig, elsewhere.c_str(), elsewhere.c_str());
    makefolder("home/.dosbox");
    ASSERT_TRUE(fixture::writefile(root_.file("home/.dosbox/dosbox-0.74-3.conf"), text));
  }
  ASSERT_EQ(getsummary(games, row.image).summary->backupram, "Yes - No Saved File Exists");
  std::optional<fixture::scopedenvironment> path;
  if (row.nodosbox) {
    path.emplace(std::initializer_list<std::pair<const char*, const char*>>{
        {"PATH", makefolder("empty").c_str()}});
  }

  const launchresult result =
      row.calibrate ? calibrate(options.emudir) : startemu(row.which, options, games, row.image);
  const std::string log = joinpath(options.emudir, "FAKEEMU.LOG");
  if (row.nodosbox) {
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.message, "'" + joinpath(options.emudir, row.program) +
                                  "' is a DOS program, and DOSBox, which runs DOS programs, was "
                                  "not found. On Debian, install it with: sudo apt install dosbox");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(tofspath(log)));
    return;
  }
  ASSERT_TRUE(result.started) << result.message;
  // The start is detached: DOSBox gone, the log shows what the program did.
  ASSERT_TRUE(dosboxended()) << "DOSBox or its folder still there after a minute";
  const std::optional<std::vector<std::string>> lines = readlog(log);
  ASSERT_TRUE(lines) << "the fake left no whole log: '" << fixture::readfile(log) << "'";
  std::vector<std::string> expected = row.log;
  expected.push_back(row.calibrate ? "read -" : readline(joinpath(games, row.image)));
  expected.emplace_back("state -");
  EXPECT_EQ(*lines, expected);

  if (!row.calibrate) {
    const std::string save = savename(row.image);
    EXPECT_TRUE(storedexactly(joinpath(games, save))) << save << " beside the image";
    EXPECT_EQ(fixture::readfile(joinpath(games, save)), kSaveText);
    EXPECT_EQ(getsummary(games, row.image).summary->backupram, "Yes - Saved File Exists");
    // The save state it wrote: under the image's own base name, as DOSBox named it when D: is
    // the image's folder.
    const std::string stem = row.image.substr(0, row.image.rfind('.'));
    const bool direct = row.twin.empty() && doscontrolchar(games) == '\0' && isdosname(row.image);
    const std::string state = (direct ? uppercased(stem) : stem) + ".ST0";
    EXPECT_EQ(fixture::readfile(joinpath(games, state)), "S") << state << " beside the image";
    // Its folder with the file in it, and its file of another name.
    EXPECT_EQ(fixture::readfile(joinpath(games, "SAVES/X.DAT")), kExtraText);
    EXPECT_EQ(fixture::readfile(joinpath(games, "SHOT.PCX")), kExtraText);
  }
  // Nothing but the image and what the emulator wrote lands beside the image.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(tofspath(games))) {
    beside.push_back(fromfspath(entry.path().filename()));
  }
  EXPECT_EQ(beside.size(), (row.calibrate ? 1u : 5u) + (row.twin.empty() ? 0u : 1u));
}

INSTANTIATE_TEST_SUITE_P(Requests, DosboxRunner, testing::ValuesIn(kCases), fixture::rownames{});

}  // namespace

namespace {

// The save state the emulator wrote under the alias on the first start is beside the image
// afterwards, under the image's name, and is the one it reads on the second start; a state of
// the same name that was there is read and written over in place.
TEST_F(DosboxRunner, TheStateOfTheFirstStartIsReadOnTheSecond) {
  const launchsettings options = dosfakeemulator();
  const std::string games = makefolder("games");
  ASSERT_TRUE(writeracer(games));
  const std::string log = joinpath(options.emudir, "FAKEEMU.LOG");
  for (const char* state : {"state -", "state S"}) {
    fs::remove(tofspath(log));
    const launchresult result = startemu(0, options, games, "Sonic Racer.bin");
    ASSERT_TRUE(result.started) << result.message;
    ASSERT_TRUE(dosboxended());
    const std::optional<std::vector<std::string>> lines = readlog(log);
    ASSERT_TRUE(lines) << fixture::readfile(log);
    EXPECT_EQ(lines->back(), state);
  }
  EXPECT_EQ(fixture::readfile(joinpath(games, "Sonic Racer.ST0")), "SS");
  EXPECT_EQ(fixture::readfile(joinpath(games, "SONIC RACER.SAV")), kSaveText);
}

// A state beside the image spelt in another case than DOSBox gives it ("Sonic Racer.st0"), which
// the emulator deletes and writes anew: it keeps its spelling, one file, and the second start
// reads what the first wrote. The emulator's folder and its other file come home too, and the
// second start's copies of them are kept beside the first's and told of.
TEST_F(DosboxRunner, AStateSpeltOtherwiseIsOneFileWrittenAnew) {
  const launchsettings options = dosfakeemulator();
  const std::string games = makefolder("games");
  ASSERT_TRUE(writeracer(games));
  ASSERT_TRUE(fixture::writefile(joinpath(games, "Sonic Racer.st0"), "X"));
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, joinpath(games, "Sonic Racer.st0").c_str(), old, 0), 0);
  const std::string log = joinpath(options.emudir, "FAKEEMU.LOG");
  std::string notice;
  for (const char* state : {"state X", "state XS"}) {
    fs::remove(tofspath(log));
    const launchresult result = startemu(0, options, games, "Sonic Racer.bin");
    ASSERT_TRUE(result.started) << result.message;
    notice = result.notice;
    ASSERT_TRUE(dosboxended());
    const std::optional<std::vector<std::string>> lines = readlog(log);
    ASSERT_TRUE(lines) << fixture::readfile(log);
    EXPECT_EQ(lines->back(), state);
  }
  EXPECT_EQ(fixture::readfile(joinpath(games, "Sonic Racer.st0")), "XSS");
  EXPECT_FALSE(fs::exists(tofspath(joinpath(games, "Sonic Racer.ST0"))));
  EXPECT_EQ(fixture::readfile(joinpath(games, "SAVES/X.DAT")), kExtraText);
  EXPECT_EQ(fixture::readfile(joinpath(games, "SHOT.PCX")), kExtraText);
  EXPECT_EQ(fixture::readfile(joinpath(games, "SAVES/X (2).DAT")), kExtraText);
  EXPECT_EQ(fixture::readfile(joinpath(games, "SHOT (2).PCX")), kExtraText);
  EXPECT_EQ(notice, "");  // the second run's copies are told by the next start
}

// DOSBox ends with status 0 even on a fatal error, and writes that error to its standard output;
// the start's end must still say so, with DOSBox's own line, whether the image is handed over
// from its own folder, through a run's folder, or there is none. What DOSBox 0.74-3 refuses
// outright is a video driver SDL does not have; it takes any setting of its configuration files
// it does not know as the default.
struct refusedcase {
  const char* name;
  std::string image = {};  // in the games folder; none for a calibration
};

const refusedcase kRefused[] = {
    {.name = "ImageInItsOwnFolder", .image = "RACER.BIN"},
    {.name = "ImageThroughARunsFolder", .image = "Sonic Racer.bin"},
    {.name = "Calibration"},
};

class DosboxRefuses : public DosboxStarts, public testing::WithParamInterface<refusedcase> {};

TEST_P(DosboxRefuses, AndTheEndSaysWhyInItsOwnWords) {
  const refusedcase& row = GetParam();
  const fixture::scopedenvironment driver{{"SDL_VIDEODRIVER", "nosuchdriver"}};
  launchsettings options;
  options.emudir = makefolder("emu");
  const std::string program = joinpath(options.emudir, "TOVIX.EXE");
  fs::copy_file(DOSFAKE_PATH, tofspath(program));
  const std::string games = makefolder("games");
  if (!row.image.empty()) {
    ASSERT_TRUE(fixture::writefile(joinpath(games, row.image),
                                   fixture::buildplain(fixture::cartridgeheader{}, 0x8000)));
  }

  const launchresult result =
      row.image.empty() ? calibrate(options.emudir) : startemu(0, options, games, row.image);
  ASSERT_TRUE(result.started) << result.message;
  ASSERT_TRUE(result.child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::optional<programend> end;
  while (!(end = childended(*result.child)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(end) << "DOSBox never ended";
  const std::string text = endedmessage(result.program, *end);
  EXPECT_TRUE(text.starts_with("'" + program + "' ended before showing a window (exit status 1)"))
      << text;
  EXPECT_TRUE(text.ends_with("\nExit to error: Can't init SDL No available video device")) << text;
  EXPECT_FALSE(fs::exists(tofspath(joinpath(options.emudir, "FAKEEMU.LOG"))));
  ASSERT_TRUE(dosboxended());
}

INSTANTIATE_TEST_SUITE_P(Routes, DosboxRefuses, testing::ValuesIn(kRefused), fixture::rownames{});

// DOSBox reads the user's configuration first and ours after it, so ours wins only where it
// speaks; DOSBox says so on the standard output it inherits, which this test points at a file.
TEST_F(DosboxRunner, ReadsTheUsersConfigurationThenOurs) {
  const std::string emudir = makefolder("emu");
  fs::copy_file(DOSFAKE_PATH, tofspath(joinpath(emudir, "TOVIX.EXE")));
  const std::string output = root_.file("dosbox.out");

  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool redirected = saved >= 0 && file >= 0 && dup2(file, STDOUT_FILENO) >= 0;
  if (file >= 0) {
    close(file);
  }
  const launchresult result = redirected ? calibrate(emudir) : launchresult{};
  if (saved >= 0) {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
  ASSERT_TRUE(redirected) << "cannot point the standard output at " << output;
  ASSERT_TRUE(result.started) << result.message;
  ASSERT_TRUE(dosboxended());

  const std::string text = fixture::readfile(output);
  const std::size_t users =
      text.find("Loading primary settings from config file " + root_.file("home/.dosbox/"));
  // Ours comes through the runs folder's descriptor.
  const std::size_t ours = text.find("Loading additional settings from config file /proc/self/fd/");
  EXPECT_EQ(text.find('\n', ours), text.find("/tovix.conf\n", ours) + 11) << text;
  EXPECT_NE(users, std::string::npos) << text;
  EXPECT_NE(ours, std::string::npos) << text;
  EXPECT_LT(users, ours);
}

// --- What DOSBox runs of the programs the launcher tells apart ---------------------------------

// The DOS fake with the 16-bit field at `offset` set to `value`.
std::string withword(std::string bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
  return bytes;
}

// The DOS fake's code behind a header of 0x40 bytes (its own fields, the relocation offset
// `relocation`), then `next` at the paragraph after it, named by the offset at 0x3C and left out
// of the load image, as a Windows program's DOS stub is laid out.
std::string withnewheader(const std::string& fake, std::uint16_t relocation,
                          const std::string& next) {
  constexpr std::size_t kFakeHeader = 0x20;  // dosfake.asm's two paragraphs
  std::string header = fake.substr(0, 0x1C) + std::string(0x40 - 0x1C, '\0');
  std::string bytes = withword(header, 0x08, 4) + fake.substr(kFakeHeader);
  bytes = withword(fixture::withloadlength(bytes, static_cast<std::uint32_t>(bytes.size())), 0x18,
                   relocation);
  bytes.resize((bytes.size() + 15) / 16 * 16, '\0');
  const auto offset = static_cast<std::uint32_t>(bytes.size());
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[0x3C + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
  }
  return bytes + next;
}

// A row: the program made from the DOS fake, what the launcher takes it for, and what DOSBox did
// with it when measured: ran its DOS code (the fake's log appears), or spun without end (and
// would not even stop for SIGTERM).
struct loadcase {
  const char* name;
  std::string (*make)(const std::string& fake);
  programkind kind = programkind::dos;
  bool spins = false;
};

const loadcase kLoads[] = {
    {.name = "AsBuilt", .make = [](const std::string& fake) { return fake; }},
    {.name = "MorePagesThanTheFileHolds",
     .make = [](const std::string& fake) { return withword(fake, 0x04, 5); }},
    {.name = "LastPageLongerThanAPage",
     .make = [](const std::string& fake) { return withword(fake, 0x02, 600); }},
    {.name = "SignatureZm", .make = [](const std::string& fake) { return "ZM" + fake.substr(2); }},
    // DOSBox runs a Windows program's DOS stub, which only says that it needs Windows: Wine's.
    {.name = "Windows16",
     .make =
         [](const std::string& fake) { return withnewheader(fake, 0x40, fixture::neheader(2)); },
     .kind = programkind::windows},
    {.name = "WindowsWithRelocationBelow40",
     .make =
         [](const std::string& fake) {
           return withnewheader(fake, 0x1C,
                                fixture::pesignature(kMachineI386) + std::string(18, '\0'));
         },
     .kind = programkind::windows},
    {.name = "MzAlone",
     .make = [](const std::string&) { return std::string("MZ"); },
     .kind = programkind::unrunnable,
     .spins = true},
    {.name = "HeaderOfNoParagraphs",
     .make = [](const std::string& fake) { return withword(fake, 0x08, 0); },
     .kind = programkind::unrunnable,
     .spins = true},
};

class DosboxLoads : public testing::TestWithParam<loadcase> {
 protected:
  DosboxLoads()
      : environment_{{"SDL_VIDEODRIVER", "dummy"},
                     {"SDL_AUDIODRIVER", "dummy"},
                     {"HOME", root_.path().c_str()}} {}

  fixture::tempfolder root_;
  fixture::scopedenvironment environment_;
};

TEST_P(DosboxLoads, AsTheLauncherTellsThemApart) {
  const loadcase& row = GetParam();
  const std::string program = root_.file("TOVIX.EXE");
  ASSERT_TRUE(fixture::writefile(program, row.make(fixture::readfile(DOSFAKE_PATH))));
  ASSERT_TRUE(fixture::writefile(root_.file("RACER.BIN"), "image"));
  EXPECT_EQ(classifyprogram(program).kind, row.kind);

  // DOSBox alone, on the program as the launcher would run it.
  const std::string mount = "mount c \"" + root_.path() + "\"";
  const char* const argv[] = {
      "dosbox", "-c",   mount.c_str(), "-c", "c:", "-c", "TOVIX.EXE C:\\RACER.BIN",
      "-c",     "exit", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t dosbox = 0;
  const int spawned =
      posix_spawnp(&dosbox, "dosbox", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << std::strerror(spawned);
  // A run takes well under a second here; a spinning DOSBox is given a few.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(row.spins ? 3 : 60);
  int status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(dosbox, &status, WNOHANG) == dosbox;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    kill(dosbox, SIGKILL);
    waitpid(dosbox, &status, 0);
  }
  const std::optional<std::vector<std::string>> lines = readlog(root_.file("FAKEEMU.LOG"));
  if (row.spins) {
    EXPECT_FALSE(ended) << "DOSBox ended";
    EXPECT_FALSE(lines);
  } else {
    EXPECT_TRUE(ended) << "DOSBox still ran after a minute";
    ASSERT_TRUE(lines) << "DOSBox did not run the program's DOS code";
    EXPECT_EQ(lines->front(), "C:\\TOVIX.EXE");
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, DosboxLoads, testing::ValuesIn(kLoads), fixture::rownames{});

}  // namespace
