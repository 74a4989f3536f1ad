// The launcher started where no display can be opened: one line naming the display and what to
// do, and status 1, instead of the window system's abort (and its core file).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcherrun.h"
#include "support/testname.h"

namespace {

// A display number that no server here serves: its socket is checked to be absent.
constexpr const char* kNoServer = ":987";

struct nodisplaycase {
  const char* name = "";
  const char* display = nullptr;  // DISPLAY; nullptr: not set
  std::vector<const char*> arguments{};
  std::string named{};  // the display the message names
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

class nodisplay : public ::testing::TestWithParam<nodisplaycase> {};

TEST_P(nodisplay, saysso) {
  const nodisplaycase& row = GetParam();
  ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X987")) << "display :987 has a server";
  const launcherrun run = runlauncher(row.arguments, row.display);
  ASSERT_TRUE(run.finished) << "still running";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tovix-loader: cannot open display \"" + row.named +
                         "\"; set DISPLAY or run inside a desktop session\n");
}

INSTANTIATE_TEST_SUITE_P(
    runs, nodisplay,
    ::testing::Values(nodisplaycase{.name = "unset"}, nodisplaycase{.name = "empty", .display = ""},
                      nodisplaycase{.name = "noserver", .display = kNoServer, .named = kNoServer},
                      nodisplaycase{.name = "displayoption",
                                    .display = ":0",
                                    .arguments = {"-display", kNoServer},
                                    .named = kNoServer},
                      nodisplaycase{.name = "xcbplatformoption",
                                    .display = kNoServer,
                                    .arguments = {"-platform", "xcb"},
                                    .named = kNoServer},
                      nodisplaycase{.name = "withapath",
                                    .display = kNoServer,
                                    .arguments = {"/nowhere/game.bin"},
                                    .named = kNoServer}),
    fixture::rownames{});

}  // namespace
