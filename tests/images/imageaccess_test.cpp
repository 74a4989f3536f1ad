#include "images/imageaccess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/testname.h"

namespace {

struct halfcase {
  std::int64_t value;
  std::int64_t half;
};

class HalfRound : public testing::TestWithParam<halfcase> {};

TEST_P(HalfRound, TiesGoToTheEvenNeighbour) {
  EXPECT_EQ(halfround(GetParam().value), GetParam().half);
}

INSTANTIATE_TEST_SUITE_P(Values, HalfRound,
                         testing::Values(halfcase{0, 0}, halfcase{1, 0}, halfcase{2, 1},
                                         halfcase{3, 2}, halfcase{5, 2}, halfcase{7, 4},
                                         halfcase{64, 32}, halfcase{-1, 0}, halfcase{-3, -2},
                                         halfcase{-5, -2}, halfcase{0x140000003, 0xA0000002}),
                         fixture::rownames{
                             [](const halfcase& row) { return std::to_string(row.value); }});

struct extcase {
  const char* filename;
  const char* ext;
};

class ExtensionText : public testing::TestWithParam<extcase> {};

TEST_P(ExtensionText, IsTheLastThreeCharactersUpperCased) {
  EXPECT_EQ(extensiontext(GetParam().filename), GetParam().ext);
}

INSTANTIATE_TEST_SUITE_P(Names, ExtensionText,
                         testing::Values(extcase{"game.md", ".MD"}, extcase{"GAME.Bin", "BIN"},
                                         extcase{"x.smd", "SMD"}, extcase{"Racer.mgd", "MGD"},
                                         extcase{"notes.txt", "TXT"}, extcase{"md", "MD"},
                                         extcase{"", ""}),
                         fixture::rownames{[](const extcase& row) { return row.filename; }});

struct joincase {
  const char* astring;
  const char* bstring;
  int length;
  const char* joined;
};

class JoinRom : public testing::TestWithParam<joincase> {};

TEST_P(JoinRom, PutsEachEvenByteBeforeItsOddByte) {
  const joincase& row = GetParam();
  EXPECT_EQ(joinrom(row.astring, row.bstring, row.length), row.joined);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinRom,
    testing::Values(joincase{"ACE", "BDF", 6, "BADCFE"}, joincase{"ACE", "BDF", 4, "BADC"},
                    joincase{"ACE", "BDF", 3, "BADC"},    // 1.5 pairs round to 2
                    joincase{"ACE", "BDF", 5, "BADC"},    // 2.5 pairs round to 2
                    joincase{"ACE", "BDF", 7, "BADCFE"},  // 3.5 pairs round to 4: no 4th pair
                    joincase{"ACE", "BDF", 1, ""}, joincase{"ACE", "BDF", 0, ""},
                    joincase{"AC", "B", 4, "BAC"}, joincase{"", "", 4, ""}),
    fixture::rownames{[](const joincase& row) {
      return std::string(row.joined) + "_" + std::to_string(row.length);
    }});

// File byte n of a position test image: distinct for the first 251 neighbours.
char filebyte(std::int64_t n) {
  return static_cast<char>(0x30 + n % 251);
}

// A read of `length` cartridge bytes from `offset`, from an image of `lofile` bytes, and where in
// the file its runs start: the plain run at `evenstart`, or the split layouts' even and odd runs
// at `evenstart` and `oddstart`.
struct positioncase {
  const char* ext;
  std::int64_t lofile;
  int offset;
  int length;
  std::int64_t evenstart;  // the plain run's start for "BIN"
  std::int64_t oddstart;
  const char* why;
};

// What a read from those starts gives: pairs of even and odd bytes for the split layouts, blanks
// for what lies past the end of the file.
std::string expectedread(const positioncase& row) {
  const auto at = [&row](std::int64_t n) { return n < row.lofile ? filebyte(n) : ' '; };
  std::string expected;
  if (std::string(row.ext) == "BIN") {
    for (int i = 0; i < row.length; ++i) {
      expected += at(row.evenstart + i);
    }
    return expected;
  }
  for (std::int64_t i = 0; i < halfround(row.length); ++i) {
    expected += at(row.evenstart + i);
    expected += at(row.oddstart + i);
  }
  return expected;
}

class Positions : public testing::TestWithParam<positioncase> {};

TEST_P(Positions, ReadFromTheLayoutsPlaces) {
  const positioncase& row = GetParam();
  fixture::tempfolder folder;
  std::string bytes(static_cast<std::size_t>(row.lofile), '\0');
  for (std::int64_t n = 0; n < row.lofile; ++n) {
    bytes[static_cast<std::size_t>(n)] = filebyte(n);
  }
  const std::string path = folder.file("image");
  ASSERT_TRUE(fixture::writefile(path, bytes));
  openresult opened = openimagefile(path);
  ASSERT_EQ(opened.error, "");
  ASSERT_EQ(opened.image.length(), row.lofile);

  EXPECT_EQ(getrom(opened.image, row.offset, row.length, row.lofile, row.ext), expectedread(row))
      << row.why;
  EXPECT_EQ(opened.image.readerror(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Positions,
    testing::Values(
        positioncase{"BIN", 1024, 0x100, 32, 0x100, 0, "plain: file byte n is cartridge byte n"},
        positioncase{"BIN", 1024, 0x1F0, 3, 0x1F0, 0, "plain: three bytes give three"},
        positioncase{".MD", 1024, 0x100, 32, 512 + 128, 128, "half-split, even length"},
        positioncase{"MGD", 1024, 0x1F0, 3, 512 + 248, 248, "half-split: three bytes give four"},
        positioncase{".MD", 1024, 0x100, 1, 0, 0, "half a pair rounds to none"},
        positioncase{".MD", 1025, 0x100, 32, 641, 128, "odd length: 641.5 rounds up to 642"},
        positioncase{".MD", 1027, 0x100, 32, 641, 128, "odd length: 642.5 rounds down to 642"},
        positioncase{".MD", 7920, 0x100, 32, 4088, 128, "even half at 4088"},
        positioncase{".MD", 7921, 0x100, 32, 4089, 128, "odd length: 4089.5 rounds up"},
        positioncase{".MD", 7923, 0x100, 32, 4089, 128, "odd length: 4090.5 rounds down"},
        positioncase{"SMD", 20000, 0x100, 32, 8704 + 128, 512 + 128, "first block"},
        positioncase{"SMD", 20000, 0x1F0, 3, 8704 + 248, 512 + 248, "3 bytes give 4"},
        positioncase{"BIN", 0x110, 0x100, 32, 0x100, 0, "file ends inside the run"},
        positioncase{".MD", 0x90, 0x100, 32, 0x48 + 128, 128, "even half past the end"},
        positioncase{"SMD", 8704 + 130, 0x100, 32, 8704 + 128, 512 + 128, "even run cut"},
        positioncase{"SMD", 0, 0x100, 32, 8704 + 128, 512 + 128, "empty file: all blanks"}),
    fixture::rownames{[](const positioncase& row) { return row.why; }});

// Reads that start before, inside and past the windows already read, run across a window's end
// or past the file's end, or outgrow the cache, give what reads of their own would.
TEST(GetRom, ReadsInAnyOrderGiveTheFileBytes) {
  constexpr std::int64_t kLength = 3000;
  fixture::tempfolder folder;
  std::string bytes(kLength, '\0');
  for (std::int64_t n = 0; n < kLength; ++n) {
    bytes[static_cast<std::size_t>(n)] = filebyte(n);
  }
  ASSERT_TRUE(fixture::writefile(folder.file("image.bin"), bytes));
  openresult opened = openimagefile(folder.file("image.bin"));
  ASSERT_EQ(opened.error, "");

  const std::vector<std::pair<int, int>> reads = {
      {0x100, 32}, {0x2F0, 32}, {0x80, 16}, {0x400, 1500}, {2990, 20}, {0, 4},
      {600, 4},    {1200, 4},   {1800, 4},  {2400, 4},     {0, 700},   {kLength, 2}};
  for (const auto& [position, length] : reads) {
    std::string expected;
    for (std::int64_t n = position; n < position + length; ++n) {
      expected += n < kLength ? filebyte(n) : ' ';
    }
    EXPECT_EQ(getbin(opened.image, position, length), expected) << position << " " << length;
  }
  EXPECT_EQ(opened.image.readerror(), 0);
}

TEST(GetRom, UnknownExtensionReadsNothing) {
  // No descriptor at all: any read would fail and leave its error behind.
  imagefile image(-1, 4096);
  EXPECT_EQ(getrom(image, 0x100, 32, image.length(), "TXT"), "");
  EXPECT_EQ(getrom(image, 0x100, 32, image.length(), "MD"), "");
  EXPECT_EQ(image.readerror(), 0);
}

TEST(GetRom, FailedReadLeavesBlanksAndItsReason) {
  imagefile image(-1, 4096);
  EXPECT_EQ(getbin(image, 0x100, 4), "    ");
  EXPECT_EQ(image.readerror(), EBADF);
}

}  // namespace
