// The start-under-way state through the real main window on a real X server (Xvfb): a native
// fake emulator that shows its window after a delay, or never shows one. A press of a start
// button while the last start has not shown its window asks first; No starts nothing.

#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/paths.h"
#include "dialogtesting.h"
#include "support/files.h"
#include "windows/folderwork.h"
#include "windows/frmmain.h"
#include "windows/messagebox.h"
#include "windows/startwatch.h"

namespace {

namespace fs = std::filesystem;

// The process ids the fake has recorded, one a start.
std::vector<std::string> starts(const std::string& program) {
  std::istringstream lines(fixture::readfile(program + ".starts"));
  std::vector<std::string> pids;
  for (std::string pid; lines >> pid;) {
    pids.push_back(pid);
  }
  return pids;
}

bool busy(const QWidget* window) {
  return window->testAttribute(Qt::WA_SetCursor) && window->cursor().shape() == Qt::BusyCursor;
}

}  // namespace

class startbusytest : public QObject {
  Q_OBJECT

  std::unique_ptr<fixture::tempfolder> program;
  std::vector<QString> questions;
  std::vector<QString> messages;
  bool answer = false;

  // The fake as Tovix, showing its window after `delay` ms (never when negative) and running
  // `lifetime` ms, and a window on the settings naming it and a games folder with one image.
  std::unique_ptr<frmmain> prepare(int delay, int lifetime, const std::string& way = "") {
    program->makefolder("emu");
    program->makefolder("games");
    program->write("games/racer.bin", "x");
    fs::copy_file(FAKEWINDOW_PATH, tofspath(program->file("emu/tovix.exe")));
    program->write("emu/tovix.exe.conf",
                   std::to_string(delay) + " " + std::to_string(lifetime) + " " + way);
    program->write("deridev.ini", "[DERIDEV]\r\ntovixdir=" + program->file("emu") +
                                      "\r\ntovgames=" + program->file("games") + "\r\n");
    auto window = std::make_unique<frmmain>(program->path());
    window->show();
    auto* File1 = find<QListView>(window.get(), "File1");
    QTest::mouseClick(File1->viewport(), Qt::LeftButton, {},
                      File1->visualRect(File1->model()->index(0, 0)).center());
    return window;
  }
  std::string fake() const { return program->file("emu/tovix.exe"); }

 private slots:
  void init() {
    program = std::make_unique<fixture::tempfolder>();
    questions.clear();
    messages.clear();
    setquestionhook([this](const QString& text) {
      questions.push_back(text);
      return answer;
    });
    setmessagehook([this](const QString&, const QString& text) { messages.push_back(text); });
  }
  void cleanup() {
    setquestionhook({});
    setmessagehook({});
    program.reset();
  }

