/*
 * Checks how launch settings and an image's place turn into the command that starts the emulator.
 * Each table row changes a fresh settings object through its own function. The parameterised test
 * then passes that object through gamerequest and nativecommand and compares program, arguments
 * and working folder with the row. Two plain tests cover what the table leaves out: the
 * calibration command, and which program a number selects.
 */
#include "launch/commandline.h"
#include "support/testname.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// A row names only what it is about: the emulator folder, games folder and image default to
// "/emu", "/games" and "racer.bin".
struct commandcase {
  const char* name;
  // A lambda without captures converts to this plain pointer, so a row's function can work only on
  // the settings it is handed. The default changes nothing, which lets a row test the settings as
  // constructed.
  void (*set)(launchsettings&) = [](launchsettings&) {};
  // Order counts, because the whole vector is compared: the image path first, then the switches,
  // with a frame rate as an element of its own after "-frame".
  std::vector<std::string> arguments;  // what the program receives
  std::string emudir = "/emu";
  // Folder and file name are expected to be joined by a slash even if the folder ends in one: "/"
  // and "racer.bin" give "//racer.bin".
  std::string folder = "/games";
  std::string filename = "racer.bin";
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const commandcase kCases[] = {
    {.name = "AllClear", .arguments = {"/games/racer.bin"}},
    {.name = "Z80",
     .set = [](launchsettings& o) { o.z80 = 1; },
     .arguments = {"/games/racer.bin", "-z80"}},
    {.name = "GreyCountsAsSet",
     .set = [](launchsettings& o) { o.z80 = 2; },
     .arguments = {"/games/racer.bin", "-z80"}},
    {.name = "FakedZ80",
     .set = [](launchsettings& o) { o.fz80 = 1; },
     .arguments = {"/games/racer.bin", "-fakedz80"}},
    {.name = "NoJoy",
     .set = [](launchsettings& o) { o.nojoy = 1; },
     .arguments = {"/games/racer.bin", "-nojoy"}},
    {.name = "ModeX",
     .set = [](launchsettings& o) { o.modex = 1; },
     .arguments = {"/games/racer.bin", "-modex"}},
    {.name = "Usa",
     .set = [](launchsettings& o) { o.regiontype = 0; },
     .arguments = {"/games/racer.bin"}},
    {.name = "Europe",
     .set = [](launchsettings& o) { o.regiontype = 1; },
     .arguments = {"/games/racer.bin", "-europe"}},
    {.name = "Japan",
     .set = [](launchsettings& o) { o.regiontype = 2; },
     .arguments = {"/games/racer.bin", "-japan"}},
    {.name = "Mute",
     .set = [](launchsettings& o) { o.mute = 1; },
     .arguments = {"/games/racer.bin", "-nosound"}},
    {.name = "FrameRate",
     .set = [](launchsettings& o) { o.efrate = 1, o.rate = 25; },
     .arguments = {"/games/racer.bin", "-frame", "25"}},
    {.name = "FrameRateZero",
     .set = [](launchsettings& o) { o.efrate = 1, o.rate = 0; },
     .arguments = {"/games/racer.bin", "-frame", "0"}},
    {.name = "FrameRateOffIgnoresRate",
     .set = [](launchsettings& o) { o.efrate = 0, o.rate = 30; },
     .arguments = {"/games/racer.bin"}},
    {.name = "AllTogether",
     .set =
         [](launchsettings& o) {
           // With every switch on at once, this row pins their order relative to each other, which
           // the single-switch rows cannot.
           o.z80 = o.fz80 = o.nojoy = o.modex = o.mute = o.efrate = 1;
           o.regiontype = 2;
           o.rate = 50;
         },
     .arguments = {"/games/racer.bin", "-z80", "-fakedz80", "-nojoy", "-modex", "-japan",
                   "-nosound", "-frame", "50"}},
    {.name = "Example",
     .set =
         [](launchsettings& o) {
           o.z80 = o.mute = o.efrate = 1;
           o.regiontype = 1;
           o.rate = 2;
         },
     .arguments = {"/GAMES/RACER.BIN", "-z80", "-europe", "-nosound", "-frame", "2"},
     .emudir = "/EMU",
     .folder = "/GAMES",
     .filename = "RACER.BIN"},
    {.name = "BlanksKeptWhole",
     .arguments = {"/my games/a racer.bin"},
     .emudir = "/my emu",
     .folder = "/my games",
     .filename = "a racer.bin"},
    {.name = "RootFolders", .arguments = {"//racer.bin"}, .emudir = "/", .folder = "/"},
};

class CommandLine : public testing::TestWithParam<commandcase> {};

TEST_P(CommandLine, NativeProgramReceivesImageThenSwitches) {
  const commandcase& c = GetParam();
  launchsettings options;
  options.emudir = c.emudir;
  c.set(options);
  // The program path stays the same for all rows while emudir varies, so a row with "/my emu"
  // shows that the working folder comes from the settings, not from the program's path.
  const emurequest request = gamerequest("/emu/Tovix.exe", options, c.folder, c.filename);
  const emucommand command = nativecommand(request);
  EXPECT_EQ(command.program, "/emu/Tovix.exe");
  EXPECT_EQ(command.arguments, c.arguments);
  EXPECT_EQ(command.folder, c.emudir);
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLine, testing::ValuesIn(kCases), fixture::rownames{});

TEST(CommandLine, CalibrationIsCalibAlone) {
  const emucommand command = nativecommand(calibrequest("/emu/Tovix.exe", "/emu"));
  EXPECT_EQ(command.program, "/emu/Tovix.exe");
  EXPECT_EQ(command.arguments, std::vector<std::string>{"-calib"});
  EXPECT_EQ(command.folder, "/emu");
}

TEST(CommandLine, WhichProgram) {
  EXPECT_STREQ(emuprogramfor(0).exename, "tovix.exe");
  EXPECT_STREQ(emuprogramfor(1).exename, "tovrax.exe");
  // 7 stands for values above 1: they select the same program as 1.
  EXPECT_STREQ(emuprogramfor(7).exename, "tovrax.exe");
  EXPECT_STREQ(emuprogramfor(1).missing, "Tovrax not found");
}

}  // namespace
