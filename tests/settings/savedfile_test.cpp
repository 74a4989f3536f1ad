// What a save leaves besides the text: the old file's owner, group and mode on the new one, a new
// file's mode from the umask, and the old text under the other names of a hard-linked file.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "settings/settingsfile.h"
#include "support/files.h"
#include "support/needsroot.h"
#include "support/testname.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kSelf = static_cast<uid_t>(-1);  // stands for the test's own user or group

struct ownercase {
  const char* description;
  mode_t mode = 0644;
  uid_t owner = kSelf;
  gid_t group = kSelf;
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const ownercase kOwners[] = {
    {.description = "own file, private", .mode = 0600},
    {.description = "own file, readable by all", .mode = 0644},
    {.description = "own file, group-writable", .mode = 0664},
    {.description = "another user's file", .mode = 0640, .owner = kNobody, .group = kNobody},
    {.description = "own file of another group", .mode = 0660, .group = kNobody},
};

class SavedFile : public testing::TestWithParam<ownercase> {};

TEST_P(SavedFile, KeepsOwnerGroupAndMode) {
  const ownercase& row = GetParam();
  const uid_t owner = row.owner == kSelf ? geteuid() : row.owner;
  const gid_t group = row.group == kSelf ? getegid() : row.group;
  if ((owner != geteuid() || group != getegid()) && geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user or group " << kNeedsRoot;
  }
  const fixture::tempfolder folder;
  const std::string file = folder.file(kSettingsFileName);
  ASSERT_TRUE(fixture::writefile(file, "[DERIDEV]\nrate=1\n"));
  ASSERT_EQ(chown(file.c_str(), owner, group), 0);
  ASSERT_EQ(chmod(file.c_str(), row.mode), 0);

  ASSERT_EQ(writesettings(launchsettings{.rate = 2}, file), std::nullopt);
  struct stat saved {};
  ASSERT_EQ(stat(file.c_str(), &saved), 0);
  EXPECT_EQ(saved.st_uid, owner);
  EXPECT_EQ(saved.st_gid, group);
  EXPECT_EQ(saved.st_mode & 07777, row.mode);
  EXPECT_NE(fixture::readfile(file).find("rate=2"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, SavedFile, testing::ValuesIn(kOwners), fixture::rownames{});

TEST(SavedFile, NewFileTakesItsModeFromTheUmask) {
  const fixture::tempfolder folder;
  const std::string file = folder.file(kSettingsFileName);
  const mode_t previous = umask(027);
  const std::optional<std::string> error = writesettings({}, file);
  umask(previous);
  ASSERT_EQ(error, std::nullopt);
  struct stat saved {};
  ASSERT_EQ(stat(file.c_str(), &saved), 0);
  EXPECT_EQ(saved.st_mode & 07777, 0640u);
}

// Saving by rename gives the settings file a new inode: another name of the old one keeps the
// old text, which the promises say.
TEST(SavedFile, HardLinkKeepsTheOldText) {
  const fixture::tempfolder folder;
  const std::string file = folder.file(kSettingsFileName);
  const std::string other = folder.file("linked.ini");
  const std::string before = "[DERIDEV]\nrate=1\n";
  ASSERT_TRUE(fixture::writefile(file, before));
  ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
  ASSERT_EQ(writesettings(launchsettings{.rate = 2}, file), std::nullopt);
  EXPECT_EQ(fixture::readfile(other), before);
  EXPECT_NE(fixture::readfile(file).find("rate=2"), std::string::npos);
}

}  // namespace
