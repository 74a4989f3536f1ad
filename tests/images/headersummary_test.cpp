/*
 * Checks the summary of a cartridge image's header: first the helpers that turn an end address
 * into megabits and country codes into names, then whole images run through getsummary. The image
 * tests build a plain header, encode it in one of three layouts, write it to a temporary folder
 * and compare the texts that come back. Split layouts store odd and even bytes apart, so most
 * tests vary the layout while expecting the same header. Later tests cover truncated images, the
 * save file beside the image, the error for an unknown extension and file descriptors left open.
 */
#include "images/headersummary.h"
#include "images/savename.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/cartridge.h"
#include "support/files.h"
#include "support/testname.h"

namespace {

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

namespace fs = std::filesystem;

// --- str2mb and getcountry -------------------------------------------------------------------

struct sizecase {
  std::string endaddress;
  // Empty when the address has fewer than four bytes; an address that is too large gives 0
  // instead.
  std::optional<std::int32_t> megabits;
};

class Str2Mb : public testing::TestWithParam<sizecase> {};

TEST_P(Str2Mb, RoundsTheEndAddressToMegabits) {
  EXPECT_EQ(str2mb(GetParam().endaddress), GetParam().megabits);
}

// A megabit is 0x20000 bytes here: 0x0007FFFF is 524287, one short of 4 * 131072, and gives 4.
// Four blanks read as 0x20202020, about 4112.06 megabits, which is where the 4112 in the cut-image
// tests comes from. The explicit lengths are needed because the literals hold NUL bytes, at which
// a plain conversion to std::string would stop.
INSTANTIATE_TEST_SUITE_P(
    EndAddresses, Str2Mb,
    testing::Values(sizecase{std::string("\x00\x07\xFF\xFF", 4), 4},
                    sizecase{std::string("\x00\x3F\xFF\xFF", 4), 32},
                    sizecase{std::string("\x00\x00\xFF\xFF", 4), 0},
                    sizecase{std::string("\x00\x01\x00\x00", 4), 1},
                    sizecase{std::string("\x00\x00\xFF\xFE", 4), 0},  // just below one half
                    sizecase{std::string("\x7F\xFF\xFF\xFF", 4), 16384},
                    sizecase{std::string("\x80\x00\x00\x00", 4), 0},  // does not fit: 0
                    sizecase{std::string("\xFF\xFF\xFF\xFF", 4), 0},
                    sizecase{std::string("\x00\x07\xFF\xFF\x12", 5), 4},  // split layouts: 4 of 5
                    sizecase{"    ", 4112}, sizecase{std::string("\x00\x07\xFF", 3), std::nullopt},
                    sizecase{"", std::nullopt}),
    fixture::rownames{[](const sizecase& row) {
      // The addresses hold unprintable bytes, so rows are named by their hex digits. The mask
      // after the shift matters where char is signed: '\xFF' shifts to a negative number, and &
      // 0xF brings it back to index 15.
      std::string hex;
      for (const char c : row.endaddress) {
        hex += "0123456789ABCDEF"[(c >> 4) & 0xF];
        hex += "0123456789ABCDEF"[c & 0xF];
      }
      return hex;
    }});

struct countrycase {
  const char* codes;
  const char* countries;
};

class GetCountry : public testing::TestWithParam<countrycase> {};

TEST_P(GetCountry, NamesTheFirstThreeCodes) {
  EXPECT_EQ(getcountry(GetParam().codes), GetParam().countries);
}

// Every name carries its own trailing blank, and order and repeats follow the codes, so "JJ" names
// Japan twice. Blanks, unknown codes and lower-case letters add nothing, and a fourth code is
// ignored.
INSTANTIATE_TEST_SUITE_P(Codes, GetCountry,
                         testing::Values(countrycase{"JUE", "JAPAN USA EUROPE "},
                                         countrycase{"EJU", "EUROPE JAPAN USA "},
                                         countrycase{"U  ", "USA "}, countrycase{"4  ", ""},
                                         countrycase{"jue", ""},
                                         countrycase{"JUEJ", "JAPAN USA EUROPE "},
                                         countrycase{"JJ", "JAPAN JAPAN "}, countrycase{"", ""}),
                         fixture::rownames{[](const countrycase& row) { return row.codes; }});

// --- Images in a temporary folder ------------------------------------------------------------

enum class layout { plain, halfsplit, blockinterleaved };

// The switch has no default, so an enumerator added without a case of its own would come back as a
// plain image.
std::string encode(const std::string& plain, layout kind) {
  switch (kind) {
    case layout::halfsplit:
      return fixture::tohalfsplit(plain);
    case layout::blockinterleaved:
      return fixture::toblockinterleaved(plain);
    case layout::plain:
      break;
  }
  return plain;
}

// Also cuts: text longer than the length loses its end. "SEGA GENESIS" padded to 32 gains 20
// blanks.
std::string padded(const std::string& text, std::size_t length) {
  std::string field = text;
  field.resize(length, ' ');
  return field;
}

// A header with unprintable bytes and trailing blanks in its titles, shown as they are.
fixture::cartridgeheader sampleheader() {
  fixture::cartridgeheader header;
  // Exactly 32 characters, the full width of the field, which is why samplesummary can use it
  // without padding.
  header.copyright = "SEGA MEGA DRIVE (C)T-99 2026.DEC";
  header.japname = "\x83\x65\x83\x58\x83\x67 \x01\x7F\xFF TITLE";
  header.engname = "OVERSEAS TITLE\t";
  // The last address of a 4 MiB cartridge: 0x400000 / 0x20000 gives the "32 Mbits" in
  // samplesummary.
  header.romend = 0x003FFFFF;
  header.country = "JUE";
  return header;
}

// Must be kept in step with sampleheader. The "No" goes with a header whose backup RAM marker is
// left at its default; tests that want the other answers set "RA" themselves.
headersummary samplesummary() {
  const fixture::cartridgeheader header = sampleheader();
  return {header.copyright,
          padded(header.japname, 48),
          padded(header.engname, 48),
          "JAPAN USA EUROPE ",
          "32 Mbits",
          "No"};
}

// GoogleTest builds a new fixture object for each test and each row, so every row starts with its
// own folder_ and never sees an image or save file from another row.
class Summary : public testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = folder_.file(name);
    // A failed write is recorded but does not stop the test, so a later mismatch may only be its
    // consequence.
    EXPECT_TRUE(fixture::writefile(path, bytes));
    return path;
  }
  summaryresult summarise(const std::string& name) { return getsummary(folder_.path(), name); }

  fixture::tempfolder folder_;
};

