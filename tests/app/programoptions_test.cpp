#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/programoptions.h"
#include "launcherrun.h"
#include "support/testname.h"
#include "windows/buildinfo.h"

namespace {

struct commandcase {
  const char* name = "";
  std::vector<const char*> arguments{};
  int status = 0;
  std::string out{};  // text standard output must hold; empty: it stays empty
  std::string err{};  // the whole of standard error
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

class commandline : public ::testing::TestWithParam<commandcase> {};

// Runs the launcher as a user would from a terminal without any display: should it try to open
// a window, Qt would end it with another status and its own complaint.
TEST_P(commandline, answerswithoutdisplay) {
  const commandcase& row = GetParam();
  const launcherrun run = runlauncher(row.arguments, nullptr);
  ASSERT_TRUE(run.finished) << "still running";
  EXPECT_EQ(run.status, row.status);
  const std::string& out = run.out;
  if (row.out.empty()) {
    EXPECT_EQ(out, "");
  } else {
    EXPECT_NE(out.find(row.out), std::string::npos) << out;
  }
  EXPECT_EQ(run.err, row.err);
}

const std::string kUsage = "Usage: " LAUNCHER_PATH " [options] [PATH]\n";
const std::string kVersionLine = std::string("tovix-loader ") + kVersion + "\n";

INSTANTIATE_TEST_SUITE_P(
    runs, commandline,
    ::testing::Values(
        commandcase{.name = "help", .arguments = {"--help"}, .out = kUsage},
        commandcase{.name = "shorthelp", .arguments = {"-h"}, .out = kUsage},
        // The full help lists Qt's own options, which the short one keeps out of the way.
        commandcase{.name = "helpall", .arguments = {"--help-all"}, .out = "-platform"},
        commandcase{.name = "version", .arguments = {"--version"}, .out = kVersionLine},
        commandcase{.name = "shortversion", .arguments = {"-v"}, .out = kVersionLine},
        commandcase{.name = "helpbeforepath", .arguments = {"--help", "/nowhere"}, .out = kUsage},
        commandcase{.name = "unknownoption",
                    .arguments = {"--fullscreen"},
                    .status = 2,
                    .err = "tovix-loader: Unknown option 'fullscreen'.\n"},
        commandcase{.name = "unknownbeforehelp",
                    .arguments = {"-x", "--help"},
                    .status = 2,
                    .err = "tovix-loader: Unknown option 'x'.\n"},
        commandcase{.name = "qtoptionwithoutvalue",
                    .arguments = {"-platform"},
                    .status = 2,
                    .err = "tovix-loader: Missing value after '-platform'.\n"},
        commandcase{.name = "twopaths",
                    .arguments = {"/one", "/two"},
                    .status = 2,
                    .err = "tovix-loader: Too many arguments: one PATH at most.\n"}),
    fixture::rownames{});

// A PATH reaches the window as the bytes it was given, whether or not they are UTF-8, and a Qt
// option's value is never taken for it.
TEST(commandline, pathkeepsitsbytes) {
  for (std::string path : {"/games/Ni\xF1o.bin", "/games/Niño.bin", "/games/\x80\xC0\xAF.md"}) {
    std::string program = "tovix-loader";
    std::string platform = "-platform";
    std::string offscreen = "offscreen";
    char* argv[] = {program.data(), platform.data(), offscreen.data(), path.data(), nullptr};
    const programoptions request = readprogramoptions(4, argv);
    EXPECT_FALSE(request.exitstatus);
    ASSERT_TRUE(request.path);
    EXPECT_EQ(*request.path, path);
  }
}

// What the application object is shown: the words before a "--" that ends the options, since Qt
// would take "-reverse" after it for its own option; a Qt option's value "--" ends nothing.
struct optionsendcase {
  const char* name;
  std::vector<std::string> words;  // after the program's name
  int qtargc;                      // counting the program's name
  const char* path = nullptr;
};

class OptionsEnd : public testing::TestWithParam<optionsendcase> {};

TEST_P(OptionsEnd, QtSeesOnlyTheOptions) {
  const optionsendcase& row = GetParam();
  std::vector<std::string> words = row.words;
  std::string program = "tovix-loader";
  std::vector<char*> argv = {program.data()};
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const programoptions request = readprogramoptions(static_cast<int>(argv.size()) - 1, argv.data());
  EXPECT_FALSE(request.exitstatus);
  EXPECT_EQ(request.qtargc, row.qtargc);
  EXPECT_EQ(request.path, row.path ? std::optional<std::string>(row.path) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionsEnd,
    testing::Values(optionsendcase{.name = "none", .words = {}, .qtargc = 1},
                    optionsendcase{
                        .name = "path", .words = {"/games"}, .qtargc = 2, .path = "/games"},
                    optionsendcase{.name = "reverseafterdashes",
                                   .words = {"--", "-reverse"},
                                   .qtargc = 1,
                                   .path = "-reverse"},
                    optionsendcase{.name = "optionsbeforedashes",
                                   .words = {"-platform", "offscreen", "-reverse", "--", "-style"},
                                   .qtargc = 4,
                                   .path = "-style"},
                    optionsendcase{.name = "dashesasavalue",
                                   .words = {"-qwindowtitle", "--", "--", "-x"},
                                   .qtargc = 3,
                                   .path = "-x"},
                    optionsendcase{.name = "valueafterequals",
                                   .words = {"--style=fusion", "--", "--"},
                                   .qtargc = 2,
                                   .path = "--"}),
    fixture::rownames{});

}  // namespace
