// The game list following its folder, through the main window: images added, removed and renamed
// appear and go, a burst gives one refresh, the selection, its summary and the scroll position
// stay; a folder that vanishes, loses its read permission, holds 100,000 images or changes every
// few milliseconds for ten seconds leaves a list that matches the folder once it settles. The
// backup RAM text follows the selected image's save file, and the list follows its path when the
// path comes to name another folder.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "dialogtesting.h"
#include "follow.h"
#include "listtesting.h"
#include "support/cartridge.h"
#include "support/files.h"
#include "windows/folderwatch.h"
#include "windows/frmmain.h"
#include "windows/messagebox.h"

namespace {

namespace fs = std::filesystem;

// Polling and the sanitizers are slow; a list that has not settled by then never will.
constexpr int kSettleMs = 30000;

QString selected(const QListView* list) {
  const QModelIndexList rows = list->selectionModel()->selectedIndexes();
  return rows.isEmpty() ? QString() : rows.front().data().toString();
}

QStringList labels(QWidget* window) {
  QStringList texts;
  for (const char* name : {"labcopyright", "labjap", "labeng", "labcountry", "labsize", "labram"}) {
    texts << find<QLabel>(window, name)->text();
  }
  return texts;
}

void rename(const std::string& from, const std::string& to) {
  fs::rename(tofspath(from), tofspath(to));
}

void remove(const std::string& path) {
  fs::remove_all(tofspath(path));
}

// A change made to the games folder while the window shows it, and what the window then shows.
struct followcase {
  const char* description;
  std::vector<std::string> files = {"a.bin", "c.md"};
  QString select;  // clicked before the change
  std::function<void(const std::string& games)> change;
  QStringList listed;
  QString selected;
  int refreshes = 1;  // times the list was filled again until it settled
};

const std::vector<followcase>& followcases() {
  static const std::vector<followcase> cases = {
      {.description = "an image added",
       .change = [](const std::string& g) { fixture::writefile(joinpath(g, "b.smd"), "x"); },
       .listed = {"a.bin", "b.smd", "c.md"}},
      {.description = "an image removed",
       .change = [](const std::string& g) { remove(joinpath(g, "a.bin")); },
       .listed = {"c.md"}},
      {.description = "an image renamed",
       .change = [](const std::string& g) { rename(joinpath(g, "a.bin"), joinpath(g, "Z.MGD")); },
       .listed = {"c.md", "Z.MGD"}},
      {.description = "an image renamed out of the pattern",
       .change = [](const std::string& g) { rename(joinpath(g, "c.md"), joinpath(g, "c.txt")); },
       .listed = {"a.bin"}},
      {.description = "hidden files, other files and folders come, then one image",
       .change =
           [](const std::string& g) {
             fixture::writefile(joinpath(g, ".hidden.bin"), "x");
             fixture::writefile(joinpath(g, "notes.txt"), "x");
             fs::create_directory(tofspath(joinpath(g, "folder.bin")));
             fixture::writefile(joinpath(g, "zz.bin"), "x");
           },
       .listed = {"a.bin", "c.md", "zz.bin"}},
      {.description = "the selected image stays while others come and go",
       .select = "c.md",
       .change =
           [](const std::string& g) {
             fixture::writefile(joinpath(g, "b.bin"), "x");
             remove(joinpath(g, "a.bin"));
           },
       .listed = {"b.bin", "c.md"},
       .selected = "c.md"},
      {.description = "the selected image removed",
       .select = "a.bin",
       .change = [](const std::string& g) { remove(joinpath(g, "a.bin")); },
       .listed = {"c.md"}},
      {.description = "the selected image renamed",
       .select = "a.bin",
       .change = [](const std::string& g) { rename(joinpath(g, "a.bin"), joinpath(g, "b.bin")); },
       .listed = {"b.bin", "c.md"}},
      {.description = "the folder removed",
       .select = "a.bin",
       .change = [](const std::string& g) { remove(g); },
       .listed = {}},
      {.description = "the folder renamed",
       .select = "c.md",
       .change = [](const std::string& g) { rename(g, g + " old"); },
       .listed = {}},
  };
  return cases;
}

struct message {
  QString title;
  QString text;
};

// The list shows what its path names within this time of the path coming to name another folder.
constexpr int kWithinSecondMs = 1000;

// The names of the images in `folder`, as the list shows them.
QStringList ondisk(const std::string& folder) {
  QStringList names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(tofspath(folder), error)) {
    if (entry.path().extension() == ".bin") {
      names << QString::fromStdString(entry.path().filename().string());
    }
  }
  names.sort();
  return names;
}

