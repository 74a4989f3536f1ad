// A save that the disk refuses changes nothing and says why: whether no block or inode is free, a
// file size limit stops the write, a quota shows at close, the sync fails or the rename meets a
// busy target, the settings file stays byte for byte as it was, no temporary file is left, and
// the message names the file and the system's reason.

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/paths.h"
#include "savecrash.h"
#include "settings/settingsfile.h"
#include "support/acl.h"
#include "support/childprocess.h"
#include "support/files.h"
#include "support/needsroot.h"
#include "support/smallfilesystem.h"
#include "support/testname.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// How the save is made to fail.
enum class refusal {
  disk,         // the file system as the row leaves it, the save in this process
  sizelimit,    // RLIMIT_FSIZE below the file's size, the save in a child process
  failingcall,  // one system call fails, the save in the failingsave program
  busytarget,   // the settings file is a mount point, so the rename cannot replace it
};

struct refusedcase {
  const char* description;
  const char* reason;      // the system's text after "cannot write '<file>': "
  const char* mount = "";  // tmpfs options for the settings file's folder; empty: the disk
  // Takes the room away once the settings file is written; false when it cannot.
  std::function<bool(const std::string& folder)> fill = [](const std::string&) { return true; };
  const char* call = "";  // for failingcall: which call fails, and with which errno
  refusal how = refusal::disk;
  int callerrno = 0;
};

const refusedcase kRefusals[] = {
    {.description = "no free blocks",
     .reason = "No space left on device",
     .mount = "size=64k",
     .fill = [](const std::string& folder) { return fixture::fillblocks(folder, "filler", 0); }},
    {.description = "4 KiB free for a longer file",
     .reason = "No space left on device",
     .mount = "size=64k",
     .fill = [](const std::string& folder) { return fixture::fillblocks(folder, "filler", 4096); }},
    {.description = "no free inodes",
     .reason = "No space left on device",
     .mount = "size=1m,nr_inodes=8",
     .fill = fixture::fillinodes},
    {.description = "file size limit", .reason = "File too large", .how = refusal::sizelimit},
    {.description = "failing sync",
     .reason = "Input/output error",
     .call = "fsync",
     .how = refusal::failingcall,
     .callerrno = EIO},
    {.description = "quota that shows at close",
     .reason = "Disk quota exceeded",
     .call = "close",
     .how = refusal::failingcall,
     .callerrno = EDQUOT},
    // Without the list, the user it keeps out would read the file as any other user may.
    {.description = "an ACL that cannot be kept and keeps someone out",
     .reason = "its access control list cannot be kept (Operation not supported), and without it "
               "users that the list keeps out would get in",
     .fill =
         [](const std::string& folder) {
           return fixture::setacl(joinpath(folder, kSettingsFileName),
                                  "u::rw-,u:65534:---,g::r--,m::r--,o::r--")
               .empty();
         },
     .call = "fsetxattr",
     .how = refusal::failingcall,
     .callerrno = EOPNOTSUPP},
    {.description = "rename onto a busy target",
     .reason = "Device or resource busy",
     .how = refusal::busytarget},
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

// 15 KB of settings: the launcher's section and the user's own.
std::string settingstext() {
  std::string text = "; kept by hand\n[DERIDEV]\ntovixdir=/old emulator\nrate=3\n\n[mine]\n";
  for (int i = 0; text.size() < 15000; ++i) {
    text += "entry" + std::to_string(i) + "=a value of the user's own that must not be lost\n";
  }
  return text;
}

std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(tofspath(folder))) {
    names.insert(fromfspath(entry.path().filename()));
  }
  return names;
}

// The failingsave program's output; `ended` says how it ended.
std::string runfailingsave(const refusedcase& row, const std::string& file, std::string& ended) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return "cannot make a pipe";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::string program = FAILINGSAVE_PATH;
  std::string call = row.call;
  std::string error = std::to_string(row.callerrno);
  std::string argument = file;
  char* argv[] = {program.data(), call.data(), error.data(), argument.data(), nullptr};
  pid_t child = -1;
  const bool started = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string output;
  char buffer[512];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  ended = !started || waitpid(child, &status, 0) != child ? "never started"
          : WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                              : "signal " + std::to_string(WTERMSIG(status));
  return output;
}

class RefusedSave : public testing::TestWithParam<refusedcase> {};

