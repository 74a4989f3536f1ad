/*
 * Pins down how a profile text with [section] headers and key=value lines is read and written,
 * first in memory on a profiletext, then through files on disk. Three tables drive most of the
 * in-memory part: string reads, integer reads and writes. A write is compared with the whole
 * expected text and then read back, so the reading rules of the first table bear on the third as
 * well. The file tests share a fixture with a temporary folder and cover what a text in memory
 * cannot show: absent files, links, permissions and refused writes.
 */
#include "settings/profilestore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/paths.h"
#include "passesunprivileged.h"
#include "support/files.h"
#include "support/testname.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Serves as the default in string reads. No row holds it as a value, so getting it back proves
// that no entry was found, which an empty default could not tell from an entry with an empty
// value.
const std::string kMissing = "<missing>";

// Reads: the text of a file and what a string read of [DERIDEV] tovixdir gives.
struct readcase {
  std::string name;
  std::string text;
  std::string expected;  // kMissing when the default comes back
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

class StringRead : public testing::TestWithParam<readcase> {};

TEST_P(StringRead, FindsTheValue) {
  const readcase& c = GetParam();
  const profilestring read = getprofilestring(profiletext{c.text}, "DERIDEV", "tovixdir", kMissing);
  EXPECT_EQ(read.text, c.expected);
  // The count is in bytes and covers the default too: 4 for "/emu", 9 when kMissing comes back.
  EXPECT_EQ(read.copied, c.expected.size());
}

// Rows come in near pairs that mark where a rule stops. A header's name runs to the last bracket
// on its line, so "[DERIDEV] [x]" is another section, while "[other" has no closing bracket and
// leaves [DERIDEV] open. One matching pair of quotes is taken off, so ""/emu"" keeps an inner
// pair. A repeated section is not searched even when the first one lacks the key. The rows with
// binary junk need the s suffix, since a plain literal would end at its first NUL byte.
INSTANTIATE_TEST_SUITE_P(
    Profile, StringRead,
    testing::Values(
        readcase{"Plain", "[DERIDEV]\ntovixdir=/emu\n", "/emu"},
        readcase{"NamesInAnyCase", "[deridev]\nTovixDir=/emu\n", "/emu"},
        readcase{"BlanksAroundNamesAndValue", "  [ DeriDev ]  \n \t TOVIXDIR \t=  /a b  \t\n",
                 "/a b"},
        readcase{"TextAfterTheBracket", "[DERIDEV] ; the launcher\ntovixdir=/emu\n", "/emu"},
        readcase{"NameRunsToTheLastBracket", "[DERIDEV] [x]\ntovixdir=/emu\n", kMissing},
        readcase{"UnclosedBracketIsNoSection", "[DERIDEV]\n[other\ntovixdir=/emu\n", "/emu"},
        readcase{"ValueHoldsEquals", "[DERIDEV]\ntovixdir=a=b = c\n", "a=b = c"},
        readcase{"DoubleQuotesKeepEdgeBlanks", "[DERIDEV]\ntovixdir=\"  /a b \"\n", "  /a b "},
        readcase{"SingleQuotes", "[DERIDEV]\ntovixdir='/emu'\n", "/emu"},
        readcase{"OnlyAMatchingPairIsRemoved", "[DERIDEV]\ntovixdir=\"/emu'\n", "\"/emu'"},
        readcase{"LoneQuote", "[DERIDEV]\ntovixdir=\"\n", "\""},
        readcase{"InnerQuotesStay", "[DERIDEV]\ntovixdir=\"\"/emu\"\"\n", "\"/emu\""},
        readcase{"EmptyValue", "[DERIDEV]\ntovixdir=\n", ""},
        readcase{"EmptyQuotedValue", "[DERIDEV]\ntovixdir=\"\"\n", ""},
        readcase{"CommentIsNoEntry", "[DERIDEV]\n;tovixdir=/old\n", kMissing},
        readcase{"LineWithoutEqualsIsNoEntry", "[DERIDEV]\ntovixdir\n", kMissing},
        readcase{"FirstDuplicateKeyWins", "[DERIDEV]\ntovixdir=/one\nTOVIXDIR=/two\n", "/one"},
        readcase{"OnlyTheFirstSectionCounts",
                 "[DERIDEV]\nrate=1\n[other]\n[deridev]\ntovixdir=/two\n", kMissing},
        readcase{"EntriesBeforeAnySection", "tovixdir=/emu\n[DERIDEV]\n", kMissing},
        readcase{"OtherSection", "[other]\ntovixdir=/emu\n[DERIDEV]\nrate=1\n", kMissing},
        readcase{"LaterSection", "[other]\ntovixdir=/x\n[DERIDEV]\ntovixdir=/emu\n", "/emu"},
        readcase{"CarriageReturns", "[DERIDEV]\rrate=1\rtovixdir=/emu\r", "/emu"},
        readcase{"CrLf", "[DERIDEV]\r\nrate=1\r\ntovixdir=/emu\r\n", "/emu"},
        readcase{"MixedLineEnds", "[other]\r\r\n[DERIDEV]\rrate=1\ntovixdir=/emu\r\n", "/emu"},
        readcase{"NoFinalLineEnd", "[DERIDEV]\ntovixdir=/emu", "/emu"},
        readcase{"ByteOrderMarkBeforeTheSection", "\xEF\xBB\xBF[DERIDEV]\ntovixdir=/emu\n", "/emu"},
        readcase{"Utf8Text", "[DERIDEV]\ntovixdir=/home/j\xC3\xB6rg/\xE3\x82\xB2\xE3\x83\xBC\n",
                 "/home/j\xC3\xB6rg/\xE3\x82\xB2\xE3\x83\xBC"},
        readcase{"LongValueReadWhole", "[DERIDEV]\ntovixdir=/" + std::string(100000, 'x') + "\n",
                 "/" + std::string(100000, 'x')},
        readcase{"Empty", "", kMissing},
        readcase{"BinaryJunkAround",
                 "\x00\xFF\xFE[\x01=\x80\n\x00\x00]]]\n[DERIDEV]\ntovixdir=/emu\n\xFF\x00="s,
                 "/emu"},
        readcase{"BinaryJunkOnly", "\x00\xFF\x12=\x00\n\r\x7F[\x00]="s, kMissing}),
    fixture::rownames{});

// Blanks are cut from the end of the default but not from its start: " def  " comes back as "
// def", 4 bytes, and a single blank becomes empty with a count of 0.
TEST(StringRead, DropsTrailingBlanksOfTheDefault) {
  const profilestring read = getprofilestring(profiletext{}, "DERIDEV", "tovixdir", " def  ");
  EXPECT_EQ(read.text, " def");
  EXPECT_EQ(read.copied, 4u);
  EXPECT_EQ(getprofilestring(profiletext{}, "DERIDEV", "tovixdir", " ").copied, 0u);
}

// Integer reads of [DERIDEV] rate, with 7 as the default.
struct intcase {
  std::string name;
  std::string text;
  std::int32_t expected;
};

class IntegerRead : public testing::TestWithParam<intcase> {};

TEST_P(IntegerRead, TakesTheLeadingNumber) {
  const intcase& c = GetParam();
  EXPECT_EQ(getprofileint(profiletext{c.text}, "DERIDEV", "rate", 7), c.expected);
}

// An entry without a value counts as absent and gives the default 7, but text that does not start
// with a number gives 0. Numbers wider than 32 bits wrap instead of stopping at a limit:
// 4294967297 is 2^32 + 1 and reads as 1.
INSTANTIATE_TEST_SUITE_P(
    Profile, IntegerRead,
    testing::Values(intcase{"Number", "[DERIDEV]\nrate=25\n", 25},
                    intcase{"Negative", "[DERIDEV]\nrate=-1\n", -1},
                    intcase{"Plus", "[DERIDEV]\nrate=+3\n", 3},
                    intcase{"TrailingText", "[DERIDEV]\nrate=12abc\n", 12},
                    intcase{"QuotedBlanksFirst", "[DERIDEV]\nrate=\"  2\"\n", 2},
                    intcase{"NotANumber", "[DERIDEV]\nrate=abc\n", 0},
                    intcase{"SignAlone", "[DERIDEV]\nrate=-\n", 0},
                    intcase{"EmptyValue", "[DERIDEV]\nrate=\n", 7},
                    intcase{"MissingKey", "[DERIDEV]\nmute=1\n", 7},
                    intcase{"Past16Bits", "[DERIDEV]\nrate=70000\n", 70000},
                    intcase{"Past32BitsWraps", "[DERIDEV]\nrate=4294967297\n", 1},
                    intcase{"LowestInt", "[DERIDEV]\nrate=-2147483648\n", INT32_MIN},
                    intcase{"HugeNumber", "[DERIDEV]\nrate=" + std::string(5000, '9') + "\n",
                            [] {
                              // The expected value is worked out with the same wrapping, in an
                              // unsigned type because signed overflow is undefined. After ten
                              // nines, for example, the total is 9999999999 - 2 * 2^32 =
                              // 1410065407.
                              std::uint32_t total = 0;
                              for (int i = 0; i < 5000; ++i) {
                                total = total * 10 + 9;
                              }
                              // Keeps the 32 bits as they are, so a total of 2^31 or more turns
                              // negative.
                              return static_cast<std::int32_t>(total);
                            }()}),
    fixture::rownames{});

// Writes of [DERIDEV] tovixdir into a text: the text before and after.
struct writecase {
  std::string name;
  std::string before;
  std::string value;
  // The complete text, so a row also fails when a write touches other lines, spacing or line ends.
  std::string after;
};

class Write : public testing::TestWithParam<writecase> {};

TEST_P(Write, ChangesOnlyTheEntry) {
  const writecase& c = GetParam();
  profiletext text{c.before};
  EXPECT_EQ(writeprofilestring(text, "DERIDEV", "tovixdir", c.value), std::nullopt);
  EXPECT_EQ(text.bytes, c.after);
  // Reading back shows that quotes added by the write are taken off again: " /a b " is stored with
  // quotes around it and must return without them.
  EXPECT_EQ(getprofilestring(text, "DERIDEV", "tovixdir", kMissing).text, c.value);
}

// An existing entry has just its value swapped, quotes included, with the spacing and spelling
// around it left alone. A new entry goes after the section's last line that is not blank and
// copies that line's end. If the text stops there without a line end, one is put in between and
// the new last line has none: "[DERIDEV]\r\nrate=1" becomes
// "[DERIDEV]\r\nrate=1\r\ntovixdir=/emu". A new section at the end of the text does close with a
// line end. Values are quoted when a read would otherwise strip their edge blanks or their own
// outer quotes.
INSTANTIATE_TEST_SUITE_P(
    Profile, Write,
    testing::Values(
        writecase{"NewFile", "", "/emu", "[DERIDEV]\ntovixdir=/emu\n"},
        writecase{"ReplacesInPlace", "[DERIDEV]\nrate=1\ntovixdir=/old\nmute=0\n", "/emu",
                  "[DERIDEV]\nrate=1\ntovixdir=/emu\nmute=0\n"},
        writecase{"KeepsTheLinesSpacingAndSpelling", "[ deridev ]\n  TovixDir =  /old  \t\n",
                  "/emu", "[ deridev ]\n  TovixDir =  /emu  \t\n"},
        writecase{"ReplacesAQuotedValue", "[DERIDEV]\ntovixdir=\"/a b \"\n", "/emu",
                  "[DERIDEV]\ntovixdir=/emu\n"},
        writecase{"FillsAnEmptyValue", "[DERIDEV]\ntovixdir =\n", "/emu",
                  "[DERIDEV]\ntovixdir =/emu\n"},
        writecase{"ReplacesTheFirstDuplicate", "[DERIDEV]\ntovixdir=/a\ntovixdir=/b\n", "/emu",
                  "[DERIDEV]\ntovixdir=/emu\ntovixdir=/b\n"},
        writecase{"NewEntryAfterTheSectionsLastLine", "[DERIDEV]\nrate=1\n\n\n[other]\nx=1\n",
                  "/emu", "[DERIDEV]\nrate=1\ntovixdir=/emu\n\n\n[other]\nx=1\n"},
        writecase{"NewEntryAfterAComment", "[DERIDEV]\nrate=1\n; end\n\n", "/emu",
                  "[DERIDEV]\nrate=1\n; end\ntovixdir=/emu\n\n"},
        writecase{"NewEntryInTheFirstOfDuplicateSections", "[DERIDEV]\n[other]\n[DERIDEV]\n",
                  "/emu", "[DERIDEV]\ntovixdir=/emu\n[other]\n[DERIDEV]\n"},
        writecase{"NewEntryAtTheEndWithoutLineEnd", "[DERIDEV]\r\nrate=1", "/emu",
                  "[DERIDEV]\r\nrate=1\r\ntovixdir=/emu"},
        writecase{"NewEntryAfterAHeaderAlone", "[DERIDEV]", "/emu", "[DERIDEV]\ntovixdir=/emu"},
        writecase{"NewSectionAtTheEnd", "; settings\n\n[other]\nx=1\n", "/emu",
                  "; settings\n\n[other]\nx=1\n[DERIDEV]\ntovixdir=/emu\n"},
        writecase{"NewSectionAfterALastLineWithoutLineEnd", "[other]\nx=1", "/emu",
                  "[other]\nx=1\n[DERIDEV]\ntovixdir=/emu\n"},
        writecase{"CrLfKept", "[other]\r\nx=1\r\n", "/emu",
                  "[other]\r\nx=1\r\n[DERIDEV]\r\ntovixdir=/emu\r\n"},
        writecase{"CrKept", "[DERIDEV]\rrate=1\r", "/emu", "[DERIDEV]\rrate=1\rtovixdir=/emu\r"},
        writecase{"NewEntryEndsAsTheLineBefore", "[DERIDEV]\rrate=1\n\n[other]\n", "/emu",
                  "[DERIDEV]\rrate=1\ntovixdir=/emu\n\n[other]\n"},
        writecase{"ByteOrderMarkAlone", "\xEF\xBB\xBF", "/emu",
                  "\xEF\xBB\xBF[DERIDEV]\ntovixdir=/emu\n"},
        writecase{"ByteOrderMarkKept", "\xEF\xBB\xBF[DERIDEV]\ntovixdir=/old\n", "/emu",
                  "\xEF\xBB\xBF[DERIDEV]\ntovixdir=/emu\n"},
        writecase{"EmptyValue", "[DERIDEV]\ntovixdir=/old\n", "", "[DERIDEV]\ntovixdir=\n"},
        writecase{"EdgeBlanksQuoted", "", " /a b ", "[DERIDEV]\ntovixdir=\" /a b \"\n"},
        writecase{"OwnQuotesKept", "", "'x'", "[DERIDEV]\ntovixdir=\"'x'\"\n"},
        writecase{"InnerQuotesAsTheyAre", "", "/a \"b\" c", "[DERIDEV]\ntovixdir=/a \"b\" c\n"},
        writecase{"Utf8", "", "/home/j\xC3\xB6rg", "[DERIDEV]\ntovixdir=/home/j\xC3\xB6rg\n"},
        writecase{"LooksLikeMarkup", "", ";[x]=y", "[DERIDEV]\ntovixdir=;[x]=y\n"}),
    fixture::rownames{});

// A line break inside a value would end the entry early, and the rest would be read as lines of
// their own: "\n[other]" would even open a new section. Both LF and CR must be refused, since
// either one ends a line when read.
TEST(Write, RefusesALineBreak) {
  const std::string before = "[DERIDEV]\ntovixdir=/emu\n";
  for (const std::string value : {"/a\nb", "/a\rb", "\n[other]"}) {
    profiletext text{before};
    const std::optional<std::string> error = writeprofilestring(text, "DERIDEV", "tovixdir", value);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("tovixdir"), std::string::npos) << *error;
    // The refusal has to come before any change, or the caller would be left with a half-edited
    // text.
    EXPECT_EQ(text.bytes, before);
  }
}

