#include "launch/commandline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct commandcase {
  const char* name;
  launchsettings options;
  int which;
  std::string folder;
  std::string filename;
  std::string line;                    // the command line text
  std::vector<std::string> arguments;  // what the program receives
};

void PrintTo(const commandcase& c, std::ostream* out) {
  *out << c.name;
}

launchsettings with(void (*set)(launchsettings&)) {
  launchsettings options;
  options.emudir = "/emu";
  set(options);
  return options;
}

const commandcase kCases[] = {
    {"AllClear",
     with([](launchsettings&) {}),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin",
     {"/games/racer.bin"}},
    {"Z80",
     with([](launchsettings& o) { o.z80 = 1; }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin -z80",
     {"/games/racer.bin", "-z80"}},
    {"GreyCountsAsSet",
     with([](launchsettings& o) { o.z80 = 2; }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin -z80",
     {"/games/racer.bin", "-z80"}},
    {"FakedZ80",
     with([](launchsettings& o) { o.fz80 = 1; }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin -fakedz80",
     {"/games/racer.bin", "-fakedz80"}},
    {"NoJoy",
     with([](launchsettings& o) { o.nojoy = 1; }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin -nojoy",
     {"/games/racer.bin", "-nojoy"}},
    {"ModeX",
     with([](launchsettings& o) { o.modex = 1; }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin -modex",
     {"/games/racer.bin", "-modex"}},
    {"Usa",
     with([](launchsettings& o) { o.regiontype = 0; }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin",
     {"/games/racer.bin"}},
    {"Europe",
     with([](launchsettings& o) { o.regiontype = 1; }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin -europe",
     {"/games/racer.bin", "-europe"}},
    {"Japan",
     with([](launchsettings& o) { o.regiontype = 2; }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin -japan",
     {"/games/racer.bin", "-japan"}},
    {"Mute",
     with([](launchsettings& o) { o.mute = 1; }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin -nosound",
     {"/games/racer.bin", "-nosound"}},
    {"FrameRate",
     with([](launchsettings& o) { o.efrate = 1, o.rate = 25; }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin -frame 25",
     {"/games/racer.bin", "-frame", "25"}},
    {"FrameRateZero",
     with([](launchsettings& o) { o.efrate = 1, o.rate = 0; }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin -frame 0",
     {"/games/racer.bin", "-frame", "0"}},
    {"FrameRateOffIgnoresRate",
     with([](launchsettings& o) { o.efrate = 0, o.rate = 30; }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin",
     {"/games/racer.bin"}},
    {"AllTogether",
     with([](launchsettings& o) {
       o.z80 = o.fz80 = o.nojoy = o.modex = o.mute = o.efrate = 1;
       o.regiontype = 2;
       o.rate = 50;
     }),
     0,
     "/games",
     "racer.bin",
     "/emu/tovix /games/racer.bin -z80 -fakedz80 -nojoy -modex -japan -nosound -frame 50",
     {"/games/racer.bin", "-z80", "-fakedz80", "-nojoy", "-modex", "-japan", "-nosound", "-frame",
      "50"}},
    {"Example",
     with([](launchsettings& o) {
       o.emudir = "/EMU";
       o.z80 = o.mute = o.efrate = 1;
       o.regiontype = 1;
       o.rate = 2;
     }),
     0,
     "/GAMES",
     "RACER.BIN",
     "/EMU/tovix /GAMES/RACER.BIN -z80 -europe -nosound -frame 2",
     {"/GAMES/RACER.BIN", "-z80", "-europe", "-nosound", "-frame", "2"}},
    {"Tovrax",
     with([](launchsettings& o) { o.mute = 1; }),
     1,
     "/games",
     "racer.bin",
     "/emu/tovrax /games/racer.bin -nosound",
     {"/games/racer.bin", "-nosound"}},
    {"AnyOtherWhichIsTovrax",
     with([](launchsettings&) {}),
     7,
     "/games",
     "racer.bin",
     "/emu/tovrax /games/racer.bin",
     {"/games/racer.bin"}},
    {"BlanksKeptUnquoted",
     with([](launchsettings& o) { o.emudir = "/my emu"; }),
     0,
     "/my games",
     "a racer.bin",
     "/my emu/tovix /my games/a racer.bin",
     {"/my games/a racer.bin"}},
    {"RootFolders",
     with([](launchsettings& o) { o.emudir = "/"; }),
     0,
     "/",
     "racer.bin",
     "//tovix //racer.bin",
     {"//racer.bin"}},
};

class CommandLine : public testing::TestWithParam<commandcase> {};

TEST_P(CommandLine, TextAndArguments) {
  const commandcase& c = GetParam();
  EXPECT_EQ(gamecommandline(c.which, c.options, c.folder, c.filename), c.line);
  const emucommand command = gamecommand("/emu/Tovix.exe", c.options, c.folder, c.filename);
  EXPECT_EQ(command.program, "/emu/Tovix.exe");
  EXPECT_EQ(command.arguments, c.arguments);
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLine, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<commandcase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CalibCommandLine, AlwaysTovix) {
  EXPECT_EQ(calibcommandline("/emu"), "/emu/tovix -calib");
}

}  // namespace
