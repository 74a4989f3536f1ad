/*
 * Checks how launch settings are read from and written to an INI file, and which folder that file
 * and the first games folder are taken from. Each test gets its own scratch folder from a shared
 * fixture; table rows are built before that folder exists, so they name paths by placeholders that
 * the fixture expands when the test runs. A save answers nullopt on success or a message, and most
 * tests then read the file back, as a record or byte for byte. Cases that depend on file
 * permissions do their work through passesunprivileged, as root ignores permissions. The later
 * fixtures also redirect XDG_CONFIG_HOME and HOME and put them back afterwards.
 */
#include "settings/settingsfile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/paths.h"
#include "passesunprivileged.h"
#include "settings/profilestore.h"
#include "support/files.h"
#include "support/settingsrecord.h"
#include "support/testname.h"

namespace {

namespace fs = std::filesystem;

// Placeholders in the tables, replaced by paths in the test's scratch folder.
constexpr std::string_view kProgram = "$PROGRAM";  // the program's folder
constexpr std::string_view kGames = "$GAMES";      // an existing folder
constexpr std::string_view kGone = "$GONE";        // a folder that does not exist
constexpr std::string_view kFile = "$FILE";        // an ordinary file

std::string replaceall(std::string text, std::string_view from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that itself holds `from` is not
  // replaced again and the loop ends. `from` must not be empty, as an empty text is found at every
  // position.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The program's folder is the scratch folder itself, so it exists and can be written. The settings
// file is only named here: a test that wants one to start from must write it.
class SettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(tofspath(games_));
    fixture::writefile(afile_, "not a folder");
  }

  // The placeholders are replaced one after another, and none is the beginning of another, so
  // their order does not matter. Text without a placeholder comes back unchanged, and "gone" is a
  // path that the fixture never creates.
  std::string expand(const std::string& text) const {
    std::string expanded = replaceall(text, kProgram, program_);
    expanded = replaceall(expanded, kGames, games_);
    expanded = replaceall(expanded, kGone, folder_.file("gone"));
    return replaceall(expanded, kFile, afile_);
  }

  // Only the two folder texts can hold placeholders; the numbers pass through as they are.
  launchsettings expand(launchsettings record) const {
    record.emudir = expand(record.emudir);
    record.gamesdir = expand(record.gamesdir);
    return record;
  }

  // Must stay the first member: the paths below are initialised from it, and members are
  // initialised in the order of their declaration.
  fixture::tempfolder folder_;
  std::string program_ = folder_.path();
  std::string file_ = folder_.file("deridev.ini");
  std::string games_ = folder_.file("games");
  std::string afile_ = folder_.file("afile");
};

// The second argument of readsettings is the games folder used when the file gives no usable one,
// so it is the one field that differs from a default record. The two single lookups check the same
// missing file one level below, where the default passed in comes back.
TEST_F(SettingsFile, MissingFileReadsAsDefaults) {
  const launchsettings expected{.gamesdir = program_};
  EXPECT_EQ(readsettings(file_, program_), expected);
  EXPECT_EQ(getprofilestring(kSettingsSection, "tovixdir", "", file_).text, "");
  EXPECT_EQ(getprofileint(kSettingsSection, "rate", 0, file_), 0);
}