struct layoutcase {
  const char* name;
  layout kind;
  // Size of the plain cartridge before encoding. It must reach 0x200 so that the header, and the
  // byte patched at 0x1F3, exist.
  std::size_t size;
};

// Summary is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class SummaryLayouts : public Summary, public testing::WithParamInterface<layoutcase> {};

TEST_P(SummaryLayouts, EveryLayoutGivesTheSameSixTexts) {
  std::string plain = fixture::buildplain(sampleheader(), GetParam().size);
  // Split reads work in pairs, so three codes from 0x1F0 become two pairs, 0x1F0 to 0x1F3.
  // Counting the fourth would put a second "JAPAN " at the end of the country text.
  plain[0x1F3] = 'J';  // the split layouts read a fourth country code, which must not count
  const std::string path = write(GetParam().name, encode(plain, GetParam().kind));
  // Kept to show that making a summary leaves the image's bytes unchanged.
  const std::string before = fixture::readfile(path);

  const summaryresult result = summarise(GetParam().name);
  // Has to be an ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(result.summary) << result.error.text;
  EXPECT_EQ(*result.summary, samplesummary());
  EXPECT_EQ(fixture::readfile(path), before);
}

// The expected "32 Mbits" holds even for a 0x200-byte image, since the size text comes from the
// header's end address and not from the file's length.
INSTANTIATE_TEST_SUITE_P(Images, SummaryLayouts,
                         testing::Values(layoutcase{"game.bin", layout::plain, 4 << 20},
                                         layoutcase{"GAME.Bin", layout::plain, 0x200},
                                         layoutcase{"game.md", layout::halfsplit, 4 << 20},
                                         layoutcase{"Game.MGD", layout::halfsplit, 0x10000},
                                         layoutcase{"game.smd", layout::blockinterleaved, 4 << 20},
                                         layoutcase{"GAME.SMD", layout::blockinterleaved, 0x4000}),
                         fixture::rownames{});

