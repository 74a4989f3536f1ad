#include "launch/wine/wine.h"
#include "launch/wine/winefind.h"
#include "launch/wine/winenames.h"
#include "launch/wine/wineprefix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/paths.h"
#include "launch/programkind.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/latin1locale.h"
#include "support/testname.h"

// Found by argument-dependent lookup, so beside the type's own namespace.
void PrintTo(const winedrive& drive, std::ostream* out) {
  *out << drive.letter << ": " << drive.folder;
}

namespace {

namespace fs = std::filesystem;

// A new prefix's drives, for a prefix in /home/ann/.wine.
const std::vector<winedrive> kDefaultDrives = {{'c', "/home/ann/.wine/drive_c"}, {'z', "/"}};

struct pathcase {
  const char* name;
  std::string path;
  std::string windows;
  // Leaving this out gives the default drives; writing {} gives a prefix without drives, which is
  // a case of its own.
  std::vector<winedrive> drives = kDefaultDrives;
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

// The longest drive folder that holds the path wins, and the rest is appended with backslashes:
// /home/ann/.wine/drive_c/Games/Sonic.md lies under both / and drive_c, so it becomes
// C:\Games\Sonic.md. A folder matches only up to a whole path component, which keeps drive_cx out
// of C:. Between equal folders the earlier entry wins. A path that no drive holds comes back
// unchanged, and bytes above 0x7F pass through in whatever encoding they have.
const pathcase kPaths[] = {
    {.name = "OutsideThePrefix",
     .path = "/home/ann/Mega Drive/Sonic.md",
     .windows = "Z:\\home\\ann\\Mega Drive\\Sonic.md"},
    {.name = "UnderDriveC",
     .path = "/home/ann/.wine/drive_c/Games/Sonic.md",
     .windows = "C:\\Games\\Sonic.md"},
    {.name = "DriveCItself", .path = "/home/ann/.wine/drive_c", .windows = "C:\\"},
    {.name = "RootItself", .path = "/", .windows = "Z:\\"},
    {.name = "SameLeadingTextIsNotTheFolder",
     .path = "/home/ann/.wine/drive_cx/a.md",
     .windows = "Z:\\home\\ann\\.wine\\drive_cx\\a.md"},
    {.name = "PrefixNotMadeYet",
     .path = "/games/a.bin",
     .windows = "Z:\\games\\a.bin",
     .drives = {{'z', "/"}}},
    {.name = "LongestFolderWinsWhateverTheOrder",
     .path = "/media/usb/games/a.bin",
     .windows = "E:\\games\\a.bin",
     .drives = {{'d', "/media"}, {'e', "/media/usb"}, {'z', "/"}}},
    {.name = "FirstLetterWinsForOneFolder",
     .path = "/media/usb/a.bin",
     .windows = "D:\\a.bin",
     .drives = {{'d', "/media/usb"}, {'e', "/media/usb"}}},
    {.name = "NoDriveHoldsIt",
     .path = "/games/a.bin",
     .windows = "/games/a.bin",
     .drives = {{'c', "/home/ann/.wine/drive_c"}}},
    {.name = "NoDrivesAtAll", .path = "/games/a.bin", .windows = "/games/a.bin", .drives = {}},
    {.name = "BytesKept",
     .path = "/games/Ni\xF1o \xC3\x9C.bin",
     .windows = "Z:\\games\\Ni\xF1o \xC3\x9C.bin"},
};

class WindowsPath : public testing::TestWithParam<pathcase> {};

TEST_P(WindowsPath, MapsTheLongestDriveFolder) {
  const pathcase& c = GetParam();
  // The drives are handed in, so none of the folders in the rows has to exist on the machine.
  EXPECT_EQ(windowspath(c.path, c.drives), c.windows);
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowsPath, testing::ValuesIn(kPaths), fixture::rownames{});

// The prefix as Wine leaves it, and as users and tools change it: links to the drive folders,
// device links, and links that Wine takes for no drive (upper case, to a file, leading nowhere).
TEST(WineDrives, ReadFromTheLinksAsRealFolders) {
  const fixture::tempfolder root;
  ASSERT_TRUE(root.makefolder("prefix/dosdevices"));
  ASSERT_TRUE(root.makefolder("prefix/drive_c"));
  ASSERT_TRUE(root.makefolder("real games"));
  // The expected folders are built on the resolved path, because the temporary folder may itself
  // be reached through a link.
  const std::string real = fromfspath(fs::canonical(tofspath(root.path())));
  // A relative target counts from the link's own folder. Drive g: below points at this link, so
  // two links have to be followed before "real games" comes out.
  fs::create_directory_symlink("real games", tofspath(root.file("games link")));
  const std::string devices = root.file("prefix/dosdevices");
  fs::create_directory_symlink("../drive_c", tofspath(joinpath(devices, "c:")));
  fs::create_directory_symlink("/", tofspath(joinpath(devices, "z:")));
  fs::create_directory_symlink(root.file("games link"), tofspath(joinpath(devices, "g:")));
  // Neither name is a letter with a single colon: com1 is a port, and the doubled colon of d::
  // marks a device and not a drive's folder.
  fs::create_symlink("/dev/null", tofspath(joinpath(devices, "com1")));
  fs::create_symlink("/dev/null", tofspath(joinpath(devices, "d::")));
  fs::create_directory_symlink(root.file("nowhere"), tofspath(joinpath(devices, "e:")));
  // Leads to a good folder, as does the last link below, so only the name can be the reason for
  // leaving it out.
  fs::create_directory_symlink(root.file("real games"), tofspath(joinpath(devices, "D:")));
  ASSERT_TRUE(root.write("a file", "x"));
  fs::create_symlink(root.file("a file"), tofspath(joinpath(devices, "h:")));
  fs::create_directory_symlink(root.file("real games"), tofspath(joinpath(devices, "\xE9:")));

  // In order of letter, although the links were made in another order and a folder's listing
  // promises none.
  const std::vector<winedrive> expected = {
      {'c', joinpath(real, "prefix/drive_c")}, {'g', joinpath(real, "real games")}, {'z', "/"}};
  EXPECT_EQ(readwinedrives(root.file("prefix")), expected);
}

// In a Latin-1 locale <cctype> counts 0xE9 as a letter; Wine's drives are ASCII letters only.
TEST(WineDrives, AsciiLettersOnlyInALatin1Locale) {
  const fixture::tempfolder root;
  ASSERT_TRUE(root.makefolder("prefix/dosdevices"));
  ASSERT_TRUE(root.makefolder("prefix/drive_c"));
  const std::string devices = root.file("prefix/dosdevices");
  // The odd names lead to the same good folder as c:, so each would turn up as a drive if its byte
  // were taken for a letter.
  for (const char* name : {"c:", "\xE9:", "\xC9:", "\xFF:"}) {
    fs::create_directory_symlink("../drive_c", tofspath(joinpath(devices, name)));
  }
  // Worked out before the locale changes, so that what runs under Latin-1 is the reading of the
  // drives and the check of the locale itself.
  const std::string real = fromfspath(fs::canonical(tofspath(root.file("prefix/drive_c"))));
  const fixture::latin1locale latin1;
  // Not every machine has such a locale; without one the test could prove nothing, so it is
  // skipped and gives the reason.
  if (!latin1.whynot().empty()) {
    GTEST_SKIP() << latin1.whynot();
  }
  // Makes sure the trap is really set. If isalpha did not count 0xE9 as a letter here, the test
  // would pass even for a reader that relies on <cctype>.
  ASSERT_NE(std::isalpha(0xE9), 0) << "the locale is not Latin-1";
  const std::vector<winedrive> drives = readwinedrives(root.file("prefix"));
  EXPECT_EQ(drives, (std::vector<winedrive>{{'c', real}}));
}

TEST(WineDrives, PrefixNotMadeYetHasZAtRoot) {
  const fixture::tempfolder root;
  // A missing prefix does not give an empty list. With no drives, windowspath would hand back the
  // Unix path as in the NoDrivesAtAll row; with Z: at the root it can map /games/a.bin to
  // Z:\games\a.bin.
  EXPECT_EQ(readwinedrives(root.file("no prefix")), (std::vector<winedrive>{{'z', "/"}}));
}

TEST(WineDrives, PrefixFromTheEnvironment) {
  {
    // The braces around this part end the first setting before the second one is made.
    const fixture::scopedenvironment environment{{"WINEPREFIX", "/srv/prefix"}};
    EXPECT_EQ(wineprefix(), "/srv/prefix");
  }
  // An empty WINEPREFIX counts as not set, so the prefix falls back to .wine in HOME.
  const fixture::scopedenvironment environment{{"WINEPREFIX", ""}, {"HOME", "/home/ann"}};
  EXPECT_EQ(wineprefix(), "/home/ann/.wine");
}

// A prefix's architecture, read from the head of its system.reg, and what a program of each
// machine meets there: only a 64-bit program in a win32 prefix is refused.
struct archcase {
  const char* name;
  std::optional<std::string> registry;  // system.reg's text; nothing for no file
  // Empty when the registry's head does not say, or when there is no registry.
  std::string arch;
  bool refused64 = false;
};

// The head ends at the first key, so an #arch line after [Software] does not count. With CR LF
// line ends the CR has to go as well, or the answer would be "win32" with a stray character and
// would match nothing. An unknown architecture refuses nothing: only a prefix that says win32
// turns a 64-bit program away.
const archcase kArches[] = {
    {.name = "Win32",
     .registry = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n"
                 "#arch=win32\n\n[Software] 1700000000\n",
     .arch = "win32",
     .refused64 = true},
    {.name = "Win64",
     .registry = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n"
                 "#arch=win64\n",
     .arch = "win64"},
    {.name = "CrLfLineEnds",
     .registry = "WINE REGISTRY Version 2\r\n#arch=win32\r\n",
     .arch = "win32",
     .refused64 = true},
    {.name = "NoArchLine", .registry = "WINE REGISTRY Version 2\n\n[Software] 1\n", .arch = ""},
    {.name = "ArchOnlyInsideAKey",
     .registry = "WINE REGISTRY Version 2\n[Software] 1\n#arch=win32\n",
     .arch = ""},
    {.name = "NoRegistryYet", .registry = std::nullopt, .arch = ""},
};

class WinePrefixArch : public testing::TestWithParam<archcase> {};

TEST_P(WinePrefixArch, ReadFromTheRegistrysHead) {
  const archcase& c = GetParam();
  const fixture::tempfolder prefix;
  // The NoRegistryYet row writes no file at all, which is not the same as an empty one.
  if (c.registry) {
    ASSERT_TRUE(prefix.write("system.reg", *c.registry));
  }
  EXPECT_EQ(wineprefixarch(prefix.path()), c.arch);
  // A 32-bit program is expected to pass in every row, win32 and win64 prefixes alike.
  EXPECT_EQ(wineprefixarchmessage(prefix.path(), kMachineI386, "/emu/Tovix.exe"), "");
  const std::string refusal = wineprefixarchmessage(prefix.path(), kMachineAmd64, "/emu/Tovix.exe");
  EXPECT_EQ(!refusal.empty(), c.refused64);
  if (c.refused64) {
    EXPECT_EQ(refusal, "'/emu/Tovix.exe' is a 64-bit Windows program, and Wine's prefix '" +
                           prefix.path() +
                           "' is a 32-bit one (its system.reg says #arch=win32), where 64-bit "
                           "programs cannot run. Use a 64-bit prefix: point WINEPREFIX at one, or "
                           "move '" +
                           prefix.path() + "' away and Wine makes a 64-bit one in its place.");
  }
}

INSTANTIATE_TEST_SUITE_P(Registries, WinePrefixArch, testing::ValuesIn(kArches),
                         fixture::rownames{});

struct commandcase {
  const char* name;
  emurequest request;
  std::vector<std::string> arguments;
};

// The program stays a Unix path, while the image is mapped through the drives, here Z: at the
// root. The image comes straight after the program and before the switches, and a name with blanks
// is one argument without quotes. An empty image, as for calibration, adds no argument at all; an
// empty string in its place would reach the emulator as a name.
const commandcase kCommands[] = {
    {.name = "Game",
     .request = {.program = "/emu/Tovix.exe",
                 .emudir = "/emu",
                 .image = "/games/Sonic Racer.bin",
                 .switches = {"-z80", "-frame", "2"}},
     .arguments = {"/emu/Tovix.exe", "Z:\\games\\Sonic Racer.bin", "-z80", "-frame", "2"}},
    {.name = "GameWithoutSwitches",
     .request =
         {.program = "/emu/Tovrax.exe", .emudir = "/emu", .image = "/games/a.bin", .switches = {}},
     .arguments = {"/emu/Tovrax.exe", "Z:\\games\\a.bin"}},
    {.name = "Calibration",
     .request =
         {.program = "/emu/Tovix.exe", .emudir = "/emu", .image = "", .switches = {"-calib"}},
     .arguments = {"/emu/Tovix.exe", "-calib"}},
};

class WineCommand : public testing::TestWithParam<commandcase> {};

TEST_P(WineCommand, WineRunsTheProgramInItsFolder) {
  const commandcase& c = GetParam();
  const emucommand command = winecommand(c.request, "/usr/bin/wine", {{'z', "/"}});
  EXPECT_EQ(command.program, "/usr/bin/wine");
  EXPECT_EQ(command.arguments, c.arguments);
  EXPECT_EQ(command.folder, c.request.emudir);
}

INSTANTIATE_TEST_SUITE_P(Requests, WineCommand, testing::ValuesIn(kCommands), fixture::rownames{});

// A folder of programs for PATH and WINE: "bin/wine" runs, "plain/wine" is not executable,
// "folder" is a folder.
class FindWine : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"bin", "plain", "folder", "empty"}) {
      ASSERT_TRUE(root_.makefolder(folder));
    }
    for (const char* program : {"bin/wine", "bin/mywine", "plain/wine"}) {
      ASSERT_TRUE(root_.write(program, "#!/bin/sh\n"));
    }
    // Permissions are set outright, so the result does not hang on the mode the files were written
    // with. plain/wine gets no execute bit for anyone, which bars even root from running it.
    fs::permissions(tofspath(root_.file("bin/wine")), fs::perms::owner_all);
    fs::permissions(tofspath(root_.file("bin/mywine")), fs::perms::owner_all);
    fs::permissions(tofspath(root_.file("plain/wine")),
                    fs::perms::owner_read | fs::perms::owner_write);
  }
  fixture::tempfolder root_;
};