// Both `text` and `expected` may hold placeholders; they are expanded with the same paths, so a
// row can store a folder and expect it back.
struct readcase {
  std::string name;
  std::string text;
  launchsettings expected;
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ReadSettings : public SettingsFile, public testing::WithParamInterface<readcase> {};

TEST_P(ReadSettings, ReadsTheRecord) {
  fixture::writefile(file_, expand(GetParam().text));
  EXPECT_EQ(readsettings(file_, program_), expand(GetParam().expected));
}

// 602 characters in all. Each part is longer than the 255 bytes that Linux file systems usually
// allow for a name, so the folder cannot be expected to exist: the emulator folder has to be read
// as plain text, unlike the games folder, which must be a real folder.
const std::string kLongFolder = "/" + std::string(300, 'd') + "/" + std::string(300, 'e');

// A games folder that is missing, empty or an ordinary file gives way to the program's folder.
// Numbers keep their low 16 bits, read as signed: 70000 - 65536 = 4464, 65535 becomes -1, -32769
// becomes 32767 and 32768 becomes -32768. Values that fit 16 bits but mean nothing to the program,
// such as mute=7, are not corrected on reading. Section and key names match in any case, with
// blanks around them ignored.
INSTANTIATE_TEST_SUITE_P(
    Settings, ReadSettings,
    testing::Values(
        readcase{"EveryKey",
                 "[DERIDEV]\ntovixdir=/emu\nwarntovix=-1\ntovgames=$GAMES\nefrate=1\nmute=2\n"
                 "type=1\nz80=1\nfz80=2\nnojoy=1\nmodex=1\nrate=25\n",
                 {.emudir = "/emu",
                  .warnmissing = -1,
                  .gamesdir = "$GAMES",
                  .efrate = 1,
                  .rate = 25,
                  .mute = 2,
                  .regiontype = 1,
                  .z80 = 1,
                  .fz80 = 2,
                  .modex = 1,
                  .nojoy = 1}},
        readcase{"EmptyWarningIsZero", "[DERIDEV]\nwarntovix=\n", {.gamesdir = "$PROGRAM"}},
        readcase{"GamesFolderGone", "[DERIDEV]\ntovgames=$GONE\n", {.gamesdir = "$PROGRAM"}},
        readcase{"GamesFolderIsAFile", "[DERIDEV]\ntovgames=$FILE\n", {.gamesdir = "$PROGRAM"}},
        readcase{"GamesFolderEmpty", "[DERIDEV]\ntovgames=\n", {.gamesdir = "$PROGRAM"}},
        readcase{"KeysInAnyCaseWithBlanks",
                 "[ Deridev ]\n  TOVIXDIR = /emu \n\tTovGames\t=\t$GAMES\nRate = 3\n",
                 {.emudir = "/emu", .gamesdir = "$GAMES", .rate = 3}},
        readcase{"NarrowedTo16Bits",
                 "[DERIDEV]\nrate=70000\ntype=65535\nefrate=-32769\nwarntovix=32768\n",
                 {.warnmissing = -32768,
                  .gamesdir = "$PROGRAM",
                  .efrate = 32767,
                  .rate = 4464,
                  .regiontype = -1}},
        readcase{"OutOfRangeKeptForTheWindow",
                 "[DERIDEV]\nmute=7\nrate=99\ntype=5\n",
                 {.gamesdir = "$PROGRAM", .rate = 99, .mute = 7, .regiontype = 5}},
        readcase{"LongFolderReadWhole",
                 "[DERIDEV]\ntovixdir=" + kLongFolder + "\n",
                 {.emudir = kLongFolder, .gamesdir = "$PROGRAM"}},
        readcase{"Utf8Folder",
                 "[DERIDEV]\ntovixdir=/home/j\xC3\xB6rg/\xE3\x82\xB2\xE3\x83\xBC\n",
                 {.emudir = "/home/j\xC3\xB6rg/\xE3\x82\xB2\xE3\x83\xBC", .gamesdir = "$PROGRAM"}},
        readcase{"ByteOrderMarkCrLfNoFinalLineEnd",
                 "\xEF\xBB\xBF[DERIDEV]\r\ntovixdir=/emu\r\nrate=5",
                 {.emudir = "/emu", .gamesdir = "$PROGRAM", .rate = 5}},
        readcase{"BinaryJunk",
                 std::string("\x00\xFF[DERIDEV\x00]=\x01\x02\n=\xFE\r", 14),
                 {.gamesdir = "$PROGRAM"}}),
    fixture::rownames{});

// A new file gets all eleven keys, also those the record leaves at their defaults: mute, fz80 and
// modex appear as 0. The order is the file's own and not that of the record's fields, with rate
// last.
TEST_F(SettingsFile, NewFileListsTheKeysInOrder) {
  const launchsettings record{.emudir = "/emu",
                              .warnmissing = -1,
                              .gamesdir = games_,
                              .efrate = 1,
                              .rate = 25,
                              .regiontype = 2,
                              .z80 = 1,
                              .nojoy = 2};
  ASSERT_EQ(writesettings(record, file_), std::nullopt);
  EXPECT_EQ(fixture::readfile(file_),
            "[DERIDEV]\ntovixdir=/emu\nwarntovix=-1\ntovgames=" + games_ +
                "\nefrate=1\nmute=0\ntype=2\nz80=1\nfz80=0\nnojoy=2\nmodex=0\nrate=25\n");
}

// Only the value's own characters change: the key's spelling, the blanks around the equals sign
// and those at the line's end stay. The old value goes as a whole, so "12 frames" becomes "30".
// Three keys are found in the section; the other eight are added behind its last line that is not
// blank, with the file's CRLF line ends. The tovixdir of [Other] is left alone, and the last line
// still has no line end.
TEST_F(SettingsFile, WriteKeepsEverythingElse) {
  const std::string before =
      "; Tovix Loader\r\n"
      "\r\n"
      "[Other]\r\n"
      "tovixdir = elsewhere\r\n"
      "   odd   =   spacing   \r\n"
      "\r\n"
      "[ deridev ]\r\n"
      "; folders\r\n"
      "  TovixDir  =  /old emu  \r\n"
      "RATE=12 frames\r\n"
      "\tmute\t=\t1\r\n"
      "no equals sign here\r\n"
      "\r\n"
      "\r\n"
      "[last]\r\n"
      "x=1";
  fixture::writefile(file_, before);
  const launchsettings record{
      .emudir = "/emu", .gamesdir = "/games", .rate = 30, .mute = 1, .regiontype = 2};
  ASSERT_EQ(writesettings(record, file_), std::nullopt);
  EXPECT_EQ(fixture::readfile(file_),
            "; Tovix Loader\r\n"
            "\r\n"
            "[Other]\r\n"
            "tovixdir = elsewhere\r\n"
            "   odd   =   spacing   \r\n"
            "\r\n"
            "[ deridev ]\r\n"
            "; folders\r\n"
            "  TovixDir  =  /emu  \r\n"
            "RATE=30\r\n"
            "\tmute\t=\t1\r\n"
            "no equals sign here\r\n"
            "warntovix=0\r\n"
            "tovgames=/games\r\n"
            "efrate=0\r\n"
            "type=2\r\n"
            "z80=0\r\n"
            "fz80=0\r\n"
            "nojoy=0\r\n"
            "modex=0\r\n"
            "\r\n"
            "\r\n"
            "[last]\r\n"
            "x=1");
}

// writesettings must leave the bytes that eleven single writes leave, whatever the file held.
struct startcase {
  std::string name;
  // No file and an empty file are different starts, so the empty text cannot stand for both.
  std::optional<std::string> text;  // none: no file
};

class SameAsSingleWrites : public SettingsFile, public testing::WithParamInterface<startcase> {};

// The expected bytes are not spelled out: the same starting text goes into two files, one saved at
// once and one key by key, and the two must end up equal. The blanks around /emu and the UTF-8
// name make values that a careless writer would change.
TEST_P(SameAsSingleWrites, ForEveryStartingFile) {
  const launchsettings record{.emudir = " /emu ",
                              .warnmissing = -1,
                              .gamesdir = "/g\xC3\xA4mes",
                              .efrate = 1,
                              .rate = 50,
                              .mute = 2,
                              .regiontype = 1,
                              .fz80 = 1,
                              .modex = 2};
  const std::string singles = folder_.file("singles.ini");
  // Without a text both files stay absent, and the first write has to create each of them.
  if (GetParam().text) {
    fixture::writefile(file_, *GetParam().text);
    fixture::writefile(singles, *GetParam().text);
  }
  ASSERT_EQ(writesettings(record, file_), std::nullopt);
  // The order has to be the one in which writesettings stores the keys. A key not yet in the file
  // is added when it is written, so another order here would leave the same values in different
  // bytes. Fields the record does not set, z80 and nojoy, are written as "0".
  const std::pair<const char*, std::string> writes[] = {{"tovixdir", record.emudir},
                                                        {"warntovix", "-1"},
                                                        {"tovgames", record.gamesdir},
                                                        {"efrate", "1"},
                                                        {"mute", "2"},
                                                        {"type", "1"},
                                                        {"z80", "0"},
                                                        {"fz80", "1"},
                                                        {"nojoy", "0"},
                                                        {"modex", "2"},
                                                        {"rate", "50"}};
  for (const auto& [key, value] : writes) {
    ASSERT_EQ(writeprofilestring(kSettingsSection, key, value, singles), std::nullopt);
  }
  EXPECT_EQ(fixture::readfile(file_), fixture::readfile(singles));
}

// The starts differ in what decides where a new line goes and how it ends: a lone byte order mark,
// a last line without an end, bare carriage returns, the same section twice, and a key that is
// quoted, empty or given twice.
INSTANTIATE_TEST_SUITE_P(
    Settings, SameAsSingleWrites,
    testing::Values(startcase{"NoFile", std::nullopt}, startcase{"Empty", ""},
                    startcase{"ByteOrderMarkAlone", "\xEF\xBB\xBF"},
                    startcase{"OtherSectionNoFinalLineEnd", "[other]\nx=1"},
                    startcase{"CarriageReturns", "[DERIDEV]\rrate=3\r\r[x]\r"},
                    startcase{"DuplicateSections",
                              "[deridev]\r\nTYPE=1\r\n; c\r\n\r\n[deridev]\r\nz80=1"},
                    startcase{"QuotedEmptyAndDuplicateValues",
                              "[DERIDEV]\ntovgames=\"/a\"\nmodex=\nrate=1\nrate=2\n"}),
    fixture::rownames{});

struct roundtripcase {
  std::string name;
  std::string emudir;
  std::string gamesfolder;  // made inside the scratch folder
  launchsettings numbers;   // the record's numbers; its texts are set from the two above
};

class RoundTrip : public SettingsFile, public testing::WithParamInterface<roundtripcase> {};

// Every row runs from two starts, an empty file and one with CRLF line ends, old values and a
// section behind, so that values are both added and replaced.
TEST_P(RoundTrip, ReadsBackWhatWasWritten) {
  const roundtripcase& c = GetParam();
  launchsettings record = c.numbers;
  record.emudir = c.emudir;
  record.gamesdir = folder_.file(c.gamesfolder);
  // The folder has to exist before the read: readsettings would otherwise answer with the
  // program's folder and the records would differ.
  fs::create_directory(tofspath(record.gamesdir));
  for (const std::string before : {"", "[DERIDEV]\r\ntovixdir=x\r\nrate=1\r\n[other]\r\n"}) {
    fixture::writefile(file_, before);
    ASSERT_EQ(writesettings(record, file_), std::nullopt);
    EXPECT_EQ(readsettings(file_, program_), record);
  }
}

// These values are ones the file format could swallow: blanks at the edges, quotes that belong to
// the name, and the characters that mark sections, keys and comments. "Extremes" uses both ends of
// the signed 16-bit range, -32768 and 32767, which must come back without narrowing. The long
// games folder has only 200 letters because, unlike the emulator folder, it is really created.
INSTANTIATE_TEST_SUITE_P(
    Settings, RoundTrip,
    testing::Values(
        roundtripcase{.name = "Plain",
                      .emudir = "/opt/tovix",
                      .gamesfolder = "games",
                      .numbers = {.warnmissing = -1,
                                  .efrate = 1,
                                  .rate = 25,
                                  .regiontype = 2,
                                  .z80 = 1,
                                  .modex = 1}},
        roundtripcase{.name = "Utf8",
                      .emudir = "/home/j\xC3\xB6rg/\xE3\x82\xA8\xE3\x83\x9F\xE3\x83\xA5",
                      .gamesfolder = "Spiele f\xC3\xBCr J\xC3\xB6rg",
                      .numbers = {.warnmissing = 0, .rate = 50}},
        roundtripcase{
            .name = "EdgeBlanksAndQuotes", .emudir = "  /emu dir ", .gamesfolder = "\"games\""},
        roundtripcase{.name = "MarkupInNames", .emudir = "/a=b;[c]", .gamesfolder = "[games]=;x"},
        roundtripcase{
            .name = "LongFolder", .emudir = kLongFolder, .gamesfolder = std::string(200, 'g')},
        roundtripcase{.name = "Extremes",
                      .gamesfolder = "g",
                      .numbers = {.warnmissing = -32768,
                                  .efrate = 32767,
                                  .rate = -32768,
                                  .mute = 32767,
                                  .regiontype = -1,
                                  .z80 = 2,
                                  .fz80 = 2,
                                  .modex = 2,
                                  .nojoy = 2}}),
    fixture::rownames{});

// A save that renamed a new file over the given path would turn the link into an ordinary file and
// leave the target old. So both are checked: the path is still a link, and the target, read
// directly, holds the record.
TEST_F(SettingsFile, WriteFollowsASymbolicLink) {
  const std::string target = folder_.file("kept.ini");
  fixture::writefile(target, "[DERIDEV]\ntovixdir=/old\n");
  fs::create_symlink(tofspath(target), tofspath(file_));
  const launchsettings record{.emudir = "/emu", .gamesdir = games_};
  ASSERT_EQ(writesettings(record, file_), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(tofspath(file_)));
  EXPECT_EQ(readsettings(target, program_), record);
}

// Two levels are missing, "config" and "tovix-loader" in it, and the save has to make both. The
// record written names no games folder, so reading it back gives the program's folder.
TEST_F(SettingsFile, WriteCreatesTheFolder) {
  const std::string file =
      joinpath(joinpath(folder_.file("config"), "tovix-loader"), "deridev.ini");
  ASSERT_EQ(writesettings({}, file), std::nullopt);
  EXPECT_EQ(readsettings(file, program_), launchsettings{.gamesdir = program_});
}

// A folder that cannot be made: the message names the file, the folder and the system's reason.
struct folderfailurecase {
  const char* description;
  std::string folder;  // of the settings file, with the placeholders
  // The system's own text for the error, compared word for word.
  const char* reason;
};

const folderfailurecase kFolderFailures[] = {
    {.description = "its folder is a file", .folder = "$FILE", .reason = "Not a directory"},
    {.description = "a folder above it is a file",
     .folder = "$FILE/config",
     .reason = "Not a directory"},
};

class FolderFailure : public SettingsFile, public testing::WithParamInterface<folderfailurecase> {};

// For the row "$FILE/config" the message names afile/config as the folder that cannot be created,
// not the ordinary file above it that stands in the way.
TEST_P(FolderFailure, NamesTheFileTheFolderAndWhy) {
  const std::string folder = expand(GetParam().folder);
  const std::string file = joinpath(folder, "deridev.ini");
  EXPECT_EQ(writesettings({}, file), "cannot write '" + file + "': cannot create the folder '" +
                                         folder + "': " + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Table, FolderFailure, testing::ValuesIn(kFolderFailures),
                         fixture::rownames{});

// Files of the user's own whose names look like a save's temporaries: a save leaves them be.
struct ownfilecase {
  const char* description;
  const char* name;
  mode_t mode = 0644;
};

const ownfilecase kOwnFiles[] = {
    {.description = "six letters, as temporaries once had", .name = "deridev.ini.saving-mine01"},
    {.description = "six letters, read-only", .name = "deridev.ini.saving-mine01", .mode = 0444},
    {.description = "twelve letters", .name = "deridev.ini.saving-AbCdEf012345"},
    {.description = "nothing after the dash", .name = "deridev.ini.saving-"},
};

class OwnFile : public SettingsFile, public testing::WithParamInterface<ownfilecase> {};

// Two saves, as they take different paths: the first creates the settings file, the second
// replaces one that is there. The last check shows that the saves really took place, as a save
// that did nothing would also leave the user's file alone.
TEST_P(OwnFile, SaveLeavesIt) {
  const std::string mine = folder_.file(GetParam().name);
  ASSERT_TRUE(fixture::writefile(mine, "the user's own"));
  // The mode comes after the text, since a read-only file could not be opened for writing by an
  // ordinary user.
  ASSERT_EQ(chmod(mine.c_str(), GetParam().mode), 0);
  ASSERT_EQ(writesettings({.rate = 1}, file_), std::nullopt);
  ASSERT_EQ(writesettings({.rate = 2}, file_), std::nullopt);
  EXPECT_EQ(fixture::readfile(mine), "the user's own");
  EXPECT_EQ(readsettings(file_, program_).rate, 2);
}

INSTANTIATE_TEST_SUITE_P(Table, OwnFile, testing::ValuesIn(kOwnFiles), fixture::rownames{});

// The line break would end the value early, and the rest, "[x]", would read as a section of its
// own. Such a value is refused, yet the save goes on with the other keys: the error is reported,
// tovixdir reads back as empty, and the games folder and rate are stored.
TEST_F(SettingsFile, ValueThatCannotBeStoredIsReportedAndTheRestWritten) {
  const launchsettings record{.emudir = "/emu\n[x]", .gamesdir = games_, .rate = 9};
  const std::optional<std::string> error = writesettings(record, file_);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("cannot write '" + file_ + "': ")) << *error;
  EXPECT_EQ(readsettings(file_, program_), (launchsettings{.gamesdir = games_, .rate = 9}));
}

// Three saves must fail: to a writable file in a folder that is not, to a new file in that folder,
// and to a read-only file in a writable folder. In the last case a rename could replace the file,
// so the refusal shows that the file's own mode is respected.
TEST_F(SettingsFile, ReadOnlyFolder) {
  const std::string locked = folder_.file("locked");
  const std::string lockedfile = joinpath(locked, "deridev.ini");
  const std::string other = folder_.file("open");
  const std::string readonlyfile = joinpath(other, "deridev.ini");
  const std::string before = "[DERIDEV]\ntovixdir=/old\n";
  // Folders and files are made first and locked afterwards; an ordinary user could not create
  // anything in the folder once its write permission is gone.
  fs::create_directory(tofspath(locked));
  fs::create_directory(tofspath(other));
  fixture::writefile(lockedfile, before);
  fixture::writefile(readonlyfile, before);
  fs::permissions(tofspath(lockedfile), fs::perms::all);  // the file is writable, its folder not
  // The owner's bits count when the tests run as an ordinary user, the others' bits when root runs
  // them and the check becomes another user. The execute bits stay, as without them the files
  // inside could not be reached at all.
  fs::permissions(tofspath(locked), fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(tofspath(other), fs::perms::all);
  fs::permissions(tofspath(readonlyfile), fs::perms::owner_read | fs::perms::others_read);

  bool skipped = false;
  // The check runs in a child process, where a failed EXPECT would not reach this test. It
  // therefore returns one answer and prints the details to stderr.
  const bool passed = passesunprivileged(
      [&] {
        const launchsettings record{.emudir = "/emu"};
        const std::string newfile = joinpath(locked, "new.ini");
        bool good = true;
        for (const std::string& file : {lockedfile, newfile, readonlyfile}) {
          const std::optional<std::string> error = writesettings(record, file);
          const bool reported = error && error->starts_with("cannot write '" + file + "': ");
          if (!reported) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), error ? error->c_str() : "no error");
          }
          // Joined without leaving the loop, so that each file that goes wrong is printed and not
          // only the first.
          good = good && reported;
        }
        // The folder alone decides where the settings lie: the open folder is chosen although the
        // settings file in it is read-only.
        return good && settingsfilepath(locked) != joinpath(locked, "deridev.ini") &&
               settingsfilepath(other) == joinpath(other, "deridev.ini");
      },
      skipped);
  // Asked before `passed`, which is also false when the child never ran the check.
  if (skipped) {
    GTEST_SKIP() << "cannot run as an unprivileged user";
  }
  EXPECT_TRUE(passed);
  // A refused save must leave no trace either: both old texts are whole and the new file was not
  // begun.
  EXPECT_EQ(fixture::readfile(lockedfile), before);
  EXPECT_EQ(fixture::readfile(readonlyfile), before);
  EXPECT_FALSE(fs::exists(tofspath(joinpath(locked, "new.ini"))));
}