  void windowafteradelay() {
    const auto window = prepare(1500, 4000);
    auto* tovix = find<QPushButton>(window.get(), "cmdstart_0");
    auto* tovrax = find<QPushButton>(window.get(), "cmdstart_1");
    auto* calibrate = find<QPushButton>(window.get(), "cmdcal");
    QTest::mouseClick(tovix, Qt::LeftButton);
    QVERIFY(busy(window.get()));
    answer = false;
    for (QPushButton* button : {tovix, tovrax, calibrate}) {
      QTest::mouseClick(button, Qt::LeftButton);
    }
    QCOMPARE(questions.size(), std::size_t{3});
    QCOMPARE(questions[0], QStringLiteral("An emulator is still starting: its window has not "
                                          "appeared yet. Start another copy?"));
    QVERIFY(messages.empty());
    QTRY_COMPARE_WITH_TIMEOUT(starts(fake()).size(), std::size_t{1}, 5000);
    // The window keeps answering meanwhile, and the busy state ends once the window shows,
    // while the program still runs.
    QVERIFY(busy(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!busy(window.get()), 5000);
    QVERIFY(fs::exists(tofspath("/proc/" + starts(fake())[0])));
    QTest::mouseClick(tovix, Qt::LeftButton);
    QCOMPARE(questions.size(), std::size_t{3});
    QTRY_COMPARE_WITH_TIMEOUT(starts(fake()).size(), std::size_t{2}, 5000);
  }

  void yesstartsanothercopy() {
    const auto window = prepare(-1, 3000);
    auto* tovix = find<QPushButton>(window.get(), "cmdstart_0");
    QTest::mouseClick(tovix, Qt::LeftButton);
    answer = true;
    QTest::mouseClick(tovix, Qt::LeftButton);
    QCOMPARE(questions.size(), std::size_t{1});
    QTRY_COMPARE_WITH_TIMEOUT(starts(fake()).size(), std::size_t{2}, 5000);
  }

  // Without a window the busy state lasts while the program runs, and ends when it ends.
  void neverawindow() {
    const auto window = prepare(-1, 2500);
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdstart_0"), Qt::LeftButton);
    QTest::qWait(1500);
    QVERIFY(busy(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!busy(window.get()), 5000);
    QVERIFY(messages.empty());
  }

  // A program whose child shows the window, the started process ending at once: the start is
  // under way until the child's window shows, and a press meanwhile asks.
  void forkingprogram() {
    const auto window = prepare(1500, 4000, "fork");
    auto* tovix = find<QPushButton>(window.get(), "cmdstart_0");
    QTest::mouseClick(tovix, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(starts(fake()).size(), std::size_t{1}, 5000);
    QTest::qWait(500);
    answer = false;
    QTest::mouseClick(tovix, Qt::LeftButton);
    QCOMPARE(questions.size(), std::size_t{1});
    QVERIFY(busy(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!busy(window.get()), 5000);
    QVERIFY(fs::exists(tofspath("/proc/" + starts(fake())[0])));
    QTest::mouseClick(tovix, Qt::LeftButton);
    QCOMPARE(questions.size(), std::size_t{1});
    QVERIFY(messages.empty());
  }

  // A program that dies before its window says so, with what it wrote to standard error.
  void crashbeforeitswindow() {
    const auto window = prepare(-1, 0, "segv");
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdstart_0"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), std::size_t{1}, 5000);
    QCOMPARE(messages[0],
             QString::fromStdString("'" + fake() +
                                    "' ended before showing a window (signal SIGSEGV (Segmentation "
                                    "fault))\n\nfakewindow: crashing on purpose"));
    QVERIFY(!busy(window.get()));
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdstart_0"), Qt::LeftButton);
    QVERIFY(questions.empty());
  }

  // 1 MiB on standard error before the window: the program does not stall on it, and all of it
  // reaches the launcher's standard error (a file here, for the while).
  void muchonstandarderror() {
    const std::string copy = program->file("copied");
    const int into = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    QVERIFY(into >= 0 && saved >= 0);
    dup2(into, STDERR_FILENO);
    close(into);
    const auto window = prepare(300, 2000, "noise");
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdstart_0"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!busy(window.get()), 5000);
    QCOMPARE(starts(fake()).size(), std::size_t{1});
    QVERIFY(fs::exists(tofspath("/proc/" + starts(fake())[0])));
    QTRY_VERIFY_WITH_TIMEOUT(!fs::exists(tofspath("/proc/" + starts(fake())[0])), 5000);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // Every line of it, whole; a line an earlier case's program wrote late may stand beside them.
    std::istringstream copied(fixture::readfile(copy));
    const std::string noise(1023, 'x');
    int lines = 0;
    for (std::string line; std::getline(copied, line);) {
      lines += line == noise ? 1 : 0;
    }
    QCOMPARE(lines, 1024);
    QVERIFY(messages.empty());
  }

  // The wait has its limit, whatever the program does.
  void limit() {
    startwatch watch(nullptr, std::chrono::milliseconds(800), std::chrono::milliseconds(300));
    bool settled = false;
    connect(&watch, &startwatch::settled, this, [&settled] { settled = true; });
    const pid_t sleeper = fork();
    if (sleeper == 0) {
      execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
      _exit(127);
    }
    watch.follow(sleeper);
    QVERIFY(watch.underway());
    QTest::qWait(400);
    QVERIFY(!settled);
    QTRY_VERIFY_WITH_TIMEOUT(settled, 2000);
    QVERIFY(!watch.underway());
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
  }
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The disk answers here: its answers come within the event that asked, however loaded the
  // machine.
  setfolderworkwait(std::chrono::seconds(20));
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
    qWarning("not on X11 (%s): the window test needs Xvfb",
             qPrintable(QGuiApplication::platformName()));
    return 77;
  }
  startbusytest test;
  return QTest::qExec(&test, argc, argv);
}

#include "startbusy_test.moc"
