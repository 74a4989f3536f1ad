// The main window on hostile entries: an image listed and then removed, or replaced by a folder,
// a FIFO, a device link or a link loop before the click, gives one message naming the file and
// the reason, and the launcher goes on showing the next image; images cut to nothing show blank
// texts; images with hostile names are shown and started; a settings file that is no file, junk,
// leased by another program or on a full disk neither stops the start nor is lost at "Exit".
// No image changes. A message about a path longer than any screen fits the screen.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/paths.h"
#include "fakeemurun.h"
#include "hostile.h"
#include "support/cartridge.h"
#include "support/files.h"
#include "support/leaseholder.h"
#include "support/outputcapture.h"
#include "support/smallfilesystem.h"
#include "windows/folderwork.h"
#include "windows/fonts.h"
#include "windows/frmmain.h"
#include "windows/gamelist.h"
#include "windows/messagebox.h"

namespace {

namespace fs = std::filesystem;

struct message {
  QString title;
  QString text;
};

// What happens to the listed image x.bin between the listing and the click; the reason its
// message gives, or empty text when it still shows a summary.
struct changecase {
  const char* description;
  std::function<bool(const std::string& path)> change;
  const char* reason;
};

const changecase kChanges[] = {
    {"removed", [](const std::string& p) { return fs::remove(p); }, "No such file or directory"},
    {"replaced by a folder",
     [](const std::string& p) { return fs::remove(p) && fs::create_directory(p); },
     "not an ordinary file"},
    {"replaced by a FIFO",
     [](const std::string& p) { return fs::remove(p) && mkfifo(p.c_str(), 0644) == 0; },
     "not an ordinary file"},
    {"replaced by a link to a device",
     [](const std::string& p) { return fs::remove(p) && symlink("/dev/zero", p.c_str()) == 0; },
     "not an ordinary file"},
    {"replaced by a link loop",
     [](const std::string& p) { return fs::remove(p) && symlink("x.bin", p.c_str()) == 0; },
     "Too many levels of symbolic links"},
    {"emptied", [](const std::string& p) { return truncate(p.c_str(), 0) == 0; }, ""},
    {"cut to one byte", [](const std::string& p) { return truncate(p.c_str(), 1) == 0; }, ""},
};

struct namecase {
  const char* description;
  const char* name;
};

const namecase kNames[] = {
    {"newline", "two\nlines.bin"},
    {"quotes and semicolons", "say \"hi\"; rm -rf x.bin"},
    {"leading dash", "-z80 --help.bin"},
    {"single quotes", "it's 'x'.bin"},
    {"non-ASCII letters", "J\xC3\xB6rg \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.bin"},
    {"shell characters", "$(echo x) `y` & |.bin"},
};

// What lies where the settings file should be; the start of the message that "Exit" then shows,
// or empty text when the settings are written.
struct settingsentrycase {
  const char* description;
  std::function<bool(const std::string& file)> make;
  const char* refusal;
};

const settingsentrycase kSettingsEntries[] = {
    {"folder", [](const std::string& f) { return fs::create_directory(f); },
     "it is not an ordinary file"},
    {"FIFO", [](const std::string& f) { return mkfifo(f.c_str(), 0644) == 0; },
     "it is not an ordinary file"},
    {"link to a device", [](const std::string& f) { return symlink("/dev/zero", f.c_str()) == 0; },
     "it is not an ordinary file"},
    {"binary junk",
     [](const std::string& f) {
       return fixture::writefile(f, std::string("\0\xFF[\x01]=\r\x80", 8));
     },
     ""},
};

// Paths named on the command line, most of them longer than any screen can show whole.
struct longpathcase {
  const char* description;
  std::string path;
  const char* reason = "File name too long";
  bool shortened = true;
};

std::string repeated(const std::string& part, std::size_t size) {
  std::string text;
  while (text.size() < size) {
    text += part;
  }
  return text;
}

const longpathcase kLongPaths[] = {
    {"1 MB path without blanks", "/" + std::string(1 << 20, 'a') + ".bin"},
    {"1 MB path of short names with blanks", repeated("/my games", 1 << 20) + "/x.bin"},
    {"125 KB PATH", repeated("/usr/local/games/bin:", 125 << 10)},
    {"short path", "/nowhere/x.bin", "No such file or directory", false},
};

// What the modal box showed, seen from inside it.
struct shownbox {
  bool seen = false;
  QRect frame;
  QRect ok;
  QRect screen;
  QString text;
};

std::string plainimage() {
  return fixture::buildplain(fixture::cartridgeheader(), 0x400);
}

}  // namespace