// Points the user's configuration folder into the scratch folder, so that the outcome does not
// depend on the account running the tests and nothing lands in its real configuration.
class SettingsFilePath : public SettingsFile {
 protected:
  void SetUp() override {
    SettingsFile::SetUp();
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
      // Copied as text, because the pointer from getenv may no longer be valid after the setenv
      // below.
      saved_ = old;
    }
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      // A variable that was not set is removed again; setting it to an empty text would not be the
      // same state for later tests in this process.
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  // Only a name: the folder is not created here, so a test can tell whether asking for the path
  // makes it.
  std::string config_ = folder_.file("config");
  std::optional<std::string> saved_;
};

TEST_F(SettingsFilePath, ProgramFolderWhenWritable) {
  EXPECT_EQ(settingsfilepath(program_), joinpath(program_, "deridev.ini"));
}

TEST_F(SettingsFilePath, UserConfigurationOtherwise) {
  const std::string expected = joinpath(joinpath(config_, "tovix-loader"), "deridev.ini");
  EXPECT_EQ(settingsfilepath(afile_), expected);                // not a folder
  EXPECT_EQ(settingsfilepath(folder_.file("gone")), expected);  // no folder at all
  EXPECT_FALSE(fs::exists(tofspath(config_)));                  // made by the first write only
}

