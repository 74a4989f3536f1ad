/*
 * Checks the text rules between a launch request and DOSBox: which file names pass as DOS names,
 * what alias replaces the others, which folders can be mounted, and which arguments DOSBox gets.
 * No test starts DOSBox; the paths are plain strings handed to a function whose result is
 * compared. Most cases are table rows fed to parameterised tests, so a new case is usually a new
 * row. The name table is read twice, once under a Latin-1 locale, so its rows must hold in both.
 */
#include "launch/dosbox/dosbox.h"
#include "launch/dosbox/dosnames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/latin1locale.h"
#include "support/testname.h"

namespace {

// A row sets either dosname or alias. The alias is read only when dosname is false, so a row with
// neither would compare against a null pointer.
struct namecase {
  const char* name;
  bool dosname = false;         // passed to the program as it is (upper-cased)
  const char* alias = nullptr;  // else what stands for it
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

// The last dot splits off the extension; blanks, other dots and characters DOS does not take are
// dropped, and the rest is upper-cased and cut to 8 and 3. So "Sonic.Racer.v1.bin" gives
// SONICRACERV1, cut to SONICRAC, plus BIN. A base with nothing left becomes GAME. Device names are
// reserved even with an extension, so CON.BIN gets an underscore, while CONX and LPT4 pass.
const namecase kNames[] = {
    {.name = "RACER.BIN", .dosname = true},
    {.name = "racer.bin", .dosname = true},
    {.name = "Racer.Md", .dosname = true},
    {.name = "RACER", .dosname = true},
    {.name = "R.B", .dosname = true},
    {.name = "ABCDEFGH.BIN", .dosname = true},
    {.name = "A!#$&'().BIN", .dosname = true},
    {.name = "-@^_`{}~.BIN", .dosname = true},
    {.name = "CONX.BIN", .dosname = true},
    {.name = "LPT4.BIN", .dosname = true},
    {.name = "ABCDEFGHI.BIN", .alias = "ABCDEFGH.BIN"},
    {.name = "RACER.BINX", .alias = "RACER.BIN"},
    {.name = "Sonic Racer.bin", .alias = "SONICRAC.BIN"},
    {.name = "Sonic.Racer.v1.bin", .alias = "SONICRAC.BIN"},
    {.name = "Game (Europe) [!].gen", .alias = "GAME(EUR.GEN"},
    {.name = "\xc3\x9c"
             "berfall.md",
     .alias = "BERFALL.MD"},
    {.name = "\xe6\x97\xa5\xe6\x9c\xac.bin", .alias = "GAME.BIN"},
    {.name = "Sonic Racer", .alias = "SONICRAC"},
    {.name = "racer.b\xc3\xafn", .alias = "RACER.BN"},
    {.name = "racer.\xc3\xbc", .alias = "RACER"},
    {.name = "RACER.", .alias = "RACER"},
    {.name = ".bin", .alias = "GAME.BIN"},
    {.name = "100%.bin", .alias = "100.BIN"},
    {.name = "a+b,c;d=e[f].bin", .alias = "ABCDEF.BIN"},
    {.name = "CON.BIN", .alias = "CON_.BIN"},
    {.name = "con", .alias = "CON_"},
    {.name = "Lpt3.md", .alias = "LPT3_.MD"},
    {.name = "COM1", .alias = "COM1_"},
    {.name = "Clock$.bin", .alias = "CLOCK$_.BIN"},
    // Latin-1 bytes, letters to a Latin-1 locale's <cctype>, are no DOS characters.
    {.name = "CAF\xC9.BIN", .alias = "CAF.BIN"},
    {.name = "\xE9t\xE9.bin", .alias = "T.BIN"},
};

class DosNames : public testing::TestWithParam<namecase> {};

TEST_P(DosNames, PassesDosNamesAndAliasesTheRest) {
  const namecase& row = GetParam();
  EXPECT_EQ(isdosname(row.name), row.dosname);
  if (!row.dosname) {
    EXPECT_EQ(dosalias(row.name), row.alias);
    // Feeds the alias back in: "con" merely upper-cased would fit the length rules and still name
    // a device.
    EXPECT_TRUE(isdosname(dosalias(row.name))) << "an alias is itself a DOS name";
  }
}

INSTANTIATE_TEST_SUITE_P(Names, DosNames, testing::ValuesIn(kNames), fixture::rownames{});

// The same rules whatever the locale the application has set.
TEST(DosNames, SameInALatin1Locale) {
  // A named object, so that it lives until the loop below has ended.
  const fixture::latin1locale latin1;
  if (!latin1.whynot().empty()) {
    GTEST_SKIP() << latin1.whynot();
  }
  // A plain loop runs all rows inside one test, so each check adds the row's name to tell which
  // one failed.
  for (const namecase& row : kNames) {
    EXPECT_EQ(isdosname(row.name), row.dosname) << row.name;
    if (!row.dosname) {
      EXPECT_EQ(dosalias(row.name), row.alias) << row.name;
    }
  }
}

TEST(DosSaveName, TakesTheExtensionSav) {
  EXPECT_EQ(dossavename("SONICRAC.BIN"), "SONICRAC.SAV");
  EXPECT_EQ(dossavename("SONICRAC"), "SONICRAC.SAV");
  // An image already ending in SAV keeps its name, so image and save can share one name.
  EXPECT_EQ(dossavename("RACER.SAV"), "RACER.SAV");
}

struct mountcase {
  const char* name;
  std::string folder;
  bool mountable;
};

// The limit counts the leading slash and is itself allowed: "Longest" is exactly kDosMountLimit
// bytes, "TooLong" one more. Shell characters pass, but a double quote would end the quoted path
// in the mount command, and a line break would end the command.
const mountcase kMounts[] = {
    {.name = "Plain", .folder = "/emu", .mountable = true},
    {.name = "Blanks", .folder = "/home/ann/emu dir", .mountable = true},
    {.name = "ShellCharacters", .folder = "/e;m&u|x<y>z^'%PATH%", .mountable = true},
    {.name = "NonAscii",
     .folder = "/\xc3\x9c"
               "berfall",
     .mountable = true},
    {.name = "Longest", .folder = "/" + std::string(kDosMountLimit - 1, 'a'), .mountable = true},
    {.name = "TooLong", .folder = "/" + std::string(kDosMountLimit, 'a'), .mountable = false},
    {.name = "DoubleQuote", .folder = "/emu \"dir\"", .mountable = false},
    {.name = "LineFeed", .folder = "/emu\ndir", .mountable = false},
    {.name = "CarriageReturn", .folder = "/emu\rdir", .mountable = false},
    {.name = "Empty", .folder = "", .mountable = false},
};

class DosMount : public testing::TestWithParam<mountcase> {};

TEST_P(DosMount, RefusesWhatDosboxCannotMount) {
  EXPECT_EQ(dosmountable(GetParam().folder), GetParam().mountable);
}

// DOSBox leaves these out of a path it mounts; every one of them is found, wherever it stands.
TEST(DosMount, FindsEveryControlCharacter) {
  // '\0' means none was found. The UTF-8 bytes must not count: where char is signed they are
  // negative, and a bare "below 0x20" test would catch them.
  EXPECT_EQ(doscontrolchar("/home/ann/emu dir/\xc3\x9c~!"), '\0');
  // Starts at 1 because 0 is the answer for "none". The printable range is skipped, which leaves
  // 0x01 to 0x1F and 0x7F.
  for (int c = 1; c <= 0x7F; ++c) {
    if (c >= 0x20 && c < 0x7F) {
      continue;
    }
    const char control = static_cast<char>(c);
    // The character stands in the middle, first and last, so a search that misses either end
    // fails.
    for (const std::string& folder :
         {std::string("/x/a") + control + "b", std::string(1, control) + "/x",
          std::string("/x/ab") + control}) {
      EXPECT_EQ(doscontrolchar(folder), control) << "character " << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, DosMount, testing::ValuesIn(kMounts), fixture::rownames{});

// A row names what it is about; the request is Tovix in "/emu" on D:\RACER.BIN with no switches.
struct commandcase {
  const char* name;
  std::vector<std::string> arguments;  // all that DOSBox receives
  std::string program = "/emu/Tovix.exe";
  std::string emudir = "/emu";
  std::vector<std::string> switches = {};
  // Without dfolder and imagename, as in "Calibration", both D: commands and the image argument
  // disappear.
  dosdrives drives = {.conffile = "/run/dos/tovix.conf",
                      .cfolder = "/emu",
                      .dfolder = "/games",
                      .imagename = "RACER.BIN"};
};

// Each letter is released before it is mounted, since DOSBox refuses to mount over one in use. The
// program is named by its upper-cased file name, so "/emu/tovrax.exe" runs as TOVRAX.EXE. Percent
// signs in folders are doubled because batch lines expand them: "emu 100%" is passed as "emu
// 100%%".
const commandcase kCommands[] = {
    {.name = "Game",
     .arguments = {"-userconf", "-conf", "/run/dos/tovix.conf", "-c", "mount -u c >nul", "-c",
                   "mount -u d >nul", "-c", "mount c \"/emu\"", "-c", "mount d \"/games\"", "-c",
                   "c:", "-c", "TOVIX.EXE D:\\RACER.BIN", "-c", "exit"}},
    {.name = "SwitchesInOrder",
     .arguments = {"-userconf", "-conf", "/run/dos/tovix.conf", "-c", "mount -u c >nul", "-c",
                   "mount -u d >nul", "-c", "mount c \"/emu\"", "-c", "mount d \"/games\"", "-c",
                   "c:", "-c", "TOVIX.EXE D:\\RACER.BIN -z80 -europe -nosound -frame 2", "-c",
                   "exit"},
     .switches = {"-z80", "-europe", "-nosound", "-frame", "2"}},
    {.name = "Tovrax",
     .arguments = {"-userconf", "-conf", "/run/dos/tovix.conf", "-c", "mount -u c >nul", "-c",
                   "mount -u d >nul", "-c", "mount c \"/emu\"", "-c", "mount d \"/games\"", "-c",
                   "c:", "-c", "TOVRAX.EXE D:\\RACER.BIN", "-c", "exit"},
     .program = "/emu/tovrax.exe"},
    {.name = "Alias",
     .arguments = {"-userconf", "-conf", "/run/dos/tovix.conf", "-c", "mount -u c >nul", "-c",
                   "mount -u d >nul", "-c", "mount c \"/emu\"", "-c", "mount d \"/run/dos/d\"",
                   "-c", "c:", "-c", "TOVIX.EXE D:\\SONICRAC.BIN -z80", "-c", "exit"},
     .switches = {"-z80"},
     .drives = {.conffile = "/run/dos/tovix.conf",
                .cfolder = "/emu",
                .dfolder = "/run/dos/d",
                .imagename = "SONICRAC.BIN"}},
    {.name = "Calibration",
     .arguments = {"-userconf", "-conf", "/run/dos/tovix.conf", "-c", "mount -u c >nul", "-c",
                   "mount c \"/emu\"", "-c", "c:", "-c", "TOVIX.EXE -calib", "-c", "exit"},
     .switches = {"-calib"},
     .drives = {.conffile = "/run/dos/tovix.conf", .cfolder = "/emu"}},
    {.name = "BlanksAndPercentInFolders",
     .arguments = {"-userconf", "-conf", "/run/dos/tovix.conf", "-c", "mount -u c >nul", "-c",
                   "mount -u d >nul", "-c", "mount c \"/home/ann/emu 100%%\"", "-c",
                   "mount d \"/home/ann/%%PATH%% games\"", "-c", "c:", "-c",
                   "TOVIX.EXE D:\\RACER.BIN", "-c", "exit"},
     .program = "/home/ann/emu 100%/TOVIX.EXE",
     .emudir = "/home/ann/emu 100%",
     .drives = {.conffile = "/run/dos/tovix.conf",
                .cfolder = "/home/ann/emu 100%",
                .dfolder = "/home/ann/%PATH% games",
                .imagename = "RACER.BIN"}},
};

class DosCommand : public testing::TestWithParam<commandcase> {};

TEST_P(DosCommand, MountsSwitchesToCRunsAndExits) {
  const commandcase& row = GetParam();
  const emurequest request{row.program, row.emudir, "/games/whatever.bin", row.switches};
  const emucommand command = doscommand(request, "/usr/bin/dosbox", row.drives);

  EXPECT_EQ(command.program, "/usr/bin/dosbox");
  // Compares the whole list, so a missing, extra or reordered argument fails.
  EXPECT_EQ(command.arguments, row.arguments);
  // The working folder is no batch line, so its percent signs stay single.
  EXPECT_EQ(command.folder, row.emudir);
}

INSTANTIATE_TEST_SUITE_P(Requests, DosCommand, testing::ValuesIn(kCommands), fixture::rownames{});

}  // namespace