// A split extension on a plain image: read as plain only when the SEGA mark says so.
struct markcase {
  const char* name;
  layout kind;
  const char* copyright;
  std::size_t plainmark;  // where the plain reading of the image shows "SEGA", or 0
  const char* why;
};

class SummaryMark : public Summary, public testing::WithParamInterface<markcase> {};

TEST_P(SummaryMark, ReadsTheLayoutThatShowsTheMark) {
  const markcase& row = GetParam();
  fixture::cartridgeheader header = sampleheader();
  header.copyright = row.copyright;
  const std::string plain = fixture::buildplain(header, 0x20000);
  std::string image = encode(plain, row.kind);
  if (row.plainmark != 0) {
    // Overwrites four bytes with four, as the half-split layout depends on the file's length.
    // Neither spot touches the real header: half-split file byte 0x100 holds cartridge byte 0x201,
    // and 0x101 in an interleaved image lies in the 512 bytes before the first block.
    image.replace(row.plainmark, 4, "SEGA");
  }
  write(row.name, image);

  headersummary expected = samplesummary();
  expected.copyright = padded(row.copyright, 32);
  const summaryresult result = summarise(row.name);
  ASSERT_TRUE(result.summary) << result.error.text;
  EXPECT_EQ(*result.summary, expected) << row.why;
}

// Together the rows fix the order of choice: a mark in the split reading wins even when the plain
// reading has one too, and with no mark in either the extension decides. The mark may stand at
// 0x100 or, after a blank, at 0x101.
INSTANTIATE_TEST_SUITE_P(
    Images, SummaryMark,
    testing::Values(
        markcase{"plain.md", layout::plain, "SEGA MEGA DRIVE", 0, "plain named .md"},
        markcase{"plain.MGD", layout::plain, "SEGA GENESIS", 0, "plain named .mgd"},
        markcase{"plain.smd", layout::plain, "SEGA MEGA DRIVE", 0, "plain named .smd"},
        markcase{"late.md", layout::plain, " SEGA GENESIS", 0, "mark at 0x101"},
        markcase{"split.md", layout::halfsplit, "SEGA MEGA DRIVE", 0, "genuine half-split"},
        markcase{"split.smd", layout::blockinterleaved, " SEGA MEGA DRIVE", 0, "genuine"},
        markcase{"both.md", layout::halfsplit, "SEGA MEGA DRIVE", 0x100, "both readings marked"},
        markcase{"both.smd", layout::blockinterleaved, "SEGA", 0x101, "both readings marked"},
        markcase{"homebrew.md", layout::halfsplit, "HOMEBREW", 0, "no mark either way"}),
    fixture::rownames{});

// An image cut short: what lies past its end reads as blanks.
struct cutcase {
  const char* name;
  layout kind;
  // Bytes kept of the encoded file, not of the plain cartridge.
  std::size_t cut;
  const char* country;
  const char* size;
  const char* backupram;
};

// The header of `plain` as read from its layout cut at `cut` bytes, for the layouts whose
// positions do not depend on the file's length.
std::string cutheader(const std::string& plain, layout kind, std::size_t cut) {
  std::string header = plain.substr(0, 0x200);
  for (std::size_t c = 0x100; c < header.size(); ++c) {
    std::size_t position = c;
    if (kind == layout::blockinterleaved) {
      // Within the first block, odd bytes start at 512 and even bytes 8192 later, at 8704.
      // Cartridge byte 0x101 is thus at 640 and byte 0x100 at 8832, so a cut between them loses
      // only the even one.
      position = c % 2 != 0 ? 512 + c / 2 : 8704 + c / 2;
    }
    if (position >= cut) {
      header[c] = ' ';
    }
  }
  return header;
}

class SummaryCut : public Summary, public testing::WithParamInterface<cutcase> {};