TEST_F(FindWine, OnPathWhenWineIsNotSet) {
  // The folder with the wine that cannot run comes first, so the search has to pass over it and go
  // on to bin.
  const std::string path = root_.file("plain") + ":" + root_.file("bin");
  // A null pointer stands for a variable that is not set, and an empty value must behave the same.
  // The cast gives both entries one type, without which the list in braces could not be deduced.
  for (const char* wine : {static_cast<const char*>(nullptr), ""}) {
    const fixture::scopedenvironment environment{{"WINE", wine}, {"PATH", path.c_str()}};
    const winefound found = findwine("/emu/Tovix.exe");
    EXPECT_EQ(found.program, root_.file("bin/wine"));
    EXPECT_EQ(found.message, "");
  }
}

TEST_F(FindWine, NamedByWine) {
  // PATH leads to an empty folder, so the program can be found only through WINE. The c_str()
  // pointers belong to temporaries that end with this declaration, so they have to be used while
  // the object is built.
  const fixture::scopedenvironment environment{{"WINE", root_.file("bin/mywine").c_str()},
                                               {"PATH", root_.file("empty").c_str()}};
  EXPECT_EQ(findwine("/emu/Tovix.exe").program, root_.file("bin/mywine"));
}

TEST_F(FindWine, BareNameInWineIsLookedUpOnPath) {
  // A value without a slash is treated as a command name, not as a file in the current folder.
  const fixture::scopedenvironment environment{{"WINE", "mywine"},
                                               {"PATH", root_.file("bin").c_str()}};
  EXPECT_EQ(findwine("/emu/Tovix.exe").program, root_.file("bin/mywine"));
}

