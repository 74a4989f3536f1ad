#include "launch/process/pathsearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/paths.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/testname.h"

namespace {

namespace fs = std::filesystem;

// What a folder of the search path holds under the name looked for.
enum class entry { none, program, plainfile, folder, linktoprogram };

// A row lists what the $PATH folders hold, in order, and which one the program must be found in
// (nothing: not found). An empty entry, the current folder, has a test of its own below.
struct pathcase {
  const char* name;
  std::vector<entry> folders;
  std::optional<std::size_t> found = std::nullopt;
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const pathcase kCases[] = {
    {.name = "FirstFolderWins", .folders = {entry::program, entry::program}, .found = 0},
    {.name = "LaterFolder", .folders = {entry::none, entry::program}, .found = 1},
    {.name = "NotExecutableSkipped", .folders = {entry::plainfile, entry::program}, .found = 1},
    {.name = "FolderSkipped", .folders = {entry::folder, entry::program}, .found = 1},
    {.name = "LinkFollowed", .folders = {entry::linktoprogram}, .found = 0},
    {.name = "Nowhere", .folders = {entry::none, entry::plainfile, entry::folder}},
    {.name = "NoFolders", .folders = {}},
};

class PathSearch : public testing::TestWithParam<pathcase> {
 protected:
  // Makes `what` as `folder`/dosbox.
  void make(const std::string& folder, entry what) {
    const std::string path = joinpath(folder, "dosbox");
    fs::create_directories(tofspath(folder));
    switch (what) {
      case entry::none:
        break;
      case entry::program:
      case entry::plainfile:
        ASSERT_TRUE(fixture::writefile(path, "#!/bin/sh\n"));
        chmod(path.c_str(), what == entry::program ? 0755 : 0644);
        break;
      case entry::folder:
        fs::create_directory(tofspath(path));
        break;
      case entry::linktoprogram:
        make(joinpath(root_.path(), "target"), entry::program);
        fs::create_symlink(tofspath(joinpath(joinpath(root_.path(), "target"), "dosbox")),
                           tofspath(path));
        break;
    }
  }

  fixture::tempfolder root_;
  fixture::scopedenvironment path_{{"PATH", nullptr}};
};

TEST_P(PathSearch, FindsTheFirstProgram) {
  const pathcase& row = GetParam();
  std::string path;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < row.folders.size(); ++i) {
    folders.push_back(joinpath(root_.path(), "bin" + std::to_string(i)));
    make(folders.back(), row.folders[i]);
    path += (i == 0 ? "" : ":") + folders.back();
  }
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(findonpath("dosbox"), row.found ? joinpath(folders[*row.found], "dosbox") : "");
}

INSTANTIATE_TEST_SUITE_P(Rows, PathSearch, testing::ValuesIn(kCases), fixture::rownames{});

// An empty entry is the current folder, as the shell takes it; the program is then found by a
// path relative to it.
TEST_F(PathSearch, EmptyEntryIsTheCurrentFolder) {
  const std::string bin = joinpath(root_.path(), "bin");
  make(bin, entry::program);
  const fs::path start = fs::current_path();
  fs::current_path(tofspath(bin));
  setenv("PATH", (joinpath(root_.path(), "empty") + "::").c_str(), 1);
  const std::string found = findonpath("dosbox");
  fs::current_path(start);
  EXPECT_EQ(found, joinpath(".", "dosbox"));
}

}  // namespace
