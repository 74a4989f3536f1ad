// What a save leaves besides the text: the old file's owner, group and mode on the new one, its
// ACL and extended attributes, a new file's mode from the umask, and the old text under the other
// names of a hard-linked file.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <map>
#include <string>

#include "settings/settingsfile.h"
#include "support/acl.h"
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

struct attributecase {
  const char* description;
  const char* acl = "";                         // the file's ACL before the save; empty: none
  std::map<std::string, std::string> xattrs{};  // its extended attributes before the save
  const char* folderdefault = "";               // the folder's default ACL; empty: none
  mode_t mode = 0640;
};

const attributecase kAttributes[] = {
    {.description = "a named user and a mask", .acl = "u::rw-,u:65534:rw-,g::r--,m::rw-,o::---"},
    {.description = "a named group kept out", .acl = "u::rw-,g::r--,g:65534:---,m::r--,o::r--"},
    {.description = "user attributes",
     .xattrs = {{"user.note", "kept by hand"}, {"user.empty", ""}}},
    {.description = "ACL and attributes",
     .acl = "u::rw-,u:65534:r--,g::---,m::r--,o::---",
     .xattrs = {{"user.origin", std::string("\0\xFF binary", 9)}}},
    // A new file takes the folder's default ACL; the saved one has what the old one had: none.
    {.description = "no ACL in a folder with a default one",
     .folderdefault = "u::rwx,u:65534:rwx,g::r-x,m::rwx,o::---"},
};

std::map<std::string, std::string> userattributes(const std::string& path) {
  std::map<std::string, std::string> found;
  std::string names(65536, '\0');
  const ssize_t length = listxattr(path.c_str(), names.data(), names.size());
  for (std::size_t at = 0; length > 0 && at < static_cast<std::size_t>(length);) {
    const std::string name(std::string_view(names.data() + at));
    at += name.size() + 1;
    std::string value(65536, '\0');
    const ssize_t size = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (name.starts_with("user.") && size >= 0) {
      found[name] = value.substr(0, static_cast<std::size_t>(size));
    }
  }
  return found;
}

class SavedAttributes : public testing::TestWithParam<attributecase> {};

TEST_P(SavedAttributes, KeepsTheAclAndAttributes) {
  const attributecase& row = GetParam();
  const fixture::tempfolder folder;
  const std::string file = folder.file(kSettingsFileName);
  ASSERT_TRUE(fixture::writefile(file, "[DERIDEV]\nrate=1\n"));
  ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
  if (*row.acl) {
    const std::string why = fixture::setacl(file, row.acl);
    if (!why.empty()) {
      GTEST_SKIP() << "this file system takes no ACL: " << why;
    }
  }
  for (const auto& [name, value] : row.xattrs) {
    if (setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
      GTEST_SKIP() << "this file system takes no extended attributes: " << std::strerror(errno);
    }
  }
  if (*row.folderdefault) {
    ASSERT_EQ(fixture::setdefaultacl(folder.path(), row.folderdefault), "");
  }
  const std::string acl = fixture::acltext(file);
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  ASSERT_EQ(writesettings(launchsettings{.rate = 2}, file), std::nullopt);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "not replaced";
  EXPECT_EQ(fixture::acltext(file), acl);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(userattributes(file), row.xattrs);
  EXPECT_NE(fixture::readfile(file).find("rate=2"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, SavedAttributes, testing::ValuesIn(kAttributes),
                         fixture::rownames{});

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
