// Another program's lease on the settings file: reading it and saving it neither waits for the
// lease to be broken nor replaces the file; both say which file and why.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "savecrash.h"
#include "settings/settingsfile.h"
#include "support/files.h"
#include "support/leaseholder.h"

namespace {

using std::chrono::steady_clock;

// Far below the kernel's lease break time (45 s by default), which a blocking open would wait.
constexpr auto kNoWait = std::chrono::seconds(10);

TEST(Lease, ReadAndSaveNeitherWaitNorReplace) {
  const fixture::tempfolder folder;
  const std::string file = folder.file(kSettingsFileName);
  const std::string before = "[DERIDEV]\ntovixdir=/emu\nrate=7\n[mine]\nkept=1\n";
  ASSERT_TRUE(fixture::writefile(file, before));
  fixture::leaseholder lease(file);
  if (!lease.whynot().empty()) {
    GTEST_SKIP() << lease.whynot();
  }

  const std::string locked = "cannot read '" + file + "': another program holds it locked";
  const auto started = steady_clock::now();
  const settingsread read = readsettingsfile(file, folder.path());
  EXPECT_EQ(read.error, locked);
  EXPECT_EQ(read.record, launchsettings{.gamesdir = folder.path()});
  EXPECT_EQ(writesettings(savecrash::firstrecord(), file), locked);
  EXPECT_LT(steady_clock::now() - started, kNoWait) << "the reads waited for the lease";
  lease.release();  // before a look at the file that would wait itself
  EXPECT_TRUE(fixture::readfile(file) == before) << "the settings file changed";
}

}  // namespace