class ProfileFile : public testing::Test {
 protected:
  fixture::tempfolder folder_;
  // Built from folder_, so it must stay declared after it: members are initialized in the order of
  // their declaration.
  std::string file_ = folder_.file("deridev.ini");
};

// A file that is not there reads like an empty profile, with no error to handle.
TEST_F(ProfileFile, MissingFileGivesTheDefaults) {
  EXPECT_EQ(getprofilestring("DERIDEV", "tovixdir", "none", file_).text, "none");
  EXPECT_EQ(getprofileint("DERIDEV", "rate", 7, file_), 7);
}

// The second write has to find the section made by the first and add to it instead of starting
// another. The reads then use other letter case to show that names match through the file
// functions too.
TEST_F(ProfileFile, WriteCreatesAndReadsBack) {
  ASSERT_EQ(writeprofilestring("DERIDEV", "tovixdir", "/emu", file_), std::nullopt);
  ASSERT_EQ(writeprofilestring("DERIDEV", "rate", "25", file_), std::nullopt);
  EXPECT_EQ(fixture::readfile(file_), "[DERIDEV]\ntovixdir=/emu\nrate=25\n");
  EXPECT_EQ(getprofilestring("deridev", "TOVIXDIR", "", file_).text, "/emu");
  EXPECT_EQ(getprofileint("DERIDEV", "rate", 0, file_), 25);
}

