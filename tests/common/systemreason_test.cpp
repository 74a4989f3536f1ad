// The system's reasons read in English under a locale whose own texts are German, in the reasons
// the launcher's messages carry, and from threads asking at once.

#include "common/systemreason.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/boundedread.h"
#include "common/wholefile.h"
#include "support/builtlocale.h"
#include "support/files.h"
#include "support/testname.h"

namespace {

struct reasoncase {
  const char* description;
  int error;
  const char* english;
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const reasoncase kReasons[] = {
    {.description = "a missing file", .error = ENOENT, .english = "No such file or directory"},
    {.description = "no right", .error = EACCES, .english = "Permission denied"},
    {.description = "a full disk", .error = ENOSPC, .english = "No space left on device"},
    {.description = "a number the system does not know",
     .error = 123456,
     .english = "Unknown error 123456"},
};

// LANG=de_DE.UTF-8 as the window's setlocale(LC_ALL, "") takes it; built once for a suite.
class GermanLocale : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    german = std::make_unique<fixture::builtlocale>("de_DE.UTF-8", "de_DE", "UTF-8");
  }
  static void TearDownTestSuite() { german.reset(); }

  void SetUp() override {
    if (!german->whynot().empty()) {
      GTEST_SKIP() << "no German locale: " << german->whynot();
    }
    // Without the system's German texts (package libc-l10n) there is nothing to keep out.
    if (std::string(std::strerror(ENOENT)) == "No such file or directory") {
      GTEST_SKIP() << "the system has no German texts for its errors (package libc-l10n)";
    }
  }

  static inline std::unique_ptr<fixture::builtlocale> german;
};

class GermanReasons : public GermanLocale, public testing::WithParamInterface<reasoncase> {};

TEST_P(GermanReasons, ReadInEnglish) {
  EXPECT_EQ(systemreason(GetParam().error), GetParam().english);
}

INSTANTIATE_TEST_SUITE_P(SystemReason, GermanReasons, testing::ValuesIn(kReasons),
                         fixture::rownames{});

TEST_F(GermanLocale, ReadReasonIsEnglish) {
  const fixture::tempfolder folder;
  const std::string loop = folder.file("loop");
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  EXPECT_EQ(readwholefile(loop).error, "Too many levels of symbolic links");
}

TEST_F(GermanLocale, SaveReasonIsEnglish) {
  const fixture::tempfolder folder;
  EXPECT_EQ(replacewholefile(folder.file("gone/deridev.ini"), "x"), "No such file or directory");
}

// Texts the system makes up for numbers it does not know sit in a buffer: each thread's own.
TEST(SystemReason, ThreadsAskingAtOnceGetTheirOwnText) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      const int error = 200000 + t;
      const std::string expected = "Unknown error " + std::to_string(error);
      for (int round = 0; round < kRounds; ++round) {
        wrong[static_cast<std::size_t>(t)] += systemreason(error) == expected ? 0 : 1;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