void relink(const std::string& link, const std::string& target) {
  // As ln -sfn does: a new link renamed over the old one.
  fs::create_directory_symlink(tofspath(target), tofspath(link + ".new"));
  rename(link + ".new", link);
}

// Mounts a tmpfs over `folder`; empty text, or why it cannot be mounted here.
std::string mounttmpfs(const std::string& folder) {
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) {
    return std::string("cannot mount a tmpfs over the games folder: ") + std::strerror(errno);
  }
  return std::string();
}

// The games folder's path made to name another folder, and then the first again. Under `root`,
// "one" holds a.bin and "two" b.bin. Each step gives empty text, or why it cannot be taken here.
struct pathcase {
  const char* description;
  // The games folder's path, after making what it needs.
  std::function<std::string(const std::string& root)> prepare;
  std::function<std::string(const std::string& root)> repoint;
  // Where the folder first named is after the change, or empty text when it cannot be reached.
  std::function<std::string(const std::string& root)> oldfolder;
  std::function<std::string(const std::string& root)> putback;
};

const std::vector<pathcase>& pathcases() {
  static const std::vector<pathcase> cases = {
      {.description = "a link re-pointed",
       .prepare =
           [](const std::string& r) {
             fs::create_directory_symlink("one", tofspath(joinpath(r, "games")));
             return joinpath(r, "games");
           },
       .repoint =
           [](const std::string& r) {
             relink(joinpath(r, "games"), "two");
             return std::string();
           },
       .oldfolder = [](const std::string& r) { return joinpath(r, "one"); },
       .putback =
           [](const std::string& r) {
             relink(joinpath(r, "games"), "one");
             return std::string();
           }},
      {.description = "a parent renamed and another put in its place",
       .prepare =
           [](const std::string& r) {
             fs::create_directory(tofspath(joinpath(r, "parent")));
             rename(joinpath(r, "one"), joinpath(r, "parent/games"));
             return joinpath(r, "parent/games");
           },
       .repoint =
           [](const std::string& r) {
             rename(joinpath(r, "parent"), joinpath(r, "parent old"));
             fs::create_directory(tofspath(joinpath(r, "parent")));
             rename(joinpath(r, "two"), joinpath(r, "parent/games"));
             return std::string();
           },
       .oldfolder = [](const std::string& r) { return joinpath(r, "parent old/games"); },
       .putback =
           [](const std::string& r) {
             rename(joinpath(r, "parent"), joinpath(r, "parent two"));
             rename(joinpath(r, "parent old"), joinpath(r, "parent"));
             return std::string();
           }},
      {.description = "a tmpfs mounted over it and unmounted",
       .prepare = [](const std::string& r) { return joinpath(r, "one"); },
       .repoint =
           [](const std::string& r) {
             std::string whynot = mounttmpfs(joinpath(r, "one"));
             if (whynot.empty()) {
               fixture::writefile(joinpath(r, "one/b.bin"), "x");
             }
             return whynot;
           },
       .oldfolder = [](const std::string&) { return std::string(); },
       .putback =
           [](const std::string& r) {
             return umount2(joinpath(r, "one").c_str(), MNT_DETACH) == 0
                        ? std::string()
                        : std::string("cannot unmount: ") + std::strerror(errno);
           }},
      {.description = "the folder removed and another made in its place",
       .prepare = [](const std::string& r) { return joinpath(r, "one"); },
       .repoint =
           [](const std::string& r) {
             remove(joinpath(r, "one"));
             rename(joinpath(r, "two"), joinpath(r, "one"));
             return std::string();
           },
       .oldfolder = [](const std::string&) { return std::string(); },
       .putback = [](const std::string&) { return std::string(); }},
  };
  return cases;
}