// Puts 32 MiB of lines that are neither headers nor entries before the section, so the reader has
// to get through all of them to find it.
TEST_F(ProfileFile, HugeFileReads) {
  std::string bytes;
  // Room for the junk and the section together, so the string does not reallocate while it grows.
  bytes.reserve(40u << 20);
  const std::string junkline = "junk line without an equals sign, repeated many times\r\n";
  while (bytes.size() < (32u << 20)) {
    bytes += junkline;
  }
  // Left without a line end on purpose: the write below must add CR LF, as used by the lines
  // before, ahead of the new entry and nothing after it.
  bytes += "[DERIDEV]\r\ntovixdir=/emu";
  fixture::writefile(file_, bytes);
  EXPECT_EQ(getprofilestring("DERIDEV", "tovixdir", "", file_).text, "/emu");
  ASSERT_EQ(writeprofilestring("DERIDEV", "rate", "1", file_), std::nullopt);
  EXPECT_EQ(fixture::readfile(file_), bytes + "\r\nrate=1");
}

// A write that replaced the path itself would leave a regular file where the link was and the old
// value in the target, so both the link and the target's text are checked.
TEST_F(ProfileFile, WriteFollowsASymbolicLink) {
  const std::string target = folder_.file("real.ini");
  fixture::writefile(target, "[DERIDEV]\ntovixdir=/old\n");
  fs::create_symlink(tofspath(target), tofspath(file_));
  ASSERT_EQ(writeprofilestring("DERIDEV", "tovixdir", "/emu", file_), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(tofspath(file_)));
  EXPECT_EQ(fixture::readfile(target), "[DERIDEV]\ntovixdir=/emu\n");
}

