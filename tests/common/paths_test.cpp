/*
 * Holds the path helpers to their exact results: joining a folder and a name, splitting them
 * again, making a path absolute and resolving the folder in front of a name. The first three are
 * checked on paths that need not exist, so tables and literals are enough. Resolving follows real
 * links and therefore gets a temporary folder with a small tree of them.
 */
#include "common/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/files.h"
#include "support/testname.h"

namespace {

namespace fs = std::filesystem;

struct pathcase {
  const char* folder;
  const char* name;
  const char* joined;
};

class JoinPath : public testing::TestWithParam<pathcase> {};

// A slash goes in whatever the folder ends in: "/" and "x.bin" give "//x.bin", and an empty folder
// gives "/x.bin". The name must come back unchanged from the doubled slash too.
TEST_P(JoinPath, JoinsAndSplitsBack) {
  const pathcase& c = GetParam();
  const std::string joined = joinpath(c.folder, c.name);
  EXPECT_EQ(joined, c.joined);
  EXPECT_EQ(filenamepart(joined), c.name);
}

INSTANTIATE_TEST_SUITE_P(Paths, JoinPath,
                         testing::Values(pathcase{"/games", "x.smd", "/games/x.smd"},
                                         pathcase{"/", "x.bin", "//x.bin"},
                                         pathcase{"/a b/c", "my game.md", "/a b/c/my game.md"},
                                         pathcase{"", "x.bin", "/x.bin"}),
                         fixture::rownames{[](const pathcase& row) { return row.joined; }});

TEST(FolderPart, KeepsTheRootSeparator) {
  EXPECT_EQ(folderpart("/games/x.bin"), "/games");
  EXPECT_EQ(folderpart("/x.bin"), "/");
  // The doubled slash is what joinpath makes of "/" and a name, so the root is found again in its
  // own joined path.
  EXPECT_EQ(folderpart("//x.bin"), "/");
  // No slash means no folder; the empty answer keeps this apart from a file in the root.
  EXPECT_EQ(folderpart("x.bin"), "");
}

struct absolutecase {
  const char* path;
  const char* absolute;  // "<cwd>" stands for the current folder
};

class AbsolutePath : public testing::TestWithParam<absolutecase> {};

// Empty and "." steps go, as does a slash at the end: "//a/./b//c/." becomes "/a/b/c". A ".."
// stays, because behind a link it leads elsewhere than the text suggests. An empty path stays
// empty and does not become the current folder.
TEST_P(AbsolutePath, TakesTheCurrentFolderAndDropsEmptySteps) {
  const absolutecase& c = GetParam();
  // Given no buffer, getcwd allocates one with malloc, hence free as the deleter.
  const std::unique_ptr<char, void (*)(void*)> current(getcwd(nullptr, 0), std::free);
  ASSERT_TRUE(current);
  std::string expected = c.absolute;
  if (const std::size_t at = expected.find("<cwd>"); at != std::string::npos) {
    // The 5 is the length of "<cwd>". In the root the mark gives way to nothing, so "<cwd>/games"
    // is expected as "/games" and not "//games".
    expected.replace(at, 5, std::string(current.get()) == "/" ? "" : current.get());
  }
  EXPECT_EQ(absolutepath(c.path), expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, AbsolutePath,
                         testing::Values(absolutecase{.path = "/games", .absolute = "/games"},
                                         absolutecase{.path = "/games/", .absolute = "/games"},
                                         absolutecase{.path = "//a/./b//c/.", .absolute = "/a/b/c"},
                                         absolutecase{.path = "/", .absolute = "/"},
                                         absolutecase{.path = "/./", .absolute = "/"},
                                         absolutecase{.path = "/a/../b", .absolute = "/a/../b"},
                                         absolutecase{.path = "games", .absolute = "<cwd>/games"},
                                         absolutecase{.path = "./my games/",
                                                      .absolute = "<cwd>/my games"},
                                         absolutecase{.path = "../up", .absolute = "<cwd>/../up"},
                                         absolutecase{.path = ".", .absolute = "<cwd>"},
                                         absolutecase{.path = "", .absolute = ""}),
                         fixture::rownames{[](const absolutecase& row) { return row.path; }});

// The folders are resolved, the name is kept even when it is a link itself.
TEST(RealFolderPath, ResolvesTheFolderKeepsTheName) {
  const fixture::tempfolder root;
  ASSERT_TRUE(root.makefolder("real"));
  ASSERT_TRUE(root.write("real/target.bin", "x"));
  // The temporary folder may itself lie behind a link, so the expected paths start from its
  // resolved form.
  const std::string real = fromfspath(fs::canonical(tofspath(root.path())));
  // Both link targets are relative and count from the folder that holds the link: "link" leads to
  // "real" beside it, "real/game.bin" to "target.bin" beside it.
  fs::create_directory_symlink("real", tofspath(root.file("link")));
  fs::create_symlink("target.bin", tofspath(root.file("real/game.bin")));
  EXPECT_EQ(realfolderpath(root.file("link/game.bin")), joinpath(real, "real/game.bin"));
  EXPECT_EQ(realfolderpath(root.file("link/../real/target.bin")),
            joinpath(real, "real/target.bin"));
  // The root needs care: joinpath("/", "racer.bin") would give two slashes.
  EXPECT_EQ(realfolderpath("/racer.bin"), "/racer.bin");
  // A folder that cannot be resolved leaves the path as it was given, so this compares with
  // root.file and not with `real`.
  EXPECT_EQ(realfolderpath(root.file("gone/racer.bin")), root.file("gone/racer.bin"));
}

}  // namespace