TEST_F(FindWine, NoWineOnPath) {
  // plain holds a wine without execute permission. On the search path that counts as not found,
  // while the same file named by WINE is reported below as "Permission denied".
  const fixture::scopedenvironment environment{{"WINE", nullptr},
                                               {"PATH", root_.file("plain").c_str()}};
  const winefound found = findwine("/emu/Tovix.exe");
  EXPECT_EQ(found.program, "");
  EXPECT_EQ(found.message,
            "'/emu/Tovix.exe' is a Windows program, and Wine, which starts Windows programs, was "
            "not found. On Debian, install it with: sudo apt install wine wine64");
}

TEST_F(FindWine, WineNamesWhatCannotRun) {
  const struct {
    std::string wine;
    const char* reason;
  } rows[] = {
      {root_.file("missing"), "No such file or directory"},
      {"nosuchwine", "No such file or directory"},
      {root_.file("plain/wine"), "Permission denied"},
      {root_.file("folder"), "Is a directory"},
  };
  for (const auto& row : rows) {
    // bin holds a wine that runs, and yet the result must stay empty: a wrong WINE is reported and
    // not quietly replaced by the one on PATH.
    const fixture::scopedenvironment environment{{"WINE", row.wine.c_str()},
                                                 {"PATH", root_.file("bin").c_str()}};
    const winefound found = findwine("/emu/Tovix.exe");
    EXPECT_EQ(found.program, "") << row.wine;
    EXPECT_EQ(found.message, "The WINE environment variable names '" + row.wine +
                                 "' as the Wine to start the Windows program '/emu/Tovix.exe' "
                                 "with, but it cannot be run: " +
                                 row.reason +
                                 ". Correct WINE, or unset it to use the wine command.");
  }
}