TEST_P(SummaryCut, ReadsBlanksPastTheEnd) {
  const cutcase& row = GetParam();
  fixture::cartridgeheader header = sampleheader();
  // Four megabits, and still four when the cut leaves only the upper two bytes: 00 07 20 20 is
  // about 3.56 megabits and rounds up.
  header.romend = 0x0007FFFF;
  header.backupram = "RA";
  header.country = "JUE";
  const std::string plain = fixture::buildplain(header, 0x8000);
  write(row.name, encode(plain, row.kind).substr(0, row.cut));

  // The half-split row keeps 0x7F bytes, while the header's odd bytes would start at 0x80 and its
  // even ones later still, so the whole header is blank.
  const std::string expected =
      row.kind == layout::halfsplit ? std::string(0x200, ' ') : cutheader(plain, row.kind, row.cut);
  const summaryresult result = summarise(row.name);
  ASSERT_TRUE(result.summary) << result.error.text;
  EXPECT_EQ(result.summary->copyright, expected.substr(0x100, 32));
  EXPECT_EQ(result.summary->japname, expected.substr(0x120, 48));
  EXPECT_EQ(result.summary->engname, expected.substr(0x150, 48));
  EXPECT_EQ(result.summary->country, row.country);
  EXPECT_EQ(result.summary->size, row.size);
  EXPECT_EQ(result.summary->backupram, row.backupram);
}

// In "odd.smd" every even byte is gone: the address reads 20 07 20 FF, about 4099.56 megabits,
// hence 4100. Of "JUE" only the U survives, and the marker becomes " A", which counts as no backup
// RAM. "most.smd" keeps even bytes up to 0x1B0, just enough to restore the address and "RA".
INSTANTIATE_TEST_SUITE_P(
    Images, SummaryCut,
    testing::Values(
        cutcase{"titles.bin", layout::plain, 0x130, "", "4112 Mbits", "No"},
        cutcase{"address.bin", layout::plain, 0x1A6, "", "4 Mbits", "No"},
        cutcase{"ram.bin", layout::plain, 0x1B2, "", "4 Mbits", "Yes - No Saved File Exists"},
        cutcase{"country.bin", layout::plain, 0x1F1, "JAPAN ", "4 Mbits",
                "Yes - No Saved File Exists"},
        cutcase{"short.md", layout::halfsplit, 0x7F, "", "4112 Mbits", "No"},
        cutcase{"header.smd", layout::blockinterleaved, 512, "", "4112 Mbits", "No"},
        cutcase{"some.smd", layout::blockinterleaved, 512 + 0x90, "", "4112 Mbits", "No"},
        cutcase{"odd.smd", layout::blockinterleaved, 8704, "USA ", "4100 Mbits", "No"},
        cutcase{"most.smd", layout::blockinterleaved, 8704 + 0xD9, "USA ", "4 Mbits",
                "Yes - No Saved File Exists"}),
    fixture::rownames{});

// --- The save file ---------------------------------------------------------------------------

struct savenamecase {
  const char* filename;
  const char* savename;
};

class SaveName : public testing::TestWithParam<savenamecase> {};

// The name the summary looks for is the name other parts of the launcher put a save file under.
TEST_P(SaveName, PutsSavInPlaceOfTheExtension) {
  EXPECT_EQ(savename(GetParam().filename), GetParam().savename);
}

// The last three characters go, whatever they are, so "Racer" becomes "RASAV". A two-letter
// extension such as ".md" takes its dot with it, and the dot has to be put back for "GAME.SAV".
INSTANTIATE_TEST_SUITE_P(Names, SaveName,
                         testing::Values(savenamecase{"Racer.bin", "RACER.SAV"},
                                         savenamecase{"game.md", "GAME.SAV"},
                                         savenamecase{"game.MD", "GAME.SAV"},
                                         savenamecase{"x.smd", "X.SAV"},
                                         savenamecase{"Sonic Racer.bin", "SONIC RACER.SAV"},
                                         savenamecase{"Sonic.Racer.v1.bin", "SONIC.RACER.V1.SAV"},
                                         savenamecase{"Racer", "RASAV"}, savenamecase{"ab", "SAV"}),
                         fixture::rownames{[](const savenamecase& row) { return row.filename; }});

struct savecase {
  const char* name;
  layout kind;
  const char* marker;
  std::vector<std::string> files;    // stored beside the image
  std::vector<std::string> folders;  // likewise
  // The text expected in the summary; the header's own marker is in marker.
  const char* backupram;
};

class SummarySave : public Summary, public testing::WithParamInterface<savecase> {};

