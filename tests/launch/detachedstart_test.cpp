#include "launch/detachedstart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/paths.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(tofspath(path), error));
}

// Waits until `path` is gone; false when it is still there after `timeout`.
bool gonewithin(const std::string& path, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A program that runs until the file "go" appears in its working folder (30 s at most), then
// writes "done".
emucommand waitingprogram(const std::string& folder) {
  emucommand command;
  command.program = "/bin/sh";
  command.arguments = {
      "-c",
      "i=0; while [ ! -e go ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i + 1)); done; : > done"};
  command.folder = folder;
  return command;
}

// What a run made for itself stays while the program runs and goes once it has ended, though
// the start returned long before; a link goes, never what it points to.
TEST(DetachedStart, LeftoversGoOnceTheProgramHasEnded) {
  const fixture::tempfolder root;
  ASSERT_TRUE(root.makefolder("run"));
  ASSERT_TRUE(root.write("image.bin", "image"));
  const std::string link = root.file("run/IMAGE.BIN");
  ASSERT_EQ(symlink(root.file("image.bin").c_str(), link.c_str()), 0);
  const std::string dangling = root.file("run/IMAGE.SAV");
  ASSERT_EQ(symlink(root.file("image.sav").c_str(), dangling.c_str()), 0);

  emucommand command = waitingprogram(root.path());
  command.leftovers = {link, dangling, root.file("run")};
  ASSERT_EQ(startdetached(command).failed, startstep::none);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(exists(link));
  EXPECT_TRUE(exists(root.file("run")));

  ASSERT_TRUE(root.write("go", ""));
  EXPECT_TRUE(gonewithin(root.file("run"), std::chrono::seconds(20)));
  EXPECT_TRUE(exists(root.file("done")));
  EXPECT_EQ(fixture::readfile(root.file("image.bin")), "image");
}

// A folder the program wrote more into is kept, with what it wrote; the links in it still go.
TEST(DetachedStart, AFolderThatIsNotEmptyStays) {
  const fixture::tempfolder root;
  ASSERT_TRUE(root.makefolder("run"));
  ASSERT_TRUE(root.write("run/LINK.BIN", "stands in for a link"));
  ASSERT_TRUE(root.write("run/SCREEN.PCX", "written by the emulator"));

  emucommand command = waitingprogram(root.path());
  command.leftovers = {root.file("run/LINK.BIN"), root.file("run")};
  ASSERT_EQ(startdetached(command).failed, startstep::none);
  ASSERT_TRUE(root.write("go", ""));
  EXPECT_TRUE(gonewithin(root.file("run/LINK.BIN"), std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(fixture::readfile(root.file("run/SCREEN.PCX")), "written by the emulator");
}

}  // namespace