// Owner-only access must survive the write; a newly created file would otherwise take its mode
// from the process's defaults and might be readable by others.
TEST_F(ProfileFile, WriteKeepsThePermissions) {
  fixture::writefile(file_, "[DERIDEV]\ntovixdir=/old\n");
  const fs::perms owneronly = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(tofspath(file_), owneronly);
  ASSERT_EQ(writeprofilestring("DERIDEV", "tovixdir", "/emu", file_), std::nullopt);
  EXPECT_EQ(fs::status(tofspath(file_)).permissions(), owneronly);
}

// An existence check that follows links reports a dangling one as no file at all, yet the write
// must create the file it points to and not put one in place of the link.
TEST_F(ProfileFile, WriteThroughADanglingLinkCreatesTheTarget) {
  const std::string target = folder_.file("real.ini");
  fs::create_symlink(tofspath(target), tofspath(file_));
  ASSERT_EQ(writeprofilestring("DERIDEV", "tovixdir", "/emu", file_), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(tofspath(file_)));
  EXPECT_EQ(fixture::readfile(target), "[DERIDEV]\ntovixdir=/emu\n");
}

// Reading and writing differ here: a read that fails falls back to the default without a word,
// while a write reports an error that names the path in quotes.
TEST_F(ProfileFile, FolderInPlaceOfTheFileIsAnError) {
  fs::create_directory(tofspath(file_));
  EXPECT_EQ(getprofilestring("DERIDEV", "tovixdir", "none", file_).text, "none");
  const std::optional<std::string> error = writeprofilestring("DERIDEV", "tovixdir", "/e", file_);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("'" + file_ + "'"), std::string::npos) << *error;
  // The failed write must not have removed the folder to make room for a file.
  EXPECT_TRUE(fs::is_directory(tofspath(file_)));
}