class tst_hostilewindow : public QObject {
  Q_OBJECT

 private:
  std::vector<message> messages;
  std::unique_ptr<fixture::tempfolder> folder;
  std::string games;
  std::string emudir;

  // The window on the games folder, with the fake emulator as Tovix.
  std::unique_ptr<frmmain> openwindow() {
    fixture::writefile(folder->file("deridev.ini"),
                       "[DERIDEV]\ntovixdir=" + emudir + "\ntovgames=" + games + "\n");
    return std::make_unique<frmmain>(folder->path());
  }

  static gamelist* listof(frmmain* window) {
    return window->findChild<gamelist*>(QStringLiteral("File1"));
  }
  static QString label(frmmain* window, const char* name) {
    return window->findChild<QLabel*>(QString::fromLatin1(name))->text();
  }

  // Selects `name` in the game list as a click would; false when it is not listed.
  static bool select(frmmain* window, const std::string& name) {
    gamelist* File1 = listof(window);
    for (std::size_t i = 0; i < File1->names().size(); ++i) {
      if (File1->names()[i] == name) {
        File1->setCurrentIndex(File1->model()->index(static_cast<int>(i), 0));
        return true;
      }
    }
    return false;
  }

 private slots:
  void initTestCase() { installfontsubstitutions(); }

  void init() {
    messages.clear();
    setmessagehook([this](const QString& title, const QString& text) {
      messages.push_back({title, text});
    });
    // A start while another is under way goes ahead, as a user answering Yes would have it.
    setquestionhook([](const QString&) { return true; });
    folder = std::make_unique<fixture::tempfolder>();
    games = folder->file("games");
    emudir = folder->file("emu");
    fs::create_directory(games);
    fs::create_directory(emudir);
    hostile::writeneighbours(games);
  }

  void cleanup() {
    setmessagehook({});
    setquestionhook({});
    folder.reset();
  }

  void changedbeforetheclick_data() {
    QTest::addColumn<int>("row");
    for (int row = 0; row < static_cast<int>(std::size(kChanges)); ++row) {
      QTest::newRow(kChanges[row].description) << row;
    }
  }
  void changedbeforetheclick() {
    QFETCH(int, row);
    const changecase& change = kChanges[row];
    const std::string path = joinpath(games, "x.bin");
    QVERIFY(fixture::writefile(path, plainimage()));
    const auto window = openwindow();
    QVERIFY(change.change(path));
    const auto before = hostile::fingerprints(games);

    QVERIFY(select(window.get(), "x.bin"));
    if (*change.reason) {
      QCOMPARE(messages.size(), std::size_t{1});
      QCOMPARE(messages[0].title, kProgramTitle);
      QCOMPARE(messages[0].text,
               QString::fromStdString("cannot open '" + path + "': " + change.reason));
    } else {
      QVERIFY(messages.empty());
      QCOMPARE(label(window.get(), "labcopyright"), QString(32, ' '));
      QCOMPARE(label(window.get(), "labsize"), QStringLiteral("4112 Mbits"));
    }
    // The launcher goes on: the next image shows its header.
    QVERIFY(select(window.get(), "game.bin"));
    QVERIFY(label(window.get(), "labeng").startsWith("TEST OVERSEAS TITLE"));
    QCOMPARE(messages.size(), *change.reason ? std::size_t{1} : std::size_t{0});
    QCOMPARE(hostile::fingerprints(games), before);
  }