// A change beside the selected image Racer.bin, whose backup RAM marker is `marker`, and what
// labram shows before and after it.
struct savecase {
  const char* description;
  std::string marker = "RA";
  std::vector<std::string> saves;  // beside the image before it is selected
  std::function<void(const std::string& games)> change;
  QString before = QStringLiteral("Yes - No Saved File Exists");
  QString after = QStringLiteral("Yes - Saved File Exists");
};

const std::vector<savecase>& savecases() {
  static const std::vector<savecase> cases = {
      {.description = "its save file created",
       .change = [](const std::string& g) { fixture::writefile(joinpath(g, "RACER.SAV"), "s"); }},
      {.description = "its save file removed",
       .saves = {"RACER.SAV"},
       .change = [](const std::string& g) { remove(joinpath(g, "RACER.SAV")); },
       .before = "Yes - Saved File Exists",
       .after = "Yes - No Saved File Exists"},
      {.description = "its save file renamed to lower case",
       .saves = {"RACER.SAV"},
       .change =
           [](const std::string& g) { rename(joinpath(g, "RACER.SAV"), joinpath(g, "racer.sav")); },
       .before = "Yes - Saved File Exists",
       .after = "Yes - No Saved File Exists"},
      {.description = "a lower-case save renamed to its exact name",
       .saves = {"racer.sav"},
       .change =
           [](const std::string& g) {
             rename(joinpath(g, "racer.sav"), joinpath(g, "RACER.SAV"));
           }},
      {.description = "a save file for another image",
       .change = [](const std::string& g) { fixture::writefile(joinpath(g, "OTHER.SAV"), "s"); },
       .after = "Yes - No Saved File Exists"},
      {.description = "an image without backup RAM",
       .marker = "  ",
       .change = [](const std::string& g) { fixture::writefile(joinpath(g, "RACER.SAV"), "s"); },
       .before = "No",
       .after = "No"},
  };
  return cases;
}

std::string ramimage(const std::string& title, const std::string& marker) {
  fixture::cartridgeheader header;
  header.engname = title;
  header.backupram = marker;
  return fixture::buildplain(header, 0x1000);
}

}  // namespace

class tst_follow : public QObject {
  Q_OBJECT

 public:
  explicit tst_follow(const followsetup& setup) : setup(setup) {}

 private:
  const followsetup& setup;
  std::vector<message> messages;
  std::unique_ptr<fixture::tempfolder> program;
  std::string games;

