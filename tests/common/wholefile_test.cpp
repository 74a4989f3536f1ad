// Whole-file reads within their limit (by the file's status and by what a read finds, for files
// that grow or claim no size), and replaces relative to an open folder that neither follow a link
// in the file's place nor land elsewhere when the folder is renamed meanwhile.

#include "common/wholefile.h"
#include "common/boundedread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/testname.h"

namespace {

struct limitcase {
  const char* description;
  std::string bytes;  // written as the file "f", unless `path` names another file
  const char* path = "";
  std::uint64_t limit = 16;
  bool toolarge = false;
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const limitcase kLimits[] = {
    {.description = "empty", .bytes = ""},
    {.description = "at the limit", .bytes = std::string(16, 'x')},
    {.description = "one byte more", .bytes = std::string(17, 'x'), .toolarge = true},
    // The kernel's own files claim a size of 0 and hold more: found out while reading.
    {.description = "claims 0 bytes, holds more", .path = "/proc/self/maps", .toolarge = true},
    {.description = "claims 0 bytes, within the limit",
     .path = "/proc/self/maps",
     .limit = kWholeFileLimit},
};

class WholeFileLimit : public testing::TestWithParam<limitcase> {};

TEST_P(WholeFileLimit, ReadsWithinItOrSaysHowLarge) {
  const limitcase& row = GetParam();
  const fixture::tempfolder folder;
  const std::string path = *row.path ? row.path : folder.file("f");
  if (!*row.path) {
    ASSERT_TRUE(folder.write("f", row.bytes));
  }
  const wholefileread read = readwholefile(path, row.limit);
  EXPECT_EQ(read.toolarge, row.toolarge);
  if (row.toolarge) {
    EXPECT_GT(read.size, row.limit);
    EXPECT_EQ(read.error, toolargereason(read.size, "a file read whole"));
    EXPECT_TRUE(read.bytes.empty());
  } else {
    EXPECT_EQ(read.error, "");
    if (!*row.path) {
      EXPECT_EQ(read.bytes, row.bytes);
    } else {
      EXPECT_FALSE(read.bytes.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WholeFileLimit, testing::ValuesIn(kLimits), fixture::rownames{});

TEST(WholeFileLimit, TextNamesTheSize) {
  EXPECT_EQ(toolargereason(268435457, "a settings file"),
            "it is 268435457 bytes, more than a settings file can be");
}

// Another process appends while the file is read: each read gives at most the limit, or says the
// file is too large, never more and never a mixture.
TEST(WholeFileLimit, FileGrowingWhileRead) {
  const fixture::tempfolder folder;
  const std::string path = folder.file("growing");
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 20;
  ASSERT_TRUE(fixture::writefile(path, std::string(kLimit / 2, 'x')));
  std::atomic<bool> stop{false};
  std::thread grower([&path, &stop] {
    const filedescriptor out(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    const std::string chunk(4096, 'x');
    while (!stop && out.valid()) {
      if (write(out.get(), chunk.data(), chunk.size()) <= 0) {
        break;
      }
    }
  });
  bool sawtoolarge = false;
  for (int i = 0; i < 200 && !sawtoolarge; ++i) {
    const wholefileread read = readwholefile(path, kLimit);
    if (read.toolarge) {
      sawtoolarge = true;
      EXPECT_GT(read.size, kLimit);
      EXPECT_TRUE(read.bytes.empty());
    } else {
      ASSERT_EQ(read.error, "");
      EXPECT_LE(read.bytes.size(), kLimit);
      EXPECT_EQ(read.bytes.find_first_not_of('x'), std::string::npos);
    }
  }
  stop = true;
  grower.join();
  EXPECT_TRUE(sawtoolarge) << "the file never grew past the limit";
}

class WholeFileAt : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.makefolder("dir"));
    dir_.reset(open(folder_.file("dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir_.valid());
  }

  fixture::tempfolder folder_;
  filedescriptor dir_;
};

TEST_F(WholeFileAt, ReplacesAndReadsBack) {
  ASSERT_EQ(replacewholefileat(dir_.get(), "conf", "one"), std::nullopt);
  ASSERT_EQ(replacewholefileat(dir_.get(), "conf", "two"), std::nullopt);
  EXPECT_EQ(readwholefileat(dir_.get(), "conf").bytes, "two");
  EXPECT_TRUE(readwholefileat(dir_.get(), "none").missing);
}

// A link put in the file's place is replaced, not written through, and not read through.
TEST_F(WholeFileAt, LinkInThePlaceIsNotFollowed) {
  ASSERT_TRUE(folder_.write("victim", "keep"));
  ASSERT_EQ(symlink(folder_.file("victim").c_str(), folder_.file("dir/conf").c_str()), 0);
  EXPECT_EQ(readwholefileat(dir_.get(), "conf").error, kNotOrdinaryReason);
  ASSERT_EQ(replacewholefileat(dir_.get(), "conf", "new"), std::nullopt);
  EXPECT_EQ(fixture::readfile(folder_.file("victim")), "keep");
  struct stat info {};
  ASSERT_EQ(lstat(folder_.file("dir/conf").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

// The folder renamed and another put under its old name: the save lands in the folder opened.
TEST_F(WholeFileAt, RenamedFolderKeepsTheSave) {
  ASSERT_EQ(rename(folder_.file("dir").c_str(), folder_.file("moved").c_str()), 0);
  ASSERT_TRUE(folder_.makefolder("dir"));
  ASSERT_EQ(replacewholefileat(dir_.get(), "conf", "new"), std::nullopt);
  EXPECT_EQ(fixture::readfile(folder_.file("moved/conf")), "new");
  EXPECT_TRUE(readwholefile(folder_.file("dir/conf")).missing);
}

}  // namespace
