// Which platforms the application object is given to try, and the line that names what was
// tried when none opened: the environment and the options as the user sets them, Qt's Wayland
// plug-in there or not.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/displaycheck.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/testname.h"

namespace {

// One row of the table: what the user has set, then what must come of it. The defaults describe a
// machine with the plug-in and no variables or options, where "xcb" alone is tried, so a row
// states only what differs.
struct choicecase {
  const char* name = "";
  const char* wayland = nullptr;   // WAYLAND_DISPLAY; nullptr: unset
  const char* display = nullptr;   // DISPLAY
  const char* platform = nullptr;  // QT_QPA_PLATFORM
  std::vector<std::string> arguments{};
  bool plugin = true;  // Qt's Wayland plug-in installed
  std::vector<std::string> platforms{"xcb"};
  // Expected true in the rows where QT_QPA_PLATFORM or --platform names the platforms, false where
  // they follow from the display variables.
  bool named = false;
  std::string problem{};  // after "tovix-loader: cannot open a display: "
};

// Lets a failed test print the row's name as its parameter.
std::ostream& operator<<(std::ostream& stream, const choicecase& row) {
  return stream << row.name;
}

class DisplayChoice : public testing::TestWithParam<choicecase> {};

// Each row goes through both functions in the order they depend on: choosedisplay makes the
// choice, and displayproblem words the message from that same choice, the same arguments and the
// same plug-in folder.
TEST_P(DisplayChoice, FollowsQtAndNamesWhatItTried) {
  const choicecase& row = GetParam();
  const fixture::tempfolder plugins;
  // The folder is handed over either way, so a row without the plug-in has it searched for and not
  // found. The assertion ends the test if the file cannot be written, which would otherwise look
  // like such a row.
  if (row.plugin) {
    ASSERT_TRUE(fixture::writefile(plugins.file("libqwayland-generic.so"), ""));
  }
  // Set before choosedisplay runs and held until the test ends, as displayproblem is called under
  // the same variables.
  const fixture::scopedenvironment environment{{"WAYLAND_DISPLAY", row.wayland},
                                               {"DISPLAY", row.display},
                                               {"QT_QPA_PLATFORM", row.platform}};
  std::vector<std::string> words = {"tovix-loader"};
  words.insert(words.end(), row.arguments.begin(), row.arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // argv points into the strings of `words`, which must therefore be complete before this loop and
  // outlive both calls: growing the vector later could move them.
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  // Ends the array as main's argv ends, and is not counted in argc.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  const displaychoice choice = choosedisplay(argc, argv.data(), {plugins.path()});
  EXPECT_EQ(choice.platforms, row.platforms);
  EXPECT_EQ(choice.named, row.named);
  EXPECT_EQ(displayproblem(argc, argv.data(), choice, {plugins.path()}),
            "tovix-loader: cannot open a display: " + row.problem);
}

// Wayland is expected ahead of xcb when WAYLAND_DISPLAY is set and the plug-in is there; without
// the plug-in it drops out and the message names the plug-in, not the socket. A -display option
// replaces DISPLAY, so ":7" is reported and not ":5". A named list keeps its order and its
// parameters, as in "xcb:nomitshm", and its Wayland entry reports "wayland-0" as WAYLAND_DISPLAY
// is unset. In the last row --platform outranks QT_QPA_PLATFORM, and "vnc" gets the general
// wording.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayChoice,
    testing::Values(
        choicecase{.name = "wayland",
                   .wayland = "wayland-1",
                   .platforms = {"wayland", "xcb"},
                   .problem = "Wayland socket \"wayland-1\" refused the connection; DISPLAY is "
                              "not set"},
        choicecase{.name = "waylandwithoutplugin",
                   .wayland = "wayland-1",
                   .plugin = false,
                   .problem = "Qt's Wayland plug-in is not installed (qt6-wayland); DISPLAY is "
                              "not set"},
        choicecase{.name = "both",
                   .wayland = "wayland-1",
                   .display = ":5",
                   .platforms = {"wayland", "xcb"},
                   .problem = "Wayland socket \"wayland-1\" refused the connection; X display "
                              "\":5\" refused the connection"},
        choicecase{.name = "x11",
                   .display = ":5",
                   .problem = "X display \":5\" refused the "
                              "connection"},
        choicecase{.name = "neither", .problem = "neither WAYLAND_DISPLAY nor DISPLAY is set"},
        choicecase{.name = "emptyvariables",
                   .wayland = "",
                   .display = "",
                   .platform = "",
                   .problem = "neither WAYLAND_DISPLAY nor DISPLAY is set"},
        choicecase{.name = "displayoption",
                   .display = ":5",
                   .arguments = {"-display", ":7"},
                   .problem = "X display \":7\" refused the connection"},
        choicecase{.name = "namedlist",
                   .display = ":5",
                   .platform = "wayland;xcb:nomitshm",
                   .platforms = {"wayland", "xcb:nomitshm"},
                   .named = true,
                   .problem = "Wayland socket \"wayland-0\" refused the connection; X display "
                              "\":5\" refused the connection"},
        choicecase{.name = "optionoverenvironment",
                   .wayland = "wayland-1",
                   .platform = "xcb",
                   .arguments = {"--platform=vnc"},
                   .platforms = {"vnc"},
                   .named = true,
                   .problem = "Qt platform \"vnc\" did not open"}),
    fixture::rownames{});

}  // namespace
