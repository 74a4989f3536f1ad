// The start watch following Windows programs through the real Wine on a real X server (Xvfb),
// with both of Wine's sides: a 64-bit program, which Wine runs in a process that init adopts, and
// a 32-bit one are each followed to their window; one that fails at once says why, with the line
// it wrote to standard error. Rows whose side is missing are skipped, or fail when
// TOV_REQUIRE_WINE32 is set (CI installs it).

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/paths.h"
#include "launch/emulator.h"
#include "launch/process/processtree.h"
#include "launch/wine/winefind.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/testname.h"
#include "windows/startwatch.h"
#include "winefakerun.h"

namespace {

namespace fs = std::filesystem;

bool required() {
  const char* value = std::getenv("TOV_REQUIRE_WINE32");
  return value != nullptr && value[0] != '\0';
}

// A start through Wine and what the watch then says.
struct followcase {
  const char* name;
  std::string conf;       // what the fake does after its record (winefake.c)
  std::string last = {};  // when it fails, the failure's message ends with this line
  int bits = 64;
  bool window = false;  // followed to its window, while it still runs
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const followcase kCases[] = {
    {.name = "SixtyFourBitWindow", .conf = "window 20000", .window = true},
    {.name = "ThirtyTwoBitWindow", .conf = "window 20000", .bits = 32, .window = true},
    {.name = "SixtyFourBitFailsAtOnce",
     .conf = "fail 3 broken on purpose",
     .last = "broken on purpose"},
    {.name = "ThirtyTwoBitFailsAtOnce",
     .conf = "fail 3 broken on purpose",
     .last = "broken on purpose",
     .bits = 32},
};

// Each case has a prefix of its own beside the run's (its registry copied, so that Wine does not
// set it up again; C: the run's drive C, Z: the root), so that its Wine serves this display:
// Wine's desktop process, which every window of a prefix needs, keeps the display of the program
// that started it, and the other Wine tests run without one.
class WineFollow : public testing::TestWithParam<followcase> {
 protected:
  void SetUp() override {
    const std::string wine = findwine("").program;
    if (wine.empty()) {
      if (required()) {
        FAIL() << "wine not found";
      }
      GTEST_SKIP() << "wine not found: install wine and wine64 (scripts/setup-deps does)";
    }
    if (GetParam().bits == 32 && (winefakepath(32).empty() || !winehas32bit(wine).value_or(true))) {
      if (required()) {
        FAIL() << "the 32-bit case cannot run: wine32 or i686-w64-mingw32-gcc is missing";
      }
      GTEST_SKIP() << "no 32-bit Wine (wine32:i386) or 32-bit fake";
    }
    prefix_ = root_.file("prefix");
    ASSERT_TRUE(root_.makefolder("prefix/dosdevices"));
    for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"}) {
      fs::copy_file(tofspath(joinpath(TOV_WINEPREFIX, file)), tofspath(joinpath(prefix_, file)));
    }
    fs::create_directory_symlink(fs::canonical(tofspath(joinpath(TOV_WINEPREFIX, "drive_c"))),
                                 tofspath(joinpath(prefix_, "dosdevices/c:")));
    fs::create_directory_symlink("/", tofspath(joinpath(prefix_, "dosdevices/z:")));
    environment_.emplace(std::initializer_list<std::pair<const char*, const char*>>{
        {"WINEPREFIX", prefix_.c_str()}});
  }
  void TearDown() override {
    if (prefix_.empty()) {
      return;
    }
    if (started_ > 0) {
      kill(-started_, SIGKILL);  // the started session's process group, ours alone
    }
    const std::string stop = "WINEPREFIX='" + prefix_ + "' wineserver -k 2>/dev/null";
    EXPECT_GE(std::system(stop.c_str()), 0);
  }
  fixture::tempfolder root_;
  std::string prefix_;
  std::optional<fixture::scopedenvironment> environment_;
  int started_ = 0;
};

TEST_P(WineFollow, ToItsWindowOrItsEnd) {
  const followcase& c = GetParam();
  ASSERT_TRUE(root_.makefolder("emu") && root_.makefolder("games"));
  ASSERT_TRUE(root_.write("games/racer.bin", "image"));
  const std::string program = installwinefake(root_.file("emu"), "Tovix.exe", c.bits);
  ASSERT_TRUE(root_.write("emu/Tovix.exe.conf", c.conf + "\n"));
  launchsettings options;
  options.emudir = root_.file("emu");

  startwatch watch;
  QSignalSpy settled(&watch, &startwatch::settled);
  QSignalSpy failed(&watch, &startwatch::failed);
  const launchresult result = startemu(0, options, root_.file("games"), "racer.bin");
  ASSERT_TRUE(result.started) << result.message;
  started_ = result.pid;
  QElapsedTimer since;
  since.start();
  watch.follow(result);
  ASSERT_TRUE(settled.count() > 0 || settled.wait(90000)) << "never settled";
  if (c.window) {
    EXPECT_EQ(failed.count(), 0);
    // Seen by its window: the program still runs, well before its end or the watch's limit.
    EXPECT_TRUE(sessionrunning(result.pid));
    EXPECT_LT(since.elapsed(), 20000);
    EXPECT_TRUE(readwinefake(program));
    return;
  }
  ASSERT_EQ(failed.count(), 1);
  const std::string text = failed.front().front().toString().toStdString();
  EXPECT_TRUE(
      text.starts_with("'" + program + "' ended before showing a window (exit status 3)\n\n"))
      << text;
  EXPECT_TRUE(text.ends_with("\n" + c.last)) << text;
}

INSTANTIATE_TEST_SUITE_P(Table, WineFollow, testing::ValuesIn(kCases), fixture::rownames{});

}  // namespace

int main(int argc, char** argv) {
  usewineprefix(TOV_WINEPREFIX);
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
    std::fprintf(stderr, "not on X11 (%s): the Wine follow test needs Xvfb\n",
                 qPrintable(QGuiApplication::platformName()));
    return 77;
  }
  return RUN_ALL_TESTS();
}