  // A settings file that is no file, or junk: the window opens without waiting, and "Exit"
  // either writes the settings or says which file it could not replace and why.
  void hostilesettingsfile_data() {
    QTest::addColumn<int>("row");
    for (int row = 0; row < static_cast<int>(std::size(kSettingsEntries)); ++row) {
      QTest::newRow(kSettingsEntries[row].description) << row;
    }
  }
  void hostilesettingsfile() {
    QFETCH(int, row);
    const settingsentrycase& entry = kSettingsEntries[row];
    const std::string file = folder->file("deridev.ini");
    QVERIFY(entry.make(file));
    const bool ordinary = fs::is_regular_file(fs::symlink_status(file));
    const std::string before = ordinary ? fixture::readfile(file) : std::string();
    const auto window = std::make_unique<frmmain>(folder->path());
    QVERIFY(messages.empty());
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdexit")), Qt::LeftButton);
    if (*entry.refusal) {
      QCOMPARE(messages.size(), std::size_t{1});
      QCOMPARE(messages[0].text,
               QString::fromStdString("cannot read '" + file + "': " + entry.refusal));
      QVERIFY(!fs::is_regular_file(fs::symlink_status(file)));
    } else {
      QVERIFY2(messages.empty(), messages.empty() ? "" : qPrintable(messages[0].text));
      QVERIFY(fixture::readfile(file).starts_with(before));
    }
  }

