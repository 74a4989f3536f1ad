// Case as Windows has it, in names of any letters: the lookup, the save-file test and the presence
// test on the machine's own file system and on a mounted FAT image, whose names match without
// regard to case as on a USB stick.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/filelookup.h"
#include "common/paths.h"
#include "common/text.h"
#include "hostile.h"
#include "images/headersummary.h"
#include "launch/emulator.h"
#include "support/cartridge.h"
#include "support/fatmount.h"
#include "support/files.h"
#include "support/testname.h"
#include "support/unprivileged.h"

namespace {

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

// One row of the lookup table: the stored names go into one folder together, then a single name is
// asked for. Since no row asks for an empty name, an empty answer also means that the exact test
// must say no.
struct lookupcase {
  const char* description;
  std::vector<std::string> stored;
  std::string asked;
  std::string found;  // empty: nothing matches
};

// Non-ASCII names are spelled as raw bytes. Some literals are split because a hex escape takes in
// every hex digit after it: in "\x9F" followed by "e" the letter would join the number. In the
// byte order row three entries differ from the name asked for only in case, and the capital F
// followed by C3 9A wins, since 46 sorts before 66 and 9A before BA.
const lookupcase kLookups[] = {
    {.description = "ASCII", .stored = {"Tovix.exe"}, .asked = "TOVIX.EXE", .found = "Tovix.exe"},
    {.description = "Latin accents",
     .stored = {"F\xC3\xBAtbol.md"},
     .asked = "F\xC3\x9ATBOL.MD",
     .found = "F\xC3\xBAtbol.md"},
    {.description = "an accent is another letter",
     .stored = {"Futbol.md"},
     .asked = "F\xC3\x9ATBOL.MD"},
    {.description = "sharp s stays sharp s",
     .stored = {"Stra\xC3\x9F"
                "e.bin"},
     .asked = "STRA\xC3\x9F"
              "E.BIN",
     .found = "Stra\xC3\x9F"
              "e.bin"},
    {.description = "sharp s is not SS",
     .stored = {"Stra\xC3\x9F"
                "e.bin"},
     .asked = "STRASSE.BIN"},
    {.description = "Greek with final sigma",
     .stored = {"\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82.bin"},
     .asked = "\xCE\x9B\xCE\x8C\xCE\x93\xCE\x9F\xCE\xA3.BIN",
     .found = "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82.bin"},
    {.description = "Cyrillic",
     .stored = {"\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0.bin"},
     .asked = "\xD0\x98\xD0\x93\xD0\xA0\xD0\x90.BIN",
     .found = "\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0.bin"},
    {.description = "Japanese without case",
     .stored = {"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.bin"},
     .asked = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.BIN",
     .found = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.bin"},
    {.description = "exact entry wins among other-case entries",
     .stored = {"f\xC3\xBAtbol.md", "F\xC3\x9ATBOL.MD", "F\xC3\xBAtbol.md"},
     .asked = "F\xC3\xBAtbol.md",
     .found = "F\xC3\xBAtbol.md"},
    {.description = "first other-case entry by byte order",
     .stored = {"f\xC3\xBAtbol.md", "F\xC3\xBAtbol.md", "F\xC3\x9ATBOL.MD"},
     .asked = "F\xC3\xBATBOL.md",
     .found = "F\xC3\x9ATBOL.MD"},
    {.description = "Latin-1 name in its ASCII letters' case",
     .stored = {"ni\xF1o.bin"},
     .asked = "NI\xF1O.BIN",
     .found = "ni\xF1o.bin"},
    {.description = "Latin-1 name: its other bytes keep their case",
     .stored = {"ni\xF1o.bin"},
     .asked = "NI\xD1O.BIN"},
    {.description = "Latin-1 name is not its UTF-8 spelling",
     .stored = {"ni\xF1o.bin"},
     .asked = "NI\xC3\x91O.BIN"},
};

// Each row gets a folder of its own, so entries stored for one row cannot answer the lookup of
// another.
class CaseLookup : public testing::TestWithParam<lookupcase> {};

// Checks both lookups against one row: the one that disregards case must hand back the entry's
// name as the folder holds it, and the exact one must accept only the same bytes.
TEST_P(CaseLookup, YieldsTheStoredSpelling) {
  const lookupcase& c = GetParam();
  const fixture::tempfolder folder;
  for (const std::string& name : c.stored) {
    ASSERT_TRUE(fixture::writefile(folder.file(name), "x"));
  }
  // The argument is a full path but the answer is a bare file name, or empty text when nothing
  // matches.
  EXPECT_EQ(filelookup(folder.file(c.asked)), c.found);
  // The expected value is derived, not listed: asking TOVIX.EXE finds Tovix.exe, the two differ,
  // so the exact test must be false. Only the row whose exact entry wins expects true.
  EXPECT_EQ(storedexactly(folder.file(c.asked)), c.found == c.asked);
}

INSTANTIATE_TEST_SUITE_P(Table, CaseLookup, testing::ValuesIn(kLookups), fixture::rownames{});

// Each row stores one name, so that it holds on a file system that folds case as well.
struct savecase {
  const char* description;
  // The image's extension also picks the layout in which the test writes it.
  std::string image;
  std::string save;  // the save file as stored
  // True when the stored save has exactly the upper-cased image name with .SAV. Rows that leave it
  // out expect the save not to count.
  bool counts = false;
};

// For Racer.bin only RACER.SAV counts, while racer.sav does not, although a lookup without regard
// to case finds it. Upper-casing works on letters beyond ASCII as well, yet leaves sharp s alone,
// so STRASSE.SAV belongs to another name.
const savecase kSaves[] = {
    {.description = "ASCII exact", .image = "Racer.bin", .save = "RACER.SAV", .counts = true},
    {.description = "ASCII other case", .image = "Racer.bin", .save = "racer.sav"},
    {.description = "Latin accents exact",
     .image = "F\xC3\xBAtbol.md",
     .save = "F\xC3\x9ATBOL.SAV",
     .counts = true},
    {.description = "Latin accents other case",
     .image = "F\xC3\xBAtbol.md",
     .save = "F\xC3\xBATBOL.SAV"},
    {.description = "sharp s stays",
     .image = "Stra\xC3\x9F"
              "e.bin",
     .save = "STRA\xC3\x9F"
             "E.SAV",
     .counts = true},
    {.description = "sharp s is not SS",
     .image = "Stra\xC3\x9F"
              "e.bin",
     .save = "STRASSE.SAV"},
    {.description = "Greek",
     .image = "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82.smd",
     .save = "\xCE\x9B\xCE\x8C\xCE\x93\xCE\x9F\xCE\xA3.SAV",
     .counts = true},
    {.description = "Cyrillic",
     .image = "\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0.bin",
     .save = "\xD0\x98\xD0\x93\xD0\xA0\xD0\x90.SAV",
     .counts = true},
    {.description = "Japanese without case",
     .image = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.bin",
     .save = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.SAV",
     .counts = true},
};

// The name asked for is tovix.exe in every row; what varies is the name stored in the folder.
struct presencecase {
  const char* description;
  std::string program;  // stored in the emulator folder
  bool present = false;
};

const presencecase kPresences[] = {
    {.description = "as written", .program = "tovix.exe", .present = true},
    {.description = "upper case", .program = "TOVIX.EXE", .present = true},
    {.description = "mixed case", .program = "Tovix.Exe", .present = true},
    {.description = "dotless i upper-cases to I", .program = "tov\xC4\xB1x.exe", .present = true},
    {.description = "capital I with dot is another letter", .program = "TOV\xC4\xB0X.EXE"},
    {.description = "longer name", .program = "tovix.exe.bak"},
};

// Combined with each row of a table, so every name is tried in both places.
enum class where { ownfilesystem, fatimage };

// Ends the test's name, which keeps the two runs of one row apart, as in "ASCII exact own" and
// "ASCII exact fat".
std::string wherename(where w) {
  return w == where::ownfilesystem ? "own" : "fat";
}

// A folder on the machine's own file system, or on a FAT image when one can be mounted.
class casefolder {
 public:
  // A null fat_ stands for the machine's own file system, and the other methods choose by it. A
  // mount that failed still leaves fat_ set, so the tests must ask ready() before they use the
  // path.
  explicit casefolder(where w) {
    if (w == where::fatimage) {
      fat_ = std::make_unique<fixture::fatmount>();
    }
  }
  // The machine's own folder needs no mount and so counts as ready.
  bool ready() const { return !fat_ || fat_->mounted(); }
  std::string why() const { return fat_ ? fat_->why() : std::string(); }
  std::string path() const { return fat_ ? fat_->path() : own_.path(); }
  std::string file(const std::string& name) const { return joinpath(path(), name); }
  // Writes the file `name`. Only a FAT driver may refuse (fusefat stores ASCII names only); on
  // the machine's own file system a refusal fails the test.
  bool write(const std::string& name, const std::string& bytes) const {
    const bool written = fixture::writefile(file(name), bytes);
    // A refusal passes here only when fat_ is set; the caller then sees false and skips the row.
    EXPECT_TRUE(written || fat_) << name;
    return written;
  }

 private:
  // Created in both cases, but its path is used only while fat_ is null.
  fixture::tempfolder own_;
  std::unique_ptr<fixture::fatmount> fat_;
};

class SaveFileCase : public testing::TestWithParam<std::tuple<savecase, where>> {};

// Stores an image whose header names backup RAM beside one candidate save file, then reads from
// the summary whether that save was taken as the image's own.
TEST_P(SaveFileCase, CountsOnlyTheExactStoredSpelling) {
  const auto& [c, w] = GetParam();
  const casefolder folder(w);
  if (!folder.ready()) {
    GTEST_SKIP() << folder.why();
  }
  fixture::cartridgeheader header;
  // Without backup RAM in the header the summary would not speak of a save file at all, and the
  // row would prove nothing.
  header.backupram = "RA";
  std::string image = fixture::buildplain(header, 0x4000);
  // The content has to be in the layout that the extension stands for, or the header would not be
  // read back correctly. Other extensions keep the plain layout.
  if (c.image.ends_with(".md")) {
    image = fixture::tohalfsplit(image);
  } else if (c.image.ends_with(".smd")) {
    image = fixture::toblockinterleaved(image);
  }
  if (!folder.write(c.image, image) || !folder.write(c.save, "save")) {
    GTEST_SKIP() << "the FAT driver here cannot store " << c.description;
  }
  // On the FAT image the save file answers under any spelling: only the folder tells.
  EXPECT_EQ(filelookup(folder.file(uppercased(c.save))), c.save);
  // The summary gets the folder and the image's name only, so it must work out the save file's
  // name by itself.
  const summaryresult result = getsummary(folder.path(), c.image);
  // Stops the test before the next check reads a summary that is not there.
  ASSERT_TRUE(result.summary) << result.error.text;
  // Both texts begin with Yes, as the header has backup RAM in every row; only the part about the
  // file depends on the stored spelling.
  EXPECT_EQ(result.summary->backupram,
            c.counts ? "Yes - Saved File Exists" : "Yes - No Saved File Exists");
}

INSTANTIATE_TEST_SUITE_P(Table, SaveFileCase,
                         testing::Combine(testing::ValuesIn(kSaves),
                                          testing::Values(where::ownfilesystem, where::fatimage)),
                         fixture::rownames{[](const std::tuple<savecase, where>& row) {
                           return std::string(std::get<0>(row).description) + " " +
                                  wherename(std::get<1>(row));
                         }});

class PresenceCase : public testing::TestWithParam<std::tuple<presencecase, where>> {};

// Unlike the save file, the emulator program counts under any case, so TOVIX.EXE in the folder
// satisfies a question for tovix.exe.
TEST_P(PresenceCase, CountsTheProgramUnderAnyCase) {
  const auto& [c, w] = GetParam();
  const casefolder folder(w);
  if (!folder.ready()) {
    GTEST_SKIP() << folder.why();
  }
  if (!folder.write(c.program, "program")) {
    GTEST_SKIP() << "the FAT driver here cannot store " << c.description;
  }
  EXPECT_EQ(emuexists(folder.path(), "tovix.exe"), c.present);
}

INSTANTIATE_TEST_SUITE_P(Table, PresenceCase,
                         testing::Combine(testing::ValuesIn(kPresences),
                                          testing::Values(where::ownfilesystem, where::fatimage)),
                         fixture::rownames{[](const std::tuple<presencecase, where>& row) {
                           return std::string(std::get<0>(row).description) + " " +
                                  wherename(std::get<1>(row));
                         }});

// A folder that may be entered but not read cannot be searched: the exact name still answers.
// Neither its owner nor others may read it, so the check holds whoever runs it.
TEST(UnreadableFolder, AnswersTheExactName) {
  const fixture::tempfolder top;
  const std::string folder = top.file("locked");
  std::filesystem::create_directory(tofspath(folder));
  // Written while the folder still has its ordinary mode, since the next step takes away the right
  // to write there.
  ASSERT_TRUE(fixture::writefile(joinpath(folder, "RACER.SAV"), "save"));
  // With execute permission alone a path through the folder can still be followed, but the folder
  // cannot be listed.
  std::filesystem::permissions(
      tofspath(folder), std::filesystem::perms::owner_exec | std::filesystem::perms::others_exec);
  // Root could list the folder in spite of its mode, so the lookups run without privileges. Their
  // three answers come back as one text, with brackets that make an empty answer visible.
  const std::optional<std::string> found = asunprivileged([&] {
    return std::to_string(storedexactly(joinpath(folder, "RACER.SAV"))) + " " +
           filelookup(joinpath(folder, "RACER.SAV")) + " [" +
           filelookup(joinpath(folder, "racer.sav")) + "]";
  });
  // Given back before any assertion can leave the test, so that the temporary folder can be
  // cleaned up.
  std::filesystem::permissions(tofspath(folder), std::filesystem::perms::owner_all);
  ASSERT_TRUE(found);
  // The exact test says yes, the exact name is found, and the other case gives nothing because
  // finding it needs the listing.
  EXPECT_EQ(*found, "1 RACER.SAV []");
}

// The mount must fold case, or the FAT rows would prove nothing.
TEST(FatImage, FoldsCaseItself) {
  const fixture::fatmount fat;
  if (!fat.mounted()) {
    GTEST_SKIP() << fat.why();
  }
  ASSERT_TRUE(fixture::writefile(joinpath(fat.path(), "racer.sav"), "save"));
  // Opening by the other case works only if the mount itself folds names.
  EXPECT_EQ(fixture::readfile(joinpath(fat.path(), "RACER.SAV")), "save");
  // The file opens under this name, yet the exact test must say no: it has to go by the entry as
  // stored, not by whether a path can be opened.
  EXPECT_FALSE(storedexactly(joinpath(fat.path(), "RACER.SAV")));
  EXPECT_EQ(filelookup(joinpath(fat.path(), "RACER.SAV")), "racer.sav");
}

}  // namespace
