// The game list following its folder, through the main window: images added, removed and renamed
// appear and go, a burst gives one refresh, the selection, its summary and the scroll position
// stay; a folder that vanishes, loses its read permission, holds 100,000 images or changes every
// few milliseconds for ten seconds leaves a list that matches the folder once it settles.

#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "dialogtesting.h"
#include "follow.h"
#include "support/cartridge.h"
#include "support/files.h"
#include "windows/folderwatch.h"
#include "windows/frmmain.h"
#include "windows/messagebox.h"

namespace {

namespace fs = std::filesystem;

// Polling and the sanitizers are slow; a list that has not settled by then never will.
constexpr int kSettleMs = 30000;

std::string image(const std::string& title) {
  fixture::cartridgeheader header;
  header.engname = title;
  return fixture::buildplain(header, 0x1000);
}

QStringList listed(const QListView* list) {
  QStringList names;
  for (int row = 0; row < list->model()->rowCount(); ++row) {
    names << list->model()->index(row, 0).data().toString();
  }
  return names;
}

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

QModelIndex entry(const QListView* list, const QString& name) {
  const QModelIndexList found =
      list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
  return found.isEmpty() ? QModelIndex() : found.front();
}

void clickentry(QListView* list, const QString& name) {
  const QModelIndex index = entry(list, name);
  list->scrollTo(index);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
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
      fixture::writefile(joinpath(games, name), image("GAME " + name));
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

    fixture::writefile(joinpath(games, "game 153.bin"), image("CHANGED"));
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