  // A lease at the start: the window opens without waiting, on the defaults, and "Exit" says
  // which file it could not read, and replaces nothing even when the lease has ended by then.
  void leasedsettingsfile() {
    const std::string file = folder->file("deridev.ini");
    const std::string before = "[DERIDEV]\ntovixdir=/emu\nrate=7\n";
    QVERIFY(fixture::writefile(file, before));
    fixture::leaseholder lease(file);
    if (!lease.whynot().empty()) {
      QSKIP(lease.whynot().c_str());
    }
    const auto window = std::make_unique<frmmain>(folder->path());
    QVERIFY(messages.empty());
    lease.release();
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdexit")), Qt::LeftButton);
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].text,
             QString::fromStdString("cannot read '" + file + "': another program holds it locked"));
    QVERIFY(fixture::readfile(file) == before);
  }

  // A settings file too large to read, however it got so (a sparse one takes no room): the window
  // says so once, before it is seen, runs on the defaults, and "Exit" replaces nothing.
  void oversizedsettingsfile_data() {
    QTest::addColumn<qint64>("size");
    QTest::newRow("256 MiB and one byte") << (qint64{256} << 20) + 1;
    QTest::newRow("1 TiB") << (qint64{1} << 40);
  }
  void oversizedsettingsfile() {
    QFETCH(qint64, size);
    const std::string file = folder->file("deridev.ini");
    QVERIFY(fixture::writefile(file, "[DERIDEV]\nrate=7\n"));
    QCOMPARE(truncate(file.c_str(), size), 0);
    struct stat before {};
    QCOMPARE(stat(file.c_str(), &before), 0);
    const auto window = std::make_unique<frmmain>(folder->path());
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].text,
             QString::fromStdString("cannot read '" + file + "': it is " + std::to_string(size) +
                                    " bytes, more than a settings file can be"));
    QCOMPARE(window->findChild<QScrollBar*>(QStringLiteral("hsrate"))->value(), 0);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdexit")), Qt::LeftButton);
    QCOMPARE(messages.size(), std::size_t{1});
    struct stat after {};
    QCOMPARE(stat(file.c_str(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
  }

  // A full disk at "Exit": the message names the file and the reason, and the file stays whole.
  void fulldiskatexit() {
    const fixture::smallfilesystem program("size=64k");
    if (!program.mounted()) {
      QSKIP(program.whynot().c_str());
    }
    const std::string file = program.file("deridev.ini");
    const std::string before = "[DERIDEV]\ntovixdir=/emu\nrate=7\n[mine]\nkept=1\n";
    QVERIFY(fixture::writefile(file, before));
    const auto window = std::make_unique<frmmain>(program.path());
    QVERIFY(fixture::fillblocks(program.path(), "filler", 0));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdexit")), Qt::LeftButton);
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].text,
             QString::fromStdString("cannot write '" + file + "': No space left on device"));
    QVERIFY(fixture::readfile(file) == before);
  }

  // The box stays inside the screen with its OK button in reach; the path is cut in its middle
  // there, and the whole message goes to standard error.
  void longmessage_data() {
    QTest::addColumn<int>("row");
    for (int row = 0; row < static_cast<int>(std::size(kLongPaths)); ++row) {
      QTest::newRow(kLongPaths[row].description) << row;
    }
  }
  void longmessage() {
    QFETCH(int, row);
    setmessagehook({});
    const auto window = openwindow();
    shownbox shown;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&shown, &answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        return;
      }
      answer.stop();
      shown.seen = true;
      shown.frame = box->frameGeometry();
      shown.screen = box->screen()->availableGeometry();
      shown.text = box->text();
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        shown.ok = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        QTest::mouseClick(ok, Qt::LeftButton);
      }
      box->done(0);
    });
    answer.start();
    fixture::outputcapture standarderror(STDERR_FILENO);
    QVERIFY2(standarderror.whynot().empty(), standarderror.whynot().c_str());
    window->openpath(kLongPaths[row].path);
    const std::string written = standarderror.finish();

    QVERIFY(shown.seen);
    QCOMPARE(QApplication::primaryScreen()->geometry().size(), QSize(800, 600));
    QVERIFY2(
        shown.screen.contains(shown.frame),
        qPrintable(QStringLiteral("box %1x%2").arg(shown.frame.width()).arg(shown.frame.height())));
    QVERIFY(shown.screen.contains(shown.ok));
    const longpathcase& c = kLongPaths[row];
    const std::string message = "cannot open '" + c.path + "': " + c.reason;
    if (c.shortened) {
      QVERIFY(shown.text.startsWith(QStringLiteral("cannot open '/")));
      QVERIFY(shown.text.endsWith(QStringLiteral("': ") + QString::fromLatin1(c.reason)));
      QCOMPARE(shown.text.count(QStringLiteral("\u2026")), 1);
      QVERIFY(written.find(message + "\n") != std::string::npos);
    } else {
      QCOMPARE(shown.text, QString::fromStdString(message));
      QVERIFY(written.find(message) == std::string::npos);
    }
  }

  void hostilenames_data() {
    QTest::addColumn<QString>("name");
    for (const namecase& row : kNames) {
      QTest::newRow(row.description) << QString::fromStdString(row.name);
    }
  }
  void hostilenames() {
    QFETCH(QString, name);
    const std::string image = name.toStdString();
    QVERIFY(fixture::writefile(joinpath(games, image), plainimage()));
    const std::string tovix = installfakeemu(emudir, "tovix.exe");
    const auto before = hostile::fingerprints(games);
    const auto window = openwindow();

    QVERIFY(select(window.get(), image));
    QVERIFY(label(window.get(), "labeng").startsWith("TEST OVERSEAS TITLE"));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdstart_0")),
                      Qt::LeftButton);
    QVERIFY2(messages.empty(), messages.empty() ? "" : qPrintable(messages[0].text));
    const std::optional<fakeemurun> run = waitfakeemu(tovix);
    QVERIFY(run);
    QCOMPARE(run->arguments, std::vector<std::string>{joinpath(games, image)});
    QCOMPARE(hostile::fingerprints(games), before);
  }
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The disk answers here: its answers come within the event that asked, however loaded the
  // machine.
  setfolderworkwait(std::chrono::seconds(20));
  tst_hostilewindow tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "window_test.moc"