TEST_P(SummarySave, CountsTheSaveFileInExactlyItsCase) {
  const savecase& row = GetParam();
  fixture::cartridgeheader header = sampleheader();
  header.backupram = row.marker;
  write(row.name, encode(fixture::buildplain(header, 0x8000), row.kind));
  for (const std::string& file : row.files) {
    write(file, "save");
  }
  for (const std::string& folder : row.folders) {
    // A folder bearing the save file's name must not count as a save file.
    fs::create_directory(folder_.file(folder));
  }

  const summaryresult result = summarise(row.name);
  ASSERT_TRUE(result.summary) << result.error.text;
  EXPECT_EQ(result.summary->backupram, row.backupram);
}

// Needs a case-sensitive file system, since one row stores "racer.sav" and "RACER.SAV" side by
// side. The marker is matched exactly too: "ra" and "AR" give "No" although the save file is
// there.
INSTANTIATE_TEST_SUITE_P(
    Images, SummarySave,
    testing::Values(
        savecase{"Racer.bin", layout::plain, "RA", {"RACER.SAV"}, {}, "Yes - Saved File Exists"},
        savecase{"Racer.bin", layout::plain, "RA", {"racer.sav"}, {}, "Yes - No Saved File Exists"},
        savecase{"Racer.bin",
                 layout::plain,
                 "RA",
                 {"racer.sav", "RACER.SAV"},
                 {},
                 "Yes - Saved File Exists"},
        savecase{"Racer.bin", layout::plain, "RA", {}, {}, "Yes - No Saved File Exists"},
        savecase{"Racer.bin", layout::plain, "RA", {}, {"RACER.SAV"}, "Yes - No Saved File Exists"},
        savecase{"Racer.bin", layout::plain, "ra", {"RACER.SAV"}, {}, "No"},
        savecase{"Racer.bin", layout::plain, "  ", {"RACER.SAV"}, {}, "No"},
        savecase{"Racer.bin", layout::plain, "AR", {"RACER.SAV"}, {}, "No"},
        savecase{"game.md", layout::halfsplit, "RA", {"GAME.SAV"}, {}, "Yes - Saved File Exists"},
        savecase{"game.md", layout::plain, "RA", {"GAME.SAV"}, {}, "Yes - Saved File Exists"},
        savecase{"game.mgd", layout::halfsplit, "RA", {"GAME.SAV"}, {}, "Yes - Saved File Exists"},
        savecase{"game.smd",
                 layout::blockinterleaved,
                 "RA",
                 {"GAME.SAV"},
                 {},
                 "Yes - Saved File Exists"},
        savecase{"game.smd",
                 layout::blockinterleaved,
                 "RA",
                 {"GAME.sav"},
                 {},
                 "Yes - No Saved File Exists"}),
    fixture::rownames{});

// --- Images that cannot be read --------------------------------------------------------------
// Entries that cannot be opened (missing, folders, FIFOs, devices, links, permissions) and images
// over 4 GiB are clicked by tests/hostile/images_test.cpp, as an unprivileged user.

TEST_F(Summary, UnknownExtensionGivesTheErrorBox) {
  // The header itself is valid, so the extension alone causes the error.
  write("notes.txt", fixture::buildplain(sampleheader(), 0x200));
  const summaryresult result = summarise("notes.txt");
  EXPECT_FALSE(result.summary);
  EXPECT_EQ(result.error.title, "Error");
  EXPECT_EQ(result.error.text,
            "Error #  5 was generated by tovix-loader\rInvalid procedure call or argument");
}

// Counts the entries of /proc/self/fd, which exists on Linux. The iterator's own descriptor is
// included, but equally in each call, so it cancels out when two counts are compared.
std::size_t openfiles() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST_F(Summary, ClosesTheImageOnEveryPath) {
  write("game.bin", fixture::buildplain(sampleheader(), 0x200));
  write("notes.txt", fixture::buildplain(sampleheader(), 0x200));
  fs::create_directory(folder_.file("folder.bin"));
  // An ordinary blocking open of a FIFO for reading waits for a writer, and there is none here, so
  // such an open would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(folder_.file("pipe.md").c_str(), 0600), 0);
  const std::size_t before = openfiles();
  // One success and four other outcomes; "gone.bin" is never created. The results are dropped
  // because only the descriptor count matters here.
  for (const char* name : {"game.bin", "notes.txt", "folder.bin", "pipe.md", "gone.bin"}) {
    summarise(name);
  }
  EXPECT_EQ(openfiles(), before);
}

}  // namespace
