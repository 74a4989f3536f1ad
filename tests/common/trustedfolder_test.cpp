/*
 * Runs opentrustedfolder over small trees, one for each row of a table, and checks either the
 * fault it names or the folder it holds open. The rows cover who may write to a folder, who owns a
 * folder or link, where links lead, and what happens to missing folders. A row builds its tree
 * first, then the walk runs, and a row that expects a fault ends there. Success is judged by the
 * identity of the open folder, not by its path, since the way to it may go through links.
 */
#include "common/trustedfolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "common/paths.h"
#include "support/files.h"
#include "support/needsroot.h"
#include "support/testname.h"

namespace {

// Serves as both user and group. The rows that use it run as root, so it only has to differ from
// root's id; lchown needs no account behind the number.
constexpr uid_t kNobody = 65534;

// A row builds its tree in a folder of the test's own (`at` gives a path in it), then walks to
// `path` there. `fault` empty: the walk holds `path` open (`made`: and made it, mode 0700).
struct walkcase {
  const char* description;
  // Rows that leave this out start from an empty folder.
  void (*build)(const fixture::tempfolder& at) = [](const fixture::tempfolder&) {};
  std::string path = "a/b";
  std::string fault = {};  // in the test's folder
  std::string reason = {};
  std::string folder = "a/b";  // what the walk holds, when it succeeds
  bool makemissing = false;
  bool made = false;
  bool root = false;  // needs root to give something to another user
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

// mkdir's mode is cut by the umask: under 022, 0777 would become 0755 and the row would no longer
// show a folder others may write to. chmod sets the mode in full.
void folders(const fixture::tempfolder& at, mode_t mode) {
  mkdir(at.file("a").c_str(), mode);
  chmod(at.file("a").c_str(), mode);
  mkdir(at.file("a/b").c_str(), 0700);
}

// `target` is stored as written and counts from the folder holding the link, while `name` counts
// from the test's folder. A failure is recorded but does not stop the row.
void link(const fixture::tempfolder& at, const char* target, const char* name) {
  if (symlink(target, at.file(name).c_str()) != 0) {
    ADD_FAILURE() << "cannot link " << name << ": " << std::strerror(errno);
  }
}

// lchown changes a link itself; chown would follow "s/l" and give away the folder it leads to.
void givetonobody(const std::string& path) {
  if (lchown(path.c_str(), kNobody, kNobody) != 0) {
    ADD_FAILURE() << "cannot give " << path << " to nobody: " << std::strerror(errno);
  }
}

const walkcase kWalks[] = {
    {.description = "folders of the user's own",
     .build = [](const fixture::tempfolder& at) { folders(at, 0700); }},
    {.description = "a folder on the way all may write to",
     .build = [](const fixture::tempfolder& at) { folders(at, 0777); },
     .fault = "a",
     .reason = "writable by others and not sticky"},
    {.description = "a folder on the way its group may write to",
     .build = [](const fixture::tempfolder& at) { folders(at, 0770); },
     .fault = "a",
     .reason = "writable by others and not sticky"},
    {.description = "a sticky folder on the way all may write to",
     .build = [](const fixture::tempfolder& at) { folders(at, 01777); }},
    {.description = "the folder itself all may write to",
     .build =
         [](const fixture::tempfolder& at) {
           folders(at, 0700);
           // "a" passes at 0700, so the fault can only come from the last folder, which is held to
           // the same rule as those on the way.
           chmod(at.file("a/b").c_str(), 0777);
         },
     .fault = "a/b",
     .reason = "writable by others and not sticky"},
    {.description = "a link of the user's own on the way",
     .build =
         [](const fixture::tempfolder& at) {
           folders(at, 0700);
           // The walk must end in the same "a/b" that the row expects by default, reached by
           // another name.
           link(at, "a", "l");
         },
     .path = "l/b"},
    {.description = "a link that climbs back with dot-dot",
     .build =
         [](const fixture::tempfolder& at) {
           folders(at, 0700);
           // From inside "a" the target goes up, into "a", up and into "a" again, so "a/up/b" is
           // "a/b".
           link(at, "../a/../a", "a/up");
         },
     .path = "a/up/b"},
    {.description = "a link into a folder all may write to",
     .build =
         [](const fixture::tempfolder& at) {
           folders(at, 0777);
           // The link itself is acceptable; the fault names the folder it leads to, "a", not "l".
           link(at, "a", "l");
         },
     .path = "l/b",
     .fault = "a",
     .reason = "writable by others and not sticky"},
    {.description = "links in a loop",
     .build =
         [](const fixture::tempfolder& at) {
           // The walk starts at l1, so the odd links it meets are l1 and the even ones l2. The
           // 41st is one too many and is therefore reported as l1.
           link(at, "l2", "l1");
           link(at, "l1", "l2");
         },
     .path = "l1/b",
     .fault = "l1",  // the 41st
     .reason = "too many symbolic links"},
    {.description = "a file on the way",
     .build = [](const fixture::tempfolder& at) { at.write("a", "a file"); },
     .fault = "a",
     .reason = "not a folder"},
    {.description = "missing folders, not to be made",
     .fault = "a",
     .reason = "impossible to open: No such file or directory"},
    {.description = "missing folders, made", .makemissing = true, .made = true},
    {.description = "a folder on the way of another user's",
     .build =
         [](const fixture::tempfolder& at) {
           // 0755 lets nobody but the owner write, which leaves the owner as the only fault to
           // find.
           folders(at, 0755);
           givetonobody(at.file("a"));
         },
     .fault = "a",
     .reason = "owned by another user",
     .root = true},
    {.description = "a link another user planted in a sticky folder",
     .build =
         [](const fixture::tempfolder& at) {
           folders(at, 0700);
           mkdir(at.file("s").c_str(), 01777);
           // The sticky bit stops others from renaming or removing what is not theirs, so "s"
           // passes. They can still add a link of their own, and that is what the walk must
           // refuse.
           chmod(at.file("s").c_str(), 01777);
           link(at, "../a", "s/l");
           // Only the link changes hands; "a" and "a/b" behind it stay acceptable, so the fault
           // must be the link.
           givetonobody(at.file("s/l"));
         },
     .path = "s/l/b",
     .fault = "s/l",
     .reason = "a symbolic link owned by another user",
     .root = true},
};

class TrustedFolder : public testing::TestWithParam<walkcase> {};

TEST_P(TrustedFolder, HoldsOnlyAFolderNoOtherUserCanSwap) {
  const walkcase& row = GetParam();
  if (row.root && geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user " << kNeedsRoot;
  }
  const fixture::tempfolder at;
  row.build(at);
  const trustedfolderopen opened = opentrustedfolder(at.file(row.path), row.makemissing);
  if (!row.fault.empty()) {
    EXPECT_FALSE(opened.folder.valid());
    // The fault comes back as a whole path, so the row's short form is put under the test's folder
    // before comparing.
    EXPECT_EQ(opened.fault, at.file(row.fault));
    EXPECT_EQ(opened.reason, row.reason);
    return;
  }
  ASSERT_TRUE(opened.folder.valid()) << opened.fault << ": " << opened.reason;
  struct stat held {};
  struct stat expected {};
  ASSERT_EQ(fstat(opened.folder.get(), &held), 0);
  ASSERT_EQ(stat(at.file(row.folder).c_str(), &expected), 0);
  // An inode number is unique only within its device, so both must match to prove that this is the
  // same folder.
  EXPECT_EQ(held.st_ino, expected.st_ino);
  EXPECT_EQ(held.st_dev, expected.st_dev);
  if (row.made) {
    // Both missing folders must be private, not just the last; the mask 07777 also shows a stray
    // sticky or set-id bit.
    for (const char* made : {"a", "a/b"}) {
      struct stat info {};
      ASSERT_EQ(stat(at.file(made).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Walks, TrustedFolder, testing::ValuesIn(kWalks), fixture::rownames{});

}  // namespace
