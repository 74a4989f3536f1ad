// What a save leaves besides the text: the old file's owner, group and mode on the new one, its
// ACL and extended attributes, a new file's mode from the umask, the old text under the other
// names of a hard-linked file, and another user's file saved by one who may write it but not give
// a new file to its owner: written into, it stays its owner's with all it had.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "common/paths.h"
#include "settings/settingsfile.h"
#include "support/acl.h"
#include "support/childprocess.h"
#include "support/files.h"
#include "support/needsroot.h"
#include "support/testname.h"
#include "support/unprivileged.h"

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

// A user of no account, who owns the shared file; the saver is "nobody", a member of its group.
constexpr uid_t kOwner = 4242;

struct sharedcase {
  const char* description;
  mode_t mode;
  uid_t owner = kOwner;
  const char* acl = "";  // the file's ACL before the save; empty: none
  bool inplace = true;   // written into (the same inode), not replaced
  mode_t foldermode = 02775;
  const char* refusal = "";  // the reason after "cannot write '<file>': "; empty: saved
};

const sharedcase kShared[] = {
    {.description = "a group-writable file of another user", .mode = 0660},
    {.description = "an ACL grant on another user's private file",
     .mode = 0600,
     .acl = "u::rw-,u:65534:rw-,g::---,m::rw-,o::---"},
    // Nothing to keep that a new file would not have: replaced, whole at every moment.
    {.description = "the saver's own file in the shared folder",
     .mode = 0664,
     .owner = kNobody,
     .inplace = false},
    // Neither a new file nor a journal beside it can be made: refused, the file as it was.
    {.description = "a group-writable file in a folder the group may not write",
     .mode = 0660,
     .foldermode = 0755,
     .refusal = "Permission denied"},
};

std::set<std::string> names(const std::string& folder) {
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    found.insert(entry.path().filename().string());
  }
  return found;
}

// Whether `user` may open `file` for reading and writing: "yes", or the reason not.
std::string mayreadandwrite(uid_t user, const std::string& file) {
  return fixture::runinchild([user, &file] {
           if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) {
             return std::string("cannot become the user");
           }
           const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
           std::string answer = fd >= 0 ? "yes" : std::strerror(errno);
           if (fd >= 0) {
             close(fd);
           }
           return answer;
         })
      .text;
}

class SharedFile : public testing::TestWithParam<sharedcase> {};

TEST_P(SharedFile, StaysItsOwnersWithAllItHad) {
  const sharedcase& row = GetParam();
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user " << kNeedsRoot;
  }
  // A folder of the owner's that the group may write (set-group-ID, as a shared one is).
  const fixture::tempfolder top;
  ASSERT_EQ(chmod(top.path().c_str(), 0711), 0);
  const std::string folder = top.file("shared");
  ASSERT_EQ(mkdir(folder.c_str(), 0775), 0);
  ASSERT_EQ(chown(folder.c_str(), kOwner, kNobody), 0);
  ASSERT_EQ(chmod(folder.c_str(), row.foldermode), 0);
  const std::string file = joinpath(folder, kSettingsFileName);
  ASSERT_TRUE(fixture::writefile(file, "; the owner's\n[DERIDEV]\nrate=1\n"));
  ASSERT_EQ(chown(file.c_str(), row.owner, kNobody), 0);
  ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
  if (*row.acl) {
    const std::string why = fixture::setacl(file, row.acl);
    if (!why.empty()) {
      GTEST_SKIP() << "this file system takes no ACL: " << why;
    }
  }
  const std::string acl = fixture::acltext(file);
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  const std::optional<std::string> saved = asunprivileged(
      [&file] { return writesettings(launchsettings{.rate = 2}, file).value_or("saved"); });
  ASSERT_TRUE(saved) << "cannot become the unprivileged user";
  EXPECT_EQ(*saved, *row.refusal ? "cannot write '" + file + "': " + row.refusal : "saved");
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(fixture::acltext(file), acl);
  EXPECT_EQ(after.st_ino == before.st_ino, row.inplace) << "written into the file, or replaced";
  const std::string text = fixture::readfile(file);
  EXPECT_TRUE(text.starts_with("; the owner's\n") &&
              (text.find("rate=2") != std::string::npos) == !*row.refusal)
      << text;
  EXPECT_EQ(mayreadandwrite(row.owner, file), "yes") << "the owner";
  EXPECT_EQ(names(folder), (std::set<std::string>{kSettingsFileName})) << "left a file behind";
}

INSTANTIATE_TEST_SUITE_P(Table, SharedFile, testing::ValuesIn(kShared), fixture::rownames{});

}  // namespace