TEST_P(RefusedSave, LeavesTheFileAsItWasAndSaysWhy) {
  const refusedcase& row = GetParam();
  std::unique_ptr<fixture::smallfilesystem> small;
  std::unique_ptr<fixture::tempfolder> disk;
  std::string folder;
  if (*row.mount) {
    small = std::make_unique<fixture::smallfilesystem>(row.mount);
    if (!small->mounted()) {
      GTEST_SKIP() << "needs a small file system of its own: " << small->whynot();
    }
    folder = small->path();
  } else {
    disk = std::make_unique<fixture::tempfolder>();
    folder = disk->path();
  }
  const std::string file = joinpath(folder, kSettingsFileName);
  const std::string before = settingstext();
  ASSERT_TRUE(fixture::writefile(file, before));

  // A file bound over the settings file makes it a mount point, which no rename may replace.
  const std::string bound = joinpath(folder, "bound.ini");
  std::unique_ptr<const std::string, void (*)(const std::string*)> unbind(nullptr, nullptr);
  if (row.how == refusal::busytarget) {
    if (geteuid() != 0) {
      GTEST_SKIP() << "binding a file over the settings file " << kNeedsRoot;
    }
    ASSERT_TRUE(fixture::writefile(bound, before));
    ASSERT_EQ(mount(bound.c_str(), file.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    unbind = {&file, [](const std::string* target) { umount2(target->c_str(), MNT_DETACH); }};
  }
  ASSERT_TRUE(row.fill(folder)) << "cannot take the room away";
  const std::set<std::string> listed = entries(folder);

  std::string message;
  std::string ended = "status 0";
  switch (row.how) {
    case refusal::disk:
    case refusal::busytarget:
      message = writesettings(savecrash::firstrecord(), file).value_or("saved");
      break;
    case refusal::sizelimit: {
      const fixture::childoutcome outcome = fixture::runinchild([&file] {
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
          return std::string("cannot set the limit");
        }
        return writesettings(savecrash::firstrecord(), file).value_or("saved");
      });
      message = outcome.text;
      ended = fixture::describeend(outcome);
      break;
    }
    case refusal::failingcall:
      message = runfailingsave(row, file, ended);
      break;
  }

  EXPECT_EQ(ended, "status 0") << "the saving process did not end normally";
  EXPECT_EQ(message, "cannot write '" + file + "': " + row.reason);
  EXPECT_TRUE(fixture::readfile(file) == before) << "the settings file changed";
  EXPECT_EQ(entries(folder), listed) << "the save left a file behind";
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedSave, testing::ValuesIn(kRefusals), fixture::rownames{});

// What the new file cannot take and whose loss lets no one in: the save goes through without it
// and says so. The owning group keeps its own right (r--), never the ACL's mask (rw-).
struct droppedcase {
  const char* description;
  const char* call;
  int callerrno;
  const char* acl = "";
  const char* xattr = "";  // a user attribute set before the save
  const char* without;     // what the message says the file was saved without
};

const droppedcase kDropped[] = {
    {.description = "an ACL that only lets more in",
     .call = "fsetxattr",
     .callerrno = EOPNOTSUPP,
     .acl = "u::rw-,u:65534:rw-,g::r--,m::rw-,o::---",
     .without = "its access control list (Operation not supported)"},
    {.description = "a user attribute",
     .call = "fsetxattr-user",
     .callerrno = ENOSPC,
     .xattr = "user.note",
     .without = "its extended attribute 'user.note' (No space left on device)"},
};

class DroppedAttribute : public testing::TestWithParam<droppedcase> {};

TEST_P(DroppedAttribute, SavedWithoutItAndSaidSo) {
  const droppedcase& row = GetParam();
  const fixture::tempfolder folder;
  const std::string file = folder.file(kSettingsFileName);
  ASSERT_TRUE(fixture::writefile(file, settingstext()));
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  if (*row.acl) {
    const std::string why = fixture::setacl(file, row.acl);
    if (!why.empty()) {
      GTEST_SKIP() << "this file system takes no ACL: " << why;
    }
  }
  if (*row.xattr && setxattr(file.c_str(), row.xattr, "x", 1, 0) != 0) {
    GTEST_SKIP() << "this file system takes no extended attributes: " << std::strerror(errno);
  }
  const refusedcase call{.description = row.description,
                         .reason = "",
                         .call = row.call,
                         .how = refusal::failingcall,
                         .callerrno = row.callerrno};
  std::string ended;
  EXPECT_EQ(runfailingsave(call, file, ended), "'" + file + "' was saved without " + row.without);
  EXPECT_EQ(ended, "status 0");
  EXPECT_NE(fixture::readfile(file).find("rate=25"), std::string::npos) << "not saved";
  struct stat saved {};
  ASSERT_EQ(stat(file.c_str(), &saved), 0);
  EXPECT_EQ(saved.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(folder.path()), (std::set<std::string>{kSettingsFileName}));
}

INSTANTIATE_TEST_SUITE_P(Table, DroppedAttribute, testing::ValuesIn(kDropped), fixture::rownames{});

}  // namespace