// Debian's layout: the wrapper bin/wine-stable (reached as bin/wine), the loaders in lib/wine.
struct bitscase {
  const char* name;
  std::vector<std::string> loaders;  // programs in lib/wine
  // Has three states: nothing means that the layout does not tell, which must not be taken for a
  // missing 32-bit side.
  std::optional<bool> has32bit;
  // The file that bin/wine links to; its name is what marks the layout as Debian's.
  const char* wrapper = "wine-stable";
};

// The loader called wine is the 32-bit one and wine64 the 64-bit one, so wine64 alone gives false.
// Without loaders there is no answer. AnotherWine has the same loaders as Wine64Only and differs
// only in the wrapper's name, which shows that the loaders are trusted only behind wine-stable.
const bitscase kBits[] = {
    {.name = "Wine32AndWine64", .loaders = {"wine", "wine64"}, .has32bit = true},
    {.name = "Wine32Only", .loaders = {"wine"}, .has32bit = true},
    {.name = "Wine64Only", .loaders = {"wine64"}, .has32bit = false},
    {.name = "NoLoaders", .loaders = {}, .has32bit = std::nullopt},
    {.name = "AnotherWine",
     .loaders = {"wine64"},
     .has32bit = std::nullopt,
     .wrapper = "wine-wrapper"},
};

