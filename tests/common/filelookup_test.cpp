/*
 * Builds real files, folders and links in a temporary folder and checks which stored name
 * filelookup gives back for a path whose last part may differ in case. An empty string means that
 * nothing was found. storedexactly is then held to the same rules by comparing it with the
 * lookup's answer for the same path.
 */
#include "common/filelookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/paths.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

class FileLookup : public testing::Test {
 protected:
  void touch(const std::string& name) { ASSERT_TRUE(fixture::writefile(folder_.file(name), "x")); }
  std::string lookup(const std::string& name, bool folders = false) {
    return filelookup(folder_.file(name), folders);
  }

  fixture::tempfolder folder_;
};

TEST_F(FileLookup, MatchesWithoutRegardToCase) {
  touch("Tovix.exe");
  EXPECT_EQ(lookup("TOVIX.EXE"), "Tovix.exe");
  EXPECT_EQ(lookup("tovix.exe"), "Tovix.exe");
  EXPECT_EQ(lookup("tovrax.exe"), "");
}

TEST_F(FileLookup, ExactCaseWins) {
  // The three names must be able to exist side by side, so this needs a case-sensitive temporary
  // folder. The exact name wins wherever it sorts: "RACER.SAV" comes first and "racer.sav" last,
  // since 'A' is 0x41 and 'a' is 0x61.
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
  fs::create_directory(tofspath(folder_.file("Sub")));
  for (const char* name : {"racer.sav", "RACER.SAV", "Game.bin", "game.bin", "Sub", ".x", "none"}) {
    const std::string path = folder_.file(name);
    // For "RACER.SAV" the lookup answers "racer.sav", which is not the name asked for, so both
    // sides are false.
    EXPECT_EQ(storedexactly(path), filelookup(path) == name) << name;
    EXPECT_EQ(storedexactly(path, true), filelookup(path, true) == name) << name;
  }
}

TEST_F(FileLookup, FoldersOnlyWhenAskedFor) {
  fs::create_directory(tofspath(folder_.file("Sub")));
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
  EXPECT_EQ(filelookup(joinpath(folder_.file("gone"), "x.bin")), "");
}

TEST_F(FileLookup, FollowsLinksToFiles) {
  touch("target.bin");
  fs::create_symlink(tofspath(folder_.file("target.bin")), tofspath(folder_.file("Link.bin")));
  // A link is judged by its target: this one leads to nothing, so it is not found.
  fs::create_symlink(tofspath(folder_.file("nowhere")), tofspath(folder_.file("dangling.bin")));
  EXPECT_EQ(lookup("link.bin"), "Link.bin");
  EXPECT_EQ(lookup("dangling.bin"), "");
}

}  // namespace
