#include "common/filelookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/paths.h"

namespace {

namespace fs = std::filesystem;

class FileLookup : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("filelookup-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  void touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }
  std::string lookup(const std::string& name, bool folders = false) {
    return filelookup(joinpath(folder_.string(), name), folders);
  }

  fs::path folder_;
};

TEST_F(FileLookup, MatchesWithoutRegardToCase) {
  touch("Tovix.exe");
  EXPECT_EQ(lookup("TOVIX.EXE"), "Tovix.exe");
  EXPECT_EQ(lookup("tovix.exe"), "Tovix.exe");
  EXPECT_EQ(lookup("tovrax.exe"), "");
}

TEST_F(FileLookup, ExactCaseWins) {
  touch("racer.sav");
  touch("RACER.SAV");
  touch("Racer.Sav");
  EXPECT_EQ(lookup("RACER.SAV"), "RACER.SAV");
  EXPECT_EQ(lookup("racer.sav"), "racer.sav");
  EXPECT_EQ(lookup("RaCeR.sAv"), "RACER.SAV");  // first inexact match by byte order
}

TEST_F(FileLookup, StoredExactlyAgreesWithTheLookup) {
  touch("racer.sav");
  touch("Game.bin");
  fs::create_directory(folder_ / "Sub");
  for (const char* name : {"racer.sav", "RACER.SAV", "Game.bin", "game.bin", "Sub", ".x", "none"}) {
    const std::string path = joinpath(folder_.string(), name);
    EXPECT_EQ(storedexactly(path), filelookup(path) == name) << name;
    EXPECT_EQ(storedexactly(path, true), filelookup(path, true) == name) << name;
  }
}

TEST_F(FileLookup, FoldersOnlyWhenAskedFor) {
  fs::create_directory(folder_ / "Sub");
  EXPECT_EQ(lookup("sub"), "");
  EXPECT_EQ(lookup("sub", true), "Sub");
  EXPECT_EQ(lookup("Sub", true), "Sub");
}

TEST_F(FileLookup, HidesDotFiles) {
  touch(".hidden");
  EXPECT_EQ(lookup(".hidden"), "");
  EXPECT_EQ(lookup(".HIDDEN"), "");
}

TEST_F(FileLookup, MissingFolderFindsNothing) {
  EXPECT_EQ(filelookup(joinpath((folder_ / "gone").string(), "x.bin")), "");
}

TEST_F(FileLookup, FollowsLinksToFiles) {
  touch("target.bin");
  fs::create_symlink(folder_ / "target.bin", folder_ / "Link.bin");
  fs::create_symlink(folder_ / "nowhere", folder_ / "dangling.bin");
  EXPECT_EQ(lookup("link.bin"), "Link.bin");
  EXPECT_EQ(lookup("dangling.bin"), "");
}

}  // namespace