class Wine32Side : public testing::TestWithParam<bitscase> {};

TEST_P(Wine32Side, KnownFromDebiansLoaders) {
  const bitscase& c = GetParam();
  const fixture::tempfolder root;
  ASSERT_TRUE(root.makefolder("usr/bin"));
  ASSERT_TRUE(root.write(std::string("usr/bin/") + c.wrapper, "#!/bin/sh\n"));
  fs::permissions(tofspath(root.file(std::string("usr/bin/") + c.wrapper)), fs::perms::owner_all);
  fs::create_symlink(c.wrapper, tofspath(root.file("usr/bin/wine")));
  ASSERT_TRUE(root.makefolder("usr/lib/wine"));
  for (const std::string& loader : c.loaders) {
    // The literal is split because a hex escape takes in as many hex digits as follow, and the E
    // of ELF is one.
    ASSERT_TRUE(root.write("usr/lib/wine/" + loader,
                           "\x7f"
                           "ELF"));
    fs::permissions(tofspath(root.file("usr/lib/wine/" + loader)), fs::perms::owner_all);
  }
  // The link is passed, not the wrapper, so the lookup has to follow it to learn the wrapper's
  // name.
  const std::string wine = root.file("usr/bin/wine");
  EXPECT_EQ(winehas32bit(wine), c.has32bit);

  const std::string message = wine32message(wine, kMachineI386, "/emu/Tovix.exe");
  // True only when the optional holds false. Writing !c.has32bit would ask whether it is empty,
  // and the rows with no answer would then expect the message.
  if (c.has32bit == false) {
    EXPECT_EQ(message,
              "'/emu/Tovix.exe' is a 32-bit Windows program, and the Wine installed runs only "
              "64-bit ones. On Debian, add Wine's 32-bit side (the wine32 package, for the i386 "
              "architecture) with: sudo dpkg --add-architecture i386 && sudo apt update && sudo "
              "apt install wine32:i386");
  } else {
    EXPECT_EQ(message, "");
  }
  // A 64-bit program gets no message in any layout, not even where only wine64 is there.
  EXPECT_EQ(wine32message(wine, kMachineAmd64, "/emu/Tovix.exe"), "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, Wine32Side, testing::ValuesIn(kBits), fixture::rownames{});

struct charsetcase {
  const char* name;
  const char* locale;
  const char* charset;
};

// ANSI_X3.4-1968 is the C library's name for plain ASCII. A locale that is not installed cannot be
// set, so it ends up with the same charset as C.
const charsetcase kCharsets[] = {
    {.name = "Utf8", .locale = "C.UTF-8", .charset = "UTF-8"},
    {.name = "C", .locale = "C", .charset = "ANSI_X3.4-1968"},
    {.name = "NotInstalled", .locale = "xx_YY.UTF-8", .charset = "ANSI_X3.4-1968"},
};

class WineCharset : public testing::TestWithParam<charsetcase> {};

TEST_P(WineCharset, FromTheEnvironment) {
  const charsetcase& c = GetParam();
  // LC_ALL outranks the other two, which are cleared so that nothing from the caller's shell can
  // play a part. When the rows run in one process, an answer remembered from the first one would
  // fail the later ones.
  const fixture::scopedenvironment environment{
      {"LC_ALL", c.locale}, {"LC_CTYPE", nullptr}, {"LANG", nullptr}};
  EXPECT_EQ(winecharset(), c.charset);
}

INSTANTIATE_TEST_SUITE_P(Locales, WineCharset, testing::ValuesIn(kCharsets), fixture::rownames{});

// The charset decides which of the middle two applies. Under UTF-8 a malformed name is notutf8;
// under ASCII a name with bytes above 0x7F is charset, even if it is good UTF-8; under ISO-8859-1
// the byte 0xF1 is a letter and no fault.
enum class namefault { none, notutf8, charset, windowsname };

struct namecase {
  const char* name;
  // The UTF-8 rows each break one rule: C0 AF is a slash spelled in two bytes, ED A0 80 is the
  // surrogate U+D800, and E3 82 lacks the last of its three bytes.
  std::string image;
  namefault fault = namefault::none;
  const char* charset = "UTF-8";
};

// Forbidden characters and a trailing dot count in every part of the path, with . and .. excepted.
// A trailing blank and a device name count only in the last part, so "/games /a.bin" and
// /aux/a.bin pass. Device names are matched without regard to case or extension: Com1.md is
// refused, while console.bin and lpt0.bin are not. A colon is allowed.
const namecase kNames[] = {
    {.name = "Plain", .image = "/games/Sonic Racer.bin"},
    {.name = "ShellCharacters", .image = "/games/it's; a & b ^ %PATH% -z80.bin"},
    {.name = "Colon", .image = "/games/a:b.bin"},
    {.name = "LeadingBlankAndDots", .image = "/games/ a..b.bin"},
    {.name = "NonAsciiUtf8",
     .image = "/games/\xC3\x9C"
              "berfall/\xE3\x82\xBD.md"},
    {.name = "Latin1Byte", .image = "/games/Ni\xF1o.bin", .fault = namefault::notutf8},
    {.name = "LoneContinuation", .image = "/games/a\x80.bin", .fault = namefault::notutf8},
    {.name = "Overlong", .image = "/games/\xC0\xAF.bin", .fault = namefault::notutf8},
    {.name = "Surrogate", .image = "/games/\xED\xA0\x80.bin", .fault = namefault::notutf8},
    {.name = "CutShort", .image = "/games/\xE3\x82", .fault = namefault::notutf8},
    {.name = "NotUtf8Folder", .image = "/jeux\xFF/a.bin", .fault = namefault::notutf8},
    {.name = "AsciiInAsciiLocale", .image = "/games/a.bin", .charset = "ANSI_X3.4-1968"},
    {.name = "Utf8InAsciiLocale",
     .image = "/games/\xC3\x9C.md",
     .fault = namefault::charset,
     .charset = "ANSI_X3.4-1968"},
    {.name = "Latin1InLatin1Locale", .image = "/games/Ni\xF1o.bin", .charset = "ISO-8859-1"},
    {.name = "LowerCaseUtf8Charset", .image = "/games/\xC3\x9C.md", .charset = "utf8"},
    {.name = "DoubleQuote", .image = "/games/say \"hi\".bin", .fault = namefault::windowsname},
    {.name = "Star", .image = "/games/a*.bin", .fault = namefault::windowsname},
    {.name = "Question", .image = "/games/a?.bin", .fault = namefault::windowsname},
    {.name = "Angles", .image = "/games/<a>.bin", .fault = namefault::windowsname},
    {.name = "Bar", .image = "/games/a|b.bin", .fault = namefault::windowsname},
    {.name = "Backslash", .image = "/games/a\\b.bin", .fault = namefault::windowsname},
    {.name = "Tab", .image = "/games/a\tb.bin", .fault = namefault::windowsname},
    {.name = "QuoteInFolder", .image = "/g\"x/a.bin", .fault = namefault::windowsname},
    {.name = "TrailingDot", .image = "/games/a.", .fault = namefault::windowsname},
    {.name = "FolderTrailingDot", .image = "/games./a.bin", .fault = namefault::windowsname},
    {.name = "TrailingBlank", .image = "/games/a.bin ", .fault = namefault::windowsname},
    {.name = "FolderTrailingBlank", .image = "/games /a.bin"},
    {.name = "DotFolders", .image = "/games/../games/./a.bin"},
    {.name = "DeviceName", .image = "/games/CON", .fault = namefault::windowsname},
    {.name = "DeviceWithExtension", .image = "/games/nul.bin", .fault = namefault::windowsname},
    {.name = "NumberedDevice", .image = "/games/Com1.md", .fault = namefault::windowsname},
    {.name = "DeviceAsFolder", .image = "/aux/a.bin"},
    {.name = "NotADevice", .image = "/games/console.bin"},
    {.name = "DeviceNumberZero", .image = "/games/lpt0.bin"},
};

class WineNames : public testing::TestWithParam<namecase> {};

TEST_P(WineNames, CarriedWholeOrSaidSo) {
  const namecase& c = GetParam();
  const std::string start = "Cannot start '/emu/Tovix.exe' on '" + c.image + "': ";
  std::string expected;
  switch (c.fault) {
    case namefault::none:
      // Leaves the expected text empty, which is how winenamemessage says that the name can be
      // used.
      break;
    case namefault::notutf8:
      expected = start +
                 "the name is not valid UTF-8 text, so the Windows program would be handed "
                 "another name. Rename the file or its folder.";
      break;
    case namefault::charset:
      expected = start + "the name has letters that this system's character set (" + c.charset +
                 ") cannot hand to a Windows program. Start the launcher in a UTF-8 locale (for "
                 "example with LANG=C.UTF-8).";
      break;
    case namefault::windowsname:
      expected = start +
                 "Windows programs cannot open a file by this name. Windows names cannot hold "
                 "control characters or any of \\ * ? \" < > |, cannot end in a dot, and a file "
                 "name cannot end in a blank or be a device name such as CON or NUL. Rename the "
                 "file or its folder.";
      break;
  }
  // The charset comes through a function, so a row can name one without the machine having such a
  // locale. The whole path is judged, folders included.
  EXPECT_EQ(winenamemessage(c.image, "/emu/Tovix.exe", [&c] { return std::string(c.charset); }),
            expected);
}

INSTANTIATE_TEST_SUITE_P(Names, WineNames, testing::ValuesIn(kNames), fixture::rownames{});

// The emulator folder runs as Wine's working folder: the same names as for images, its own name
// ending in a blank too. The folder's real path counts.
struct foldercase {
  const char* name;
  std::string folder;
  bool refused = false;
};

// A trailing dot is refused in the folder's own name and above it, a trailing blank only in its
// own name: "emu /inner" passes and "emu " does not. Bytes that are not UTF-8 pass here, unlike in
// an image's name.
const foldercase kFolders[] = {
    {.name = "Blanks", .folder = "my emu"},
    {.name = "NonAscii", .folder = "\xC3\xA9mulateur"},
    {.name = "NotUtf8", .folder = "emu\xE9"},
    {.name = "TrailingBlankAbove", .folder = "emu /inner"},
    {.name = "Quotes", .folder = "emu \"q\"", .refused = true},
    {.name = "TrailingDot", .folder = "emu.", .refused = true},
    {.name = "TrailingBlank", .folder = "emu ", .refused = true},
    {.name = "TrailingDotAbove", .folder = "emu./inner", .refused = true},
};

class WineFolder : public testing::TestWithParam<foldercase> {};

TEST_P(WineFolder, RefusedWhereWindowsNamesCannotHoldIt) {
  const foldercase& c = GetParam();
  // The real path is judged from the root down, so the temporary folder's own path must hold no
  // name that Windows refuses, or the good rows would fail.
  const fixture::tempfolder root;
  ASSERT_TRUE(root.makefolder(c.folder));
  const std::string program = root.file(c.folder + "/Tovix.exe");
  // The message quotes the program as it was given but the folder by its resolved path, so the two
  // can differ when links are involved.
  const std::string real = fromfspath(fs::canonical(tofspath(root.file(c.folder))));
  EXPECT_EQ(winefoldermessage(root.file(c.folder), program),
            c.refused ? "Cannot start '" + program +
                            "' through Wine: Windows programs cannot run in a folder by the name "
                            "of '" +
                            real +
                            "'. Windows names cannot hold control characters or any of \\ * ? \" "
                            "< > |, and the folder's own name cannot end in a dot or a blank. "
                            "Rename the emulator's folder."
                      : "");
}

TEST(WineFolder, LinkToARefusedNameIsRefused) {
  const fixture::tempfolder root;
  ASSERT_TRUE(root.makefolder("emu."));
  // The link's own name, emu, would be fine; only its target ends in a dot.
  fs::create_directory_symlink("emu.", tofspath(root.file("emu")));
  EXPECT_NE(winefoldermessage(root.file("emu"), "Tovix.exe"), "");
  // A folder that does not exist has no real path to judge, and gives no message here.
  EXPECT_EQ(winefoldermessage(root.file("missing"), "Tovix.exe"), "");
}

INSTANTIATE_TEST_SUITE_P(Folders, WineFolder, testing::ValuesIn(kFolders), fixture::rownames{});

}  // namespace