// The games folder of a first start: the program's own folder when the settings can lie beside
// it, else the user's home; a games folder already stored is read as before either way.
class FirstGamesFolder : public SettingsFilePath {
 protected:
  void SetUp() override {
    SettingsFilePath::SetUp();
    if (const char* old = std::getenv("HOME")) {
      savedhome_ = old;
    }
    // The home folder is really made, unlike the configuration folder, since it is to serve as a
    // games folder and readsettings accepts only one that exists.
    fs::create_directory(tofspath(home_));
    setenv("HOME", home_.c_str(), 1);
  }
  // Undone in the reverse order of SetUp: HOME first, then the base's variable.
  void TearDown() override {
    if (savedhome_) {
      setenv("HOME", savedhome_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    SettingsFilePath::TearDown();
  }

  std::string home_ = folder_.file("home");
  std::optional<std::string> savedhome_;
};

// A copy installed under /usr keeps its settings in the user's configuration folder and shows the
// home folder first, even to root, who may write its program folder; a folder elsewhere that
// only looks like one, or a link to one, is taken for what it is.
struct installedcase {
  const char* name = "";
  std::string folder{};  // in the scratch folder when relative
  std::string link{};    // when set: `folder` is a link named so in the scratch folder to it
  // True when the settings are expected beside the program, which then also is the first games
  // folder; false for the configuration folder and the home folder.
  bool portable = false;
};

class InstalledCopy : public FirstGamesFolder, public testing::WithParamInterface<installedcase> {};

TEST_P(InstalledCopy, KeepsItsSettingsInTheUsersFolder) {
  const installedcase& row = GetParam();
  // An absolute folder belongs to the system and is used as found, never created. A relative one
  // is made inside the scratch folder.
  std::string program = row.folder.starts_with('/') ? row.folder : folder_.file(row.folder);
  if (!row.folder.starts_with('/')) {
    fs::create_directories(tofspath(program));
  }
  if (!row.link.empty()) {
    fs::create_directory_symlink(tofspath(program), tofspath(folder_.file(row.link)));
    // From here on the program is known by the link's path. The portable row with a link therefore
    // expects the settings path and the games folder under the link's name, not under the folder
    // it leads to.
    program = folder_.file(row.link);
  }
  // is_directory follows links, so a link to a system folder that this machine lacks is skipped as
  // well.
  if (!fs::is_directory(tofspath(program))) {
    GTEST_SKIP() << program << " is not a folder here";
  }
  const std::string config = joinpath(joinpath(config_, "tovix-loader"), "deridev.ini");
  EXPECT_EQ(settingsfilepath(program), row.portable ? joinpath(program, "deridev.ini") : config);
  EXPECT_EQ(firstgamesfolder(program), row.portable ? program : home_);
}

// The rows set the real place against the look of the path: a link "bin" in the scratch folder
// that leads to /usr/games counts as installed, while the scratch folder's own "usr/games", a
// folder "usrgames" and a link called "usr" to an ordinary folder do not.
INSTANTIATE_TEST_SUITE_P(
    Table, InstalledCopy,
    testing::Values(
        installedcase{.name = "games", .folder = "/usr/games"},
        installedcase{.name = "usr", .folder = "/usr"},
        installedcase{.name = "local", .folder = "/usr/local/bin"},
        installedcase{.name = "linktogames", .folder = "/usr/games", .link = "bin"},
        installedcase{.name = "namedusr", .folder = "usr/games", .portable = true},
        installedcase{.name = "usrprefix", .folder = "usrgames", .portable = true},
        installedcase{.name = "linktoportable", .folder = "copy", .link = "usr", .portable = true}),
    fixture::rownames{});

// The second check joins the two calls as a first start does: the settings file does not exist, so
// readsettings hands back the folder that firstgamesfolder chose.
TEST_F(FirstGamesFolder, ProgramFolderWhenWritable) {
  EXPECT_EQ(firstgamesfolder(program_), program_);
  EXPECT_EQ(readsettings(file_, firstgamesfolder(program_)).gamesdir, program_);
}

TEST_F(FirstGamesFolder, HomeWhenTheProgramFolderIsNoFolder) {
  EXPECT_EQ(firstgamesfolder(afile_), home_);
  EXPECT_EQ(firstgamesfolder(folder_.file("gone")), home_);
}

// The chosen folder is only a fallback. With the program's folder locked it is the home folder; a
// file that stores an existing games folder still gives that one, and a file that does not exist
// gives the home folder.
TEST_F(FirstGamesFolder, HomeWhenTheProgramFolderIsReadOnly) {
  const std::string locked = folder_.file("installed");
  const std::string stored = joinpath(config_, "stored.ini");
  fs::create_directory(tofspath(locked));
  fs::create_directory(tofspath(config_));
  fixture::writefile(stored, "[DERIDEV]\ntovgames=" + games_ + "\n");
  fs::permissions(tofspath(locked), fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  // The unprivileged user reads the scratch folder, as the other read-only cases do.
  bool skipped = false;
  const bool passed = passesunprivileged(
      [&] {
        const std::string first = firstgamesfolder(locked);
        const std::string kept = readsettings(stored, first).gamesdir;
        const std::string fresh = readsettings(folder_.file("none.ini"), first).gamesdir;
        // All three answers are compared at once and printed together, since the caller learns
        // only that the check failed.
        if (first != home_ || kept != games_ || fresh != home_) {
          std::fprintf(stderr, "first %s, kept %s, fresh %s\n", first.c_str(), kept.c_str(),
                       fresh.c_str());
          return false;
        }
        return true;
      },
      skipped);
  if (skipped) {
    GTEST_SKIP() << "cannot run as an unprivileged user";
  }
  EXPECT_TRUE(passed);
}

}  // namespace
