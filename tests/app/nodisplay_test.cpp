// The launcher started where no display can be opened: one line naming the display and what to
// do, and status 1, instead of the window system's abort (and its core file).

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A display number that no server here serves: its socket is checked to be absent.
constexpr const char* kNoServer = ":987";

struct nodisplaycase {
  const char* name = "";
  const char* display = nullptr;  // DISPLAY; nullptr: not set
  std::vector<const char*> arguments{};
  std::string named{};  // the display the message names
};

std::ostream& operator<<(std::ostream& stream, const nodisplaycase& row) {
  return stream << row.name;
}

class nodisplay : public ::testing::TestWithParam<nodisplaycase> {};

TEST_P(nodisplay, saysso) {
  const nodisplaycase& row = GetParam();
  ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X987")) << "display :987 has a server";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
    environment.remove(QString::fromLatin1(name));
  }
  if (row.display != nullptr) {
    environment.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(row.display));
  }
  QStringList arguments;
  for (const char* argument : row.arguments) {
    arguments << QString::fromUtf8(argument);
  }
  QProcess launcher;
  launcher.setProcessEnvironment(environment);
  launcher.start(QStringLiteral(LAUNCHER_PATH), arguments);
  ASSERT_TRUE(launcher.waitForFinished(20000)) << "still running";
  EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(launcher.exitCode(), 1);
  EXPECT_EQ(launcher.readAllStandardOutput().toStdString(), "");
  EXPECT_EQ(launcher.readAllStandardError().toStdString(),
            "tovix-loader: cannot open display \"" + row.named +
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
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
