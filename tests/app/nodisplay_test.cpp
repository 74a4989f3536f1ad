// The launcher started where no display can be opened: one line naming what it tried, and status
// 1, instead of the window system's abort (and its core file). tests/app/wayland.sh runs the
// cases that need a real compositor.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcherrun.h"
#include "support/testname.h"

namespace {

// A display number that no server here serves: its socket is checked to be absent.
constexpr const char* kNoServer = ":987";
constexpr const char* kRefused = "X display \":987\" refused the connection";
constexpr const char* kNeither = "neither WAYLAND_DISPLAY nor DISPLAY is set";

struct nodisplaycase {
  const char* name = "";
  const char* display = nullptr;  // DISPLAY; nullptr: not set
  std::vector<const char*> arguments{};
  std::string tried{};  // what the message names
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
  EXPECT_EQ(run.err, "tovix-loader: cannot open a display: " + row.tried + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    runs, nodisplay,
    ::testing::Values(nodisplaycase{.name = "unset", .tried = kNeither},
                      nodisplaycase{.name = "empty", .display = "", .tried = kNeither},
                      nodisplaycase{.name = "noserver", .display = kNoServer, .tried = kRefused},
                      nodisplaycase{.name = "displayoption",
                                    .display = ":0",
                                    .arguments = {"-display", kNoServer},
                                    .tried = kRefused},
                      nodisplaycase{.name = "xcbplatformoption",
                                    .display = kNoServer,
                                    .arguments = {"-platform", "xcb"},
                                    .tried = kRefused},
                      nodisplaycase{.name = "withapath",
                                    .display = kNoServer,
                                    .arguments = {"/nowhere/game.bin"},
                                    .tried = kRefused}),
    fixture::rownames{});

// Under an address-space limit (ulimit -v) that lets the program start but leaves no room to map
// Qt's X11 plug-in, the line names the memory rather than the display. Such limits lie in a band
// a few MiB wide that moves with the libraries' sizes, so limits are tried from below in 2 MiB
// steps until the plug-in loads and the display is blamed, as it should be then.
TEST(nodisplaymemory, saysso) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than such a limit";
#endif
  const std::string memory =
      "tovix-loader: cannot open a display: Qt's platform plug-in \"xcb\" "
      "cannot be loaded: Cannot allocate memory\n";
  const std::string refused =
      "tovix-loader: cannot open a display: " + std::string(kRefused) + "\n";
  bool saidmemory = false;
  bool loaded = false;
  for (rlim_t mib = 32; mib <= 512 && !loaded; mib += 2) {
    const launcherrun run = runlauncher({}, kNoServer, mib << 20);
    saidmemory = saidmemory || run.err == memory;
    loaded = run.err == refused;
    EXPECT_TRUE(run.finished) << mib << " MiB: still running";
  }
  EXPECT_TRUE(loaded) << "the plug-in did not load within 512 MiB";
  EXPECT_TRUE(saidmemory) << "no limit below the one at which the plug-in loaded named the memory";
}

}  // namespace
