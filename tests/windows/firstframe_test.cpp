// The main window as the launcher starts it: shown first, its games folder watched and listed
// straight after the first frame, and then in the state a window that listed before it was shown
// is in.

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>

#include "dialogtesting.h"
#include "support/files.h"
#include "windows/frmmain.h"

namespace {

// The rows of the game list, joined by commas.
QString listed(const frmmain& window) {
  const auto* File1 = find<QListView>(&window, "File1");
  QStringList names;
  for (int row = 0; row < File1->model()->rowCount(); ++row) {
    names << File1->model()->index(row, 0).data().toString();
  }
  return names.join(QLatin1Char(','));
}

}  // namespace

class tst_firstframe : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<fixture::tempfolder> program;

  std::unique_ptr<frmmain> openwindow(listingstart listing) const {
    return std::make_unique<frmmain>(program->path(), nullptr, listing);
  }

  // Shows `window` and waits for its first frame and the listing after it.
  static bool showfirstframe(frmmain& window) {
    QSignalSpy shown(&window, &frmmain::firstframeshown);
    window.show();
    return shown.wait(5000) && shown.count() == 1;
  }

 private slots:
  void init() {
    program = std::make_unique<fixture::tempfolder>();
    program->makefolder("games");
    program->makefolder("other");
    // More than the list shows at once, so that the scroll position counts.
    for (int i = 0; i < 60; ++i) {
      program->write("games/Game " + std::to_string(100 + i) + ".bin", "x");
    }
    program->write("games/notes.txt", "x");
    program->write("other/Other.md", "x");
    program->write("deridev.ini", "[DERIDEV]\r\ntovgames=" + program->file("games") + "\r\n");
  }

  void cleanup() { program.reset(); }

  void sameasbeforeshown() {
    const auto before = openwindow(listingstart::beforeshown);
    const auto after = openwindow(listingstart::afterfirstframe);
    // Nothing listed yet, the folder already in its box.
    QCOMPARE(listed(*after), QString());
    QCOMPARE(find<QLineEdit>(after.get(), "txtgamesloc")->text(),
             find<QLineEdit>(before.get(), "txtgamesloc")->text());

    before->show();
    QVERIFY(QTest::qWaitForWindowExposed(before.get()));
    QVERIFY(showfirstframe(*after));
    QCOMPARE(listed(*after), listed(*before));
    QCOMPARE(listed(*after).count(QLatin1Char(',')), 59);
    for (const frmmain* window : {before.get(), after.get()}) {
      const auto* File1 = find<QListView>(window, "File1");
      QVERIFY(File1->selectionModel()->selectedIndexes().isEmpty());
      QVERIFY(!File1->currentIndex().isValid());
      QCOMPARE(File1->verticalScrollBar()->value(), 0);
      QCOMPARE(File1->indexAt(QPoint(0, 0)).row(), 0);
      QCOMPARE(find<QLabel>(window, "labjap")->text(), QString());
    }
  }

  // The watch is set with the deferred listing: a new image shows as it does in any list.
  void watchedafterfirstframe() {
    const auto window = openwindow(listingstart::afterfirstframe);
    QVERIFY(showfirstframe(*window));
    QVERIFY(program->write("games/Added.bin", "x"));
    QTRY_VERIFY_WITH_TIMEOUT(listed(*window).startsWith(QStringLiteral("Added.bin,")), 5000);
  }

  // A folder typed before the first frame is the one listed after it.
  void foldertypedbeforefirstframe() {
    const auto window = openwindow(listingstart::afterfirstframe);
    find<QLineEdit>(window.get(), "txtgamesloc")
        ->setText(QString::fromStdString(program->file("other")));
    QCOMPARE(listed(*window), QString());
    QVERIFY(showfirstframe(*window));
    QCOMPARE(listed(*window), QStringLiteral("Other.md"));
  }
};

int runfirstframetests(int argc, char** argv) {
  tst_firstframe tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "firstframe_test.moc"