// The file form puts the path in front of the reason given for the text, and the file on disk
// stays as it was.
TEST_F(ProfileFile, WriteRefusedKeepsTheFile) {
  const std::string before = "[DERIDEV]\ntovixdir=/emu\n";
  fixture::writefile(file_, before);
  const std::optional<std::string> error =
      writeprofilestring("DERIDEV", "tovixdir", "/a\nb", file_);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "cannot write '" + file_ + "': the value of 'tovixdir' holds a line break");
  EXPECT_EQ(fixture::readfile(file_), before);
}

TEST_F(ProfileFile, UnreadableFileIsNotReplaced) {
  const std::string before = "[other]\nkeep=me\n";
  fixture::writefile(file_, before);
  // Opens the folder to every user, so that the unprivileged one can reach the file and could even
  // replace it there. What stops the write must then be the file's missing read permission.
  fs::permissions(tofspath(folder_.path()), fs::perms::all);
  // Writable but not readable: replacing it would lose the other sections.
  fs::permissions(tofspath(file_),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
  bool skipped = false;
  const std::string file = file_;
  // Root can read a file whatever its mode, so the write has to run without privileges for the
  // test to mean anything.
  const bool passed = passesunprivileged(
      [&file] {
        const std::optional<std::string> error =
            writeprofilestring("DERIDEV", "tovixdir", "/emu", file);
        // With no error the && gives false, so a write that went through counts as failed and the
        // message is not touched.
        return error && error->starts_with("cannot read '" + file + "': ");
      },
      skipped);
  // Looked at before `passed`, which is false as well when the check could not run.
  if (skipped) {
    GTEST_SKIP() << "cannot run as an unprivileged user";
  }
  EXPECT_TRUE(passed);
  // Gives read access back, since the file must be read here to compare its bytes.
  fs::permissions(tofspath(file_), fs::perms::owner_all);
  EXPECT_EQ(fixture::readfile(file_), before);
}

}  // namespace