  // The main window showing the games folder, on the screen.
  std::unique_ptr<frmmain> openwindow() {
    fixture::writefile(program->file("deridev.ini"), "[DERIDEV]\r\ntovgames=" + games + "\r\n");
    auto window = std::make_unique<frmmain>(program->path());
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
      qWarning("the window was not shown");
    }
    return window;
  }

  void writeimages(const std::vector<std::string>& names) const {
    for (const std::string& name : names) {
      fixture::writefile(joinpath(games, name), titledimage("GAME " + name));
    }
  }

 private slots:
  void init() {
    if (!setup.limit.empty() && !setup.limited) {
      QSKIP("no user namespace here whose inotify limit could be set");
    }
    messages.clear();
    setmessagehook([this](const QString& title, const QString& text) {
      messages.push_back({title, text});
    });
    program = std::make_unique<fixture::tempfolder>();
    games = program->file("games");
    fs::create_directory(tofspath(games));
  }

  void cleanup() {
    setmessagehook({});
    // A case that failed before putting its folder back leaves no mount behind (nothing to undo
    // when it is not mounted).
    umount2(program->file("one").c_str(), MNT_DETACH);
    program.reset();
  }

  // Where the inotify limit is 0 the folder is polled; elsewhere it is watched.
  void watchway() {
    const auto window = openwindow();
    const auto* watch = find<QListView>(window.get(), "File1")->findChild<folderwatch*>();
    QVERIFY(watch);
    QCOMPARE(watch->polling(), setup.limited);
  }

  void follows_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < followcases().size(); ++i) {
      QTest::newRow(followcases()[i].description) << static_cast<int>(i);
    }
  }
  void follows() {
    QFETCH(int, index);
    const followcase& c = followcases()[static_cast<std::size_t>(index)];
    writeimages(c.files);
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    auto* txtgamesloc = find<QLineEdit>(window.get(), "txtgamesloc");
    QSignalSpy refreshes(File1->model(), &QAbstractItemModel::modelReset);
    if (!c.select.isEmpty()) {
      clickentry(File1, c.select);
      QCOMPARE(selected(File1), c.select);
    }
    const QStringList summary = labels(window.get());
    const QString typed = txtgamesloc->text();
    c.change(games);
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), c.listed, kSettleMs);
    QCOMPARE(refreshes.count(), c.refreshes);
    QCOMPARE(selected(File1), c.selected);
    QCOMPARE(labels(window.get()), summary);
    QCOMPARE(txtgamesloc->text(), typed);
    QVERIFY(messages.empty());
  }

  // The path comes to name another folder: the list shows that folder's images within a second,
  // follows its changes and not the old folder's, and the same when the path is put back.
  void pathfollows_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < pathcases().size(); ++i) {
      QTest::newRow(pathcases()[i].description) << static_cast<int>(i);
    }
  }
  void pathfollows() {
    QFETCH(int, index);
    const pathcase& c = pathcases()[static_cast<std::size_t>(index)];
    const std::string& root = program->path();
    remove(games);
    for (const char* folder : {"one", "two"}) {
      fs::create_directory(tofspath(joinpath(root, folder)));
    }
    fixture::writefile(joinpath(root, "one/a.bin"), titledimage("A"));
    fixture::writefile(joinpath(root, "two/b.bin"), titledimage("B"));
    games = c.prepare(root);
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    QCOMPARE(listed(File1), QStringList{"a.bin"});

    if (const std::string whynot = c.repoint(root); !whynot.empty()) {
      QSKIP(whynot.c_str());
    }
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), ondisk(games), kWithinSecondMs);
    QCOMPARE(listed(File1), QStringList{"b.bin"});
    if (const std::string old = c.oldfolder(root); !old.empty()) {
      fixture::writefile(joinpath(old, "z.bin"), "x");
    }
    fixture::writefile(joinpath(games, "c.bin"), "x");
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), (QStringList{"b.bin", "c.bin"}), kSettleMs);

    QCOMPARE(c.putback(root), std::string());
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), ondisk(games), kWithinSecondMs);
    fixture::writefile(joinpath(games, "d.bin"), "x");
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), ondisk(games), kSettleMs);
    QVERIFY(listed(File1).contains("d.bin"));
    QCOMPARE(find<QLineEdit>(window.get(), "txtgamesloc")->text(), QString::fromStdString(games));
    QVERIFY(messages.empty());
  }

  // The backup RAM text follows the selected image's save file; nothing else of the summary is
  // read again (the image changed meanwhile, unseen), and the selection stays.
  void savefollows_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < savecases().size(); ++i) {
      QTest::newRow(savecases()[i].description) << static_cast<int>(i);
    }
  }
  void savefollows() {
    QFETCH(int, index);
    const savecase& c = savecases()[static_cast<std::size_t>(index)];
    writeimages({"a.bin"});
    fixture::writefile(joinpath(games, "Racer.bin"), ramimage("RACER", c.marker));
    for (const std::string& save : c.saves) {
      fixture::writefile(joinpath(games, save), "s");
    }
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    auto* labram = find<QLabel>(window.get(), "labram");
    clickentry(File1, "Racer.bin");
    QCOMPARE(labram->text(), c.before);
    QStringList summary = labels(window.get());
    fixture::writefile(joinpath(games, "Racer.bin"), ramimage("CHANGED", "RA"));

    c.change(games);
    // An image made after the change: once it is listed, the change has been seen.
    fixture::writefile(joinpath(games, "zz.bin"), "x");
    QTRY_VERIFY_WITH_TIMEOUT(listed(File1).contains("zz.bin"), kSettleMs);
    QCOMPARE(labram->text(), c.after);
    summary.last() = c.after;
    QCOMPARE(labels(window.get()), summary);
    QCOMPARE(selected(File1), QStringLiteral("Racer.bin"));
    QVERIFY(messages.empty());
  }

  // A thousand images at once give one refresh, and the next change another.
  void burst() {
    writeimages({"a.bin"});
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    QSignalSpy refreshes(File1->model(), &QAbstractItemModel::modelReset);
    for (int i = 0; i < 1000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "burst %04d.bin", i);
      fixture::writefile(joinpath(games, name), "x");
    }
    QTRY_COMPARE_WITH_TIMEOUT(File1->model()->rowCount(), 1001, kSettleMs);
    QCOMPARE(refreshes.count(), 1);
    fixture::writefile(joinpath(games, "zz.bin"), "x");
    QTRY_COMPARE_WITH_TIMEOUT(File1->model()->rowCount(), 1002, kSettleMs);
    QCOMPARE(refreshes.count(), 2);
  }

  // Images come and go above the view: the top entry and the selected one stay where they were,
  // and the summary is not read again (the selected image changed meanwhile, unseen).
  void keepsplace() {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "game %03d.bin", i);
      names.emplace_back(name);
    }
    writeimages(names);
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    File1->scrollTo(entry(File1, "game 150.bin"), QAbstractItemView::PositionAtTop);
    clickentry(File1, "game 153.bin");
    const QModelIndex top = File1->indexAt(QPoint(0, 0));
    QCOMPARE(top.data().toString(), QStringLiteral("game 150.bin"));
    const int offset = File1->visualRect(File1->currentIndex()).top();
    const QStringList summary = labels(window.get());
    QVERIFY(summary.join(' ').contains("GAME game 153.bin"));

    fixture::writefile(joinpath(games, "game 153.bin"), titledimage("CHANGED"));
    fixture::writefile(joinpath(games, "!first.bin"), "x");
    fixture::writefile(joinpath(games, "game 000a.bin"), "x");
    remove(joinpath(games, "game 010.bin"));
    fixture::writefile(joinpath(games, "game 299a.bin"), "x");
    QTRY_COMPARE_WITH_TIMEOUT(File1->model()->rowCount(), 302, kSettleMs);
    QCOMPARE(listed(File1).front(), QStringLiteral("!first.bin"));
    QCOMPARE(File1->indexAt(QPoint(0, 0)).data().toString(), QStringLiteral("game 150.bin"));
    QCOMPARE(selected(File1), QStringLiteral("game 153.bin"));
    QCOMPARE(File1->currentIndex().data().toString(), QStringLiteral("game 153.bin"));
    QCOMPARE(File1->visualRect(File1->currentIndex()).top(), offset);
    QCOMPARE(labels(window.get()), summary);
    QVERIFY(messages.empty());
  }

  // A folder dated 10^13 s after 1970 (tmpfs keeps it, ext4 keeps its latest time): its time is
  // compared without overflow, and its changes are followed.
  void farfuturefolder() {
    writeimages({"a.bin"});
    const timespec far[2] = {{.tv_sec = 10'000'000'000'000, .tv_nsec = 0},
                             {.tv_sec = 10'000'000'000'000, .tv_nsec = 0}};
    QCOMPARE(utimensat(AT_FDCWD, games.c_str(), far, 0), 0);
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    QCOMPARE(listed(File1), QStringList{"a.bin"});
    writeimages({"b.bin"});
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), (QStringList{"a.bin", "b.bin"}), kSettleMs);
    QCOMPARE(utimensat(AT_FDCWD, games.c_str(), far, 0), 0);
    writeimages({"c.bin"});
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), (QStringList{"a.bin", "b.bin", "c.bin"}), kSettleMs);
  }

  // A folder that vanished and comes back is followed again.
  void foldercomesback() {
    writeimages({"a.bin"});
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    remove(games);
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), QStringList(), kSettleMs);
    fs::create_directory(tofspath(games));
    writeimages({"b.bin"});
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), QStringList{"b.bin"}, kSettleMs);
    fixture::writefile(joinpath(games, "c.bin"), "x");
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), (QStringList{"b.bin", "c.bin"}), kSettleMs);
    QCOMPARE(find<QLineEdit>(window.get(), "txtgamesloc")->text(), QString::fromStdString(games));
  }

  // A folder unreadable when taken lists nothing until it can be read; one that loses its read
  // permission while shown lists nothing, its selection cleared and the summary kept.
  void readpermission() {
    if (!setup.unprivileged) {
      QSKIP("file modes do not stop this user");
    }
    writeimages({"a.bin", "b.bin"});
    chmod(games.c_str(), 0);
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    QCOMPARE(listed(File1), QStringList());
    chmod(games.c_str(), 0755);
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), (QStringList{"a.bin", "b.bin"}), kSettleMs);
    clickentry(File1, "a.bin");
    const QStringList summary = labels(window.get());
    chmod(games.c_str(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), QStringList(), kSettleMs);
    QCOMPARE(selected(File1), QString());
    QCOMPARE(labels(window.get()), summary);
    chmod(games.c_str(), 0755);
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), (QStringList{"a.bin", "b.bin"}), kSettleMs);
    QCOMPARE(selected(File1), QString());
    QVERIFY(messages.empty());
  }

  // 100,000 images: listed whole, followed, the selection kept through both changes.
  void hundredthousand() {
    constexpr int kImages = 100000;
    for (int i = 0; i < kImages; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "game %06d.bin", i);
      QVERIFY(fixture::writefile(joinpath(games, name), ""));
    }
    writeimages({"game 050000.bin"});
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    QCOMPARE(File1->model()->rowCount(), kImages);
    clickentry(File1, "game 050000.bin");
    const QStringList summary = labels(window.get());
    fixture::writefile(joinpath(games, "game 100000.bin"), "");
    QTRY_COMPARE_WITH_TIMEOUT(File1->model()->rowCount(), kImages + 1, kSettleMs);
    QCOMPARE(selected(File1), QStringLiteral("game 050000.bin"));
    for (int i = 1; i < kImages; i += 2) {
      char name[32];
      std::snprintf(name, sizeof name, "game %06d.bin", i);
      remove(joinpath(games, name));
    }
    QTRY_COMPARE_WITH_TIMEOUT(File1->model()->rowCount(), kImages / 2 + 1, kSettleMs);
    QCOMPARE(selected(File1), QStringLiteral("game 050000.bin"));
    QCOMPARE(labels(window.get()), summary);
    auto* chkz80 = find<QCheckBox>(window.get(), "chkz80");
    QTest::mouseClick(chkz80, Qt::LeftButton);
    QVERIFY(chkz80->isChecked());
  }

  // Images come and go every few milliseconds for ten seconds: the window answers throughout,
  // the changes are gathered into few refreshes, and the list ends as the folder does.
  void churn() {
    writeimages({"a.bin", "c.md"});
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    auto* chkz80 = find<QCheckBox>(window.get(), "chkz80");
    QSignalSpy refreshes(File1->model(), &QAbstractItemModel::modelReset);
    std::atomic<bool> done = false;
    std::thread churner([this, &done] {
      using clock = std::chrono::steady_clock;
      const clock::time_point end = clock::now() + std::chrono::seconds(10);
      std::string last;
      for (int i = 0; clock::now() < end; ++i) {
        const std::string name = joinpath(games, "churn " + std::to_string(i) + ".bin");
        fixture::writefile(name, "x");
        if (!last.empty()) {
          remove(last);
        }
        last = name;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
      remove(last);
      done = true;
    });
    int clicks = 0;
    int answered = 0;
    while (!done) {
      QTest::qWait(50);
      ++clicks;
      const bool before = chkz80->isChecked();
      QTest::mouseClick(chkz80, Qt::LeftButton);
      answered += chkz80->isChecked() != before ? 1 : 0;
    }
    churner.join();
    QTRY_COMPARE_WITH_TIMEOUT(listed(File1), (QStringList{"a.bin", "c.md"}), kSettleMs);
    QCOMPARE(answered, clicks);
    // A refresh waits for a quarter second without changes or a second at most: forty in ten
    // seconds at the very most.
    QVERIFY2(refreshes.count() <= 45, qPrintable(QString::number(refreshes.count())));
    QVERIFY(messages.empty());
  }
};

int runfollowtests(int argc, char** argv, const followsetup& setup) {
  tst_follow tests(setup);
  return QTest::qExec(&tests, argc, argv);
}

#include "follow_test.moc"
