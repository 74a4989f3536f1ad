/*
 * Drives `exchangefolder` through the real picker dialog and checks the order of what happens.
 * Callbacks, the message hook and the code run on the open dialog all append to `events`, which is
 * compared with the row's expected list. Paths are recorded relative to the temporary folder, so
 * the expected texts do not depend on where it lies.
 */
#include <QDir>
#include <QPushButton>
#include <QtTest>

#include <string>

#include "common/paths.h"
#include "common/sharedvars.h"
#include "dialogtesting.h"
#include "windows/folderexchange.h"
#include "windows/fonts.h"
#include "windows/frmpick.h"
#include "windows/messagebox.h"

// Each case records, in order, the folder the picker starts from, the folder handed back to the
// main window and any message box.
class tst_folderexchange : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    installfontsubstitutions();
    QVERIFY(isfolder(root.path()));
    top = makefolders(root, {"games", "other games", "emu", "empty emu"});
    QVERIFY(!top.isEmpty());
    // Stored in another case than the lookup asks for.
    QVERIFY(root.write("emu/Tovix.exe", ""));
    setmessagehook([this](const QString& title, const QString& text) {
      events << QStringLiteral("message %1: %2").arg(title, text);
    });
  }

  // The hook captures this object, so it is cleared before the object goes.
  void cleanupTestCase() { setmessagehook({}); }

  // In each row `index` 0 stands for the games folder and 1 for the emulator folder. "emulator not
  // found" starts at "emu", picks "empty emu", and so expects the start, the hand-back and then
  // the message.
  void exchange_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("boxtext");
    QTest::addColumn<QString>("picked");  // empty: "Cancel"
    QTest::addColumn<QStringList>("expected");
    const QString games = QStringLiteral("games");
    const QString other = QStringLiteral("other games");
    const QString emu = QStringLiteral("emu");
    const QString empty = QStringLiteral("empty emu");
    const QString missing = QStringLiteral("message RUVAVEZ6: Waring: Tovix not found");
    QTest::newRow("games folder") << 0 << games << other
                                  << QStringList({"start games", "games other games"});
    QTest::newRow("games cancel") << 0 << games << ""
                                  << QStringList({"start games", "games games"});
    // The old text goes back unchanged, even when it names no folder.
    QTest::newRow("games cancel vanished") << 0 << "gone"
                                           << "" << QStringList({"start gone", "games gone"});
    QTest::newRow("emulator found")
        << 1 << empty << emu << QStringList({"start empty emu", "emulator emu"});
    QTest::newRow("emulator not found")
        << 1 << emu << empty << QStringList({"start emu", "emulator empty emu", missing});
    // After "Cancel" the old folder is handed back and tested again.
    QTest::newRow("emulator cancel found")
        << 1 << emu << "" << QStringList({"start emu", "emulator emu"});
    QTest::newRow("emulator cancel not found")
        << 1 << empty << "" << QStringList({"start empty emu", "emulator empty emu", missing});
  }

  void exchange() {
    QFETCH(int, index);
    QFETCH(QString, boxtext);
    QFETCH(QString, picked);
    QFETCH(QStringList, expected);
    // One object serves all rows, so the events of the row before must go.
    events.clear();
    const QString start = folder(boxtext);
    // The box not under test gets a folder of its own; if it were used by mistake, "untouched"
    // would show up in the events.
    const QString unused = folder(QStringLiteral("untouched"));
    folderboxes boxes;
    (index == 0 ? boxes.gamesloc : boxes.tovloc) = start.toStdString();
    (index == 0 ? boxes.tovloc : boxes.gamesloc) = unused.toStdString();
    boxes.setgamesfolder = [this](const std::string& path) {
      events << QStringLiteral("games ") + relative(path);
    };
    boxes.setemufolder = [this](const std::string& path) {
      events << QStringLiteral("emulator ") + relative(path);
    };

    // Must be set up before `exchangefolder`, which blocks while the dialog is open. The locals
    // captured by reference therefore outlive the action.
    whenmodal([&](QDialog* dialog) {
      auto* picker = qobject_cast<frmpick*>(dialog);
      // A failed check leaves only this lambda; the timer in `whenmodal` then ends the dialog.
      QVERIFY(picker);
      // Read while the picker is open and before anything is chosen, so `pickdir` still holds the
      // starting folder.
      events << QStringLiteral("start ") + relative(pickdir);
      if (picked.isEmpty()) {
        QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("cmdcancel")),
                          Qt::LeftButton);
        return;
      }
      picker->setpath(folder(picked).toStdString());
      QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("cmdok")), Qt::LeftButton);
    });
    exchangefolder(index, boxes, nullptr);
    // Comparing whole lists also catches a callback that runs twice or a message that should not
    // appear.
    QCOMPARE(events, expected);
  }

  // Indexes just outside 0 and 1 must call neither callback and leave `pickdir` alone.
  void otherindexes() {
    events.clear();
    pickdir = "unchanged";
    folderboxes boxes;
    boxes.setgamesfolder = [this](const std::string&) { events << QStringLiteral("games"); };
    boxes.setemufolder = [this](const std::string&) { events << QStringLiteral("emulator"); };
    for (const int index : {-1, 2}) {
      exchangefolder(index, boxes, nullptr);
    }
    QVERIFY(events.isEmpty());
    QCOMPARE(pickdir, std::string("unchanged"));
  }

 private:
  QString folder(const QString& name) const { return top + QLatin1Char('/') + name; }

  // Turns a path under `top` back into the short name used in the table, undoing `folder`.
  QString relative(const std::string& path) const {
    return QDir(top).relativeFilePath(QString::fromStdString(path));
  }

  fixture::tempfolder root;
  // The path of `root` with symbolic links resolved, set in `initTestCase`; `folder` and
  // `relative` both depend on it.
  QString top;
  QStringList events;
};

QTEST_MAIN(tst_folderexchange)
#include "folderexchange_test.moc"
