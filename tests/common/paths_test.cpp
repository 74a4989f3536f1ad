#include "common/paths.h"

#include <gtest/gtest.h>

namespace {

struct pathcase {
  const char* folder;
  const char* name;
  const char* joined;
};

class JoinPath : public testing::TestWithParam<pathcase> {};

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
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(FolderPart, KeepsTheRootSeparator) {
  EXPECT_EQ(folderpart("/games/x.bin"), "/games");
  EXPECT_EQ(folderpart("/x.bin"), "/");
  EXPECT_EQ(folderpart("//x.bin"), "/");
  EXPECT_EQ(folderpart("x.bin"), "");
}

}  // namespace
