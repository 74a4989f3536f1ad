// A save that the disk refuses changes nothing and says why: whether no block or inode is free, a
// file size limit stops the write, a quota shows at close, the sync fails or the rename meets a
// busy target, the settings file stays byte for byte as it was, no temporary file is left, and
// the message names the file and the system's reason. A file that a new one could not replace
// with all it has (an ACL or attribute the new file is refused) is written into instead and keeps
// them; a failure part way through that puts its old text back, now or at the next read.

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

// What the new file cannot take: the old file is written into instead, and keeps it. Without the
// list a user it keeps out would get in; without the others no one would lose or gain a right,
// but the file would lose what it had all the same.
struct inplacecase {
  const char* description;
  const char* call;
  int callerrno;
  const char* acl = "";
  const char* xattr = "";  // a user attribute set before the save
};

const inplacecase kInPlace[] = {
    {.description = "an ACL that cannot be kept and keeps someone out",
     .call = "fsetxattr",
     .callerrno = EOPNOTSUPP,
     .acl = "u::rw-,u:65534:---,g::r--,m::r--,o::r--"},
    {.description = "an ACL that only lets more in",
     .call = "fsetxattr",
     .callerrno = EOPNOTSUPP,
     .acl = "u::rw-,u:65534:rw-,g::r--,m::rw-,o::---"},
    {.description = "a user attribute",
     .call = "fsetxattr-user",
     .callerrno = ENOSPC,
     .xattr = "user.note"},
};

std::string userattribute(const std::string& file, const char* name) {
  char value[64];
  const ssize_t size = getxattr(file.c_str(), name, value, sizeof value);
  return size < 0 ? std::string("none: ") + std::strerror(errno)
                  : std::string(value, static_cast<std::size_t>(size));
}

// A settings file of mode 0640 with the row's ACL or attribute; empty text, or why the file
// system cannot hold them.
std::string sharedfile(const std::string& file, const char* acl, const char* xattr) {
  if (!fixture::writefile(file, settingstext()) || chmod(file.c_str(), 0640) != 0) {
    return "cannot write the settings file";
  }
  if (*acl) {
    if (const std::string why = fixture::setacl(file, acl); !why.empty()) {
      return "this file system takes no ACL: " + why;
    }
  }
  if (*xattr && setxattr(file.c_str(), xattr, "x", 1, 0) != 0) {
    return std::string("this file system takes no extended attributes: ") + std::strerror(errno);
  }
  return std::string();
}

class InPlaceSave : public testing::TestWithParam<inplacecase> {};

TEST_P(InPlaceSave, KeepsWhatANewFileCouldNotHave) {
  const inplacecase& row = GetParam();
  const fixture::tempfolder folder;
  const std::string file = folder.file(kSettingsFileName);
  if (const std::string why = sharedfile(file, row.acl, row.xattr); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string acl = fixture::acltext(file);
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  const refusedcase call{.description = row.description,
                         .reason = "",
                         .call = row.call,
                         .how = refusal::failingcall,
                         .callerrno = row.callerrno};
  std::string ended;
  EXPECT_EQ(runfailingsave(call, file, ended), "saved");
  EXPECT_EQ(ended, "status 0");
  const std::string text = fixture::readfile(file);
  EXPECT_TRUE(text.starts_with("; kept by hand\n") && text.find("rate=25") != std::string::npos)
      << "not saved";
  struct stat saved {};
  ASSERT_EQ(stat(file.c_str(), &saved), 0);
  EXPECT_EQ(saved.st_ino, before.st_ino) << "replaced, not written into";
  EXPECT_EQ(saved.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(fixture::acltext(file), acl);
  if (*row.xattr) {
    EXPECT_EQ(userattribute(file, row.xattr), "x");
  }
  EXPECT_EQ(entries(folder.path()), (std::set<std::string>{kSettingsFileName}));
}

INSTANTIATE_TEST_SUITE_P(Table, InPlaceSave, testing::ValuesIn(kInPlace), fixture::rownames{});

// A write into the file that fails once its old text has begun to change: the old text goes back
// at once, or, where that fails too, stays in the journal that the next read puts back.
struct failedinplacecase {
  const char* description;
  const char* calls;    // besides the ACL, which sends the save into the file
  const char* message;  // after "cannot write '<file>': "; a journal's name ends it at "'"
};

const failedinplacecase kFailedInPlace[] = {
    {.description = "a failed sync, the old text put back",
     .calls = "fsync-file-once",
     .message = "a new file could not have its access control list (Input/output error), and "
                "writing into it failed: Input/output error"},
    {.description = "every sync failing, the old text left in the journal",
     .calls = "fsync-file",
     .message = "a new file could not have its access control list (Input/output error), and "
                "writing into it failed: Input/output error; its old text could not be put back "
                "(Input/output error): '"},
};

class FailedInPlace : public testing::TestWithParam<failedinplacecase> {};

TEST_P(FailedInPlace, LeavesTheOldText) {
  const failedinplacecase& row = GetParam();
  const fixture::tempfolder folder;
  const std::string file = folder.file(kSettingsFileName);
  if (const std::string why = sharedfile(file, "u::rw-,u:65534:rw-,g::r--,m::rw-,o::---", "");
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string before = fixture::readfile(file);
  const std::set<std::string> listed = entries(folder.path());
  const std::string calls = std::string("fsetxattr,") + row.calls;
  const refusedcase call{.description = row.description,
                         .reason = "",
                         .call = calls.c_str(),
                         .how = refusal::failingcall,
                         .callerrno = EIO};
  std::string ended;
  const std::string message = runfailingsave(call, file, ended);
  EXPECT_EQ(ended, "status 0");
  const std::string expected = "cannot write '" + file + "': " + row.message;
  if (expected.ends_with("'")) {
    EXPECT_TRUE(message.starts_with(expected + kSettingsFileName + ".saving-") &&
                message.ends_with("' beside it holds it, and the next read puts it back"))
        << message;
  } else {
    EXPECT_EQ(message, expected);
  }
  // The next start reads the file as the settings file: the old text, whole.
  const settingsread read = readsettingsfile(file, folder.path());
  EXPECT_EQ(read.error, std::nullopt);
  EXPECT_EQ(read.record.rate, 3);
  EXPECT_TRUE(fixture::readfile(file) == before) << "the settings file changed";
  EXPECT_EQ(entries(folder.path()), listed) << "the journal stayed";
}

INSTANTIATE_TEST_SUITE_P(Table, FailedInPlace, testing::ValuesIn(kFailedInPlace),
                         fixture::rownames{});

}  // namespace
