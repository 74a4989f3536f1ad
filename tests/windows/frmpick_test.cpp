#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeWidget>
#include <QtTest>

#include <string>

#include "common/paths.h"
#include "common/sharedvars.h"
#include "dialogtesting.h"
#include "windows/fonts.h"
#include "windows/frmpick.h"
#include "windows/twips.h"

namespace {

std::string stdtext(const QString& text) {
  return text.toStdString();
}

QComboBox* drivelist(QWidget* picker) {
  return picker->findChild<QComboBox*>(QStringLiteral("Drive1"));
}

QTreeWidget* folderlist(QWidget* picker) {
  return picker->findChild<QTreeWidget*>(QStringLiteral("Dir1"));
}

// The folder list's entries from the top, each indented by its depth in blanks.
QStringList entries(QTreeWidget* list) {
  QStringList lines;
  for (QTreeWidgetItemIterator it(list); *it; ++it) {
    int depth = 0;
    for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent()) {
      ++depth;
    }
    lines << QString(depth, QLatin1Char(' ')) + (*it)->text(0);
  }
  return lines;
}

QTreeWidgetItem* entry(QTreeWidget* list, const QString& name) {
  const QList<QTreeWidgetItem*> found =
      list->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
  return found.size() == 1 ? found.front() : nullptr;
}

// A real double click: the view sees the first click before the double click itself.
void doubleclick(QWidget* widget, QPoint spot) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, spot);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, spot);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, spot);
}

// The volume that holds `folder`, as the drive list names it. In a chroot whose root is no mount
// point (a build chroot) no mounted volume holds it, and the list names the root instead.
QString volumeroot(const QString& folder) {
  const QString root = QStorageInfo(folder).rootPath();
  return root.isEmpty() ? QDir::rootPath() : root;
}

}  // namespace

class tst_frmpick : public QObject {
  Q_OBJECT

 private slots:
  // Games folder with sub-folders in mixed case, a hidden one and a file.
  void initTestCase() {
    installfontsubstitutions();
    QVERIFY(isfolder(root.path()));
    top = makefolders(root, {"games", "games/beta", "games/Alpha", "games/.hidden", "games/gamma",
                             "games/gamma/deep"});
    QVERIFY(!top.isEmpty());
    QVERIFY(root.write("games/sonic.bin", ""));
    games = top + QStringLiteral("/games");
  }

  void init() { pickdir = stdtext(games); }

  void window() {
    frmpick picker;
    QCOMPARE(picker.objectName(), QStringLiteral("frmpick"));
    QCOMPARE(picker.windowTitle(), QStringLiteral("Directory Picker"));
    QCOMPARE(picker.size(), twipssize(2730, 3795));
    QCOMPARE(picker.frameGeometry().topLeft(), centredposition(picker.frameGeometry().size()));
    // A window of its own, with no owner, so it has a task bar entry.
    QCOMPARE(picker.windowType(), Qt::Window);
    QVERIFY(!picker.parentWidget());
    const Qt::WindowFlags flags = picker.windowFlags();
    for (const Qt::WindowType hint :
         {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
          Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint}) {
      QVERIFY2(flags.testFlag(hint), qPrintable(QString::number(hint, 16)));
    }
    QVERIFY(picker.minimumSize() != picker.maximumSize());
    QCOMPARE(taborder(&picker), QStringList({"Drive1", "Dir1", "cmdok", "cmdcancel"}));
    QCOMPARE(defaultbuttons(&picker), QStringList());
  }

  void controls_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    QTest::newRow("Frame1") << "Frame1"
                            << "frmpick" << twipsrect(0, 0, 2655, 3255) << "";
    QTest::newRow("Drive1") << "Drive1"
                            << "Frame1" << twipsrect(120, 240, 2415, 315) << "";
    QTest::newRow("Dir1") << "Dir1"
                          << "Frame1" << twipsrect(120, 720, 2415, 2280) << "";
    QTest::newRow("cmdok") << "cmdok"
                           << "frmpick" << twipsrect(120, 3360, 975, 375) << "OK";
    QTest::newRow("cmdcancel") << "cmdcancel"
                               << "frmpick" << twipsrect(1560, 3360, 975, 375) << "Cancel";
  }

  // Controls keep their places however the picker is resized.
  void controls() {
    QFETCH(QString, control);
    QFETCH(QString, container);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    frmpick picker;
    const auto* widget = picker.findChild<QWidget*>(control);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), container);
    QCOMPARE(caption(widget), text);
    QCOMPARE(widget->geometry(), place);
    picker.show();
    for (const QSize size : {QSize(600, 500), QSize(120, 90)}) {
      picker.resize(size);
      QCOMPARE(widget->geometry(), place);
    }
  }

  // The path from the root down, then the sub-folders sorted without regard to case; hidden
  // folders and files are left out.
  void listsfolder() {
    frmpick picker;
    QCOMPARE(picker.path(), stdtext(games));
    QTreeWidget* list = folderlist(&picker);
    QStringList expected({QStringLiteral("/")});
    const QStringList parts = games.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
      expected << QString(i + 1, QLatin1Char(' ')) + parts[i];
    }
    const QString inner(parts.size() + 1, QLatin1Char(' '));
    expected << inner + "Alpha" << inner + "beta" << inner + "gamma";
    QCOMPARE(entries(list), expected);
    QCOMPARE(list->currentItem()->text(0), QStringLiteral("games"));
  }

  void startfolder_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("opened");
    QTest::newRow("folder") << games << games;
    QTest::newRow("trailing separator") << games + "/" << games;
    QTest::newRow("dots") << games + "/gamma/../beta/." << games + "/beta";
    QTest::newRow("vanished folder") << games + "/gone/deeper" << games;
    QTest::newRow("file") << games + "/sonic.bin" << games;
    QTest::newRow("empty") << QString() << QDir::homePath();
    QTest::newRow("vanished drive") << "/no-such-volume/games" << QDir::rootPath();
  }

  // An empty, vanished or mistyped start opens the nearest existing folder, else the home
  // folder; both lists always have entries and the drive list names the folder's volume.
  void startfolder() {
    QFETCH(QString, start);
    QFETCH(QString, opened);
    pickdir = stdtext(start);
    frmpick picker;
    QCOMPARE(picker.path(), stdtext(opened));
    QVERIFY(folderlist(&picker)->topLevelItemCount() == 1);
    QCOMPARE(folderlist(&picker)->currentItem()->data(0, Qt::UserRole).toString(), opened);
    QCOMPARE(drivelist(&picker)->currentData().toString(), volumeroot(opened));
    QCOMPARE(pickdir, stdtext(start));
  }

  // Mounted folders only, sorted, and the games folder's volume among them.
  void drives() {
    frmpick picker;
    const QComboBox* drives = drivelist(&picker);
    QVERIFY(drives->count() > 0);
    QStringList roots;
    for (int i = 0; i < drives->count(); ++i) {
      roots << drives->itemData(i).toString();
      QVERIFY2(QFileInfo(roots.last()).isDir(), qPrintable(roots.last()));
    }
    QVERIFY(roots.contains(volumeroot(games)));
    QStringList sorted = roots;
    sorted.sort();
    QCOMPARE(roots, sorted);
  }

  // A single click highlights a folder; a double click opens it.
  void clicks() {
    frmpick picker;
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QTreeWidget* list = folderlist(&picker);

    QTreeWidgetItem* gamma = entry(list, QStringLiteral("gamma"));
    QVERIFY(gamma);
    const QPoint spot = list->visualItemRect(gamma).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, spot);
    QCOMPARE(list->currentItem(), gamma);
    QCOMPARE(picker.path(), stdtext(games));

    doubleclick(list->viewport(), spot);
    QCOMPARE(picker.path(), stdtext(games + "/gamma"));
    QCOMPARE(list->currentItem()->text(0), QStringLiteral("gamma"));
    QVERIFY(entry(list, QStringLiteral("deep")));
    QVERIFY(!entry(list, QStringLiteral("beta")));

    // Back up the path by opening a folder above.
    QTreeWidgetItem* top = list->topLevelItem(0);
    doubleclick(list->viewport(), list->visualItemRect(top).center());
    QCOMPARE(picker.path(), stdtext(QDir::rootPath()));
  }

  // Picking a drive opens its root.
  void pickdrive() {
    frmpick picker;
    QComboBox* drives = drivelist(&picker);
    const int index = drives->findData(volumeroot(games));
    QVERIFY(index >= 0);
    emit drives->activated(index);
    QCOMPARE(picker.path(), stdtext(volumeroot(games)));
    QCOMPARE(drives->currentIndex(), index);
  }

  void contract_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("taken");
    QTest::newRow("OK") << "ok" << true;
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("control box") << "close" << false;
  }

  // "OK" leaves the folder list's path in pickdir; "Cancel" and the control box leave pickdir as
  // it was, even when it names no folder.
  void contract() {
    QFETCH(QString, action);
    QFETCH(bool, taken);
    for (const QString& start : {games, games + "/gone"}) {
      pickdir = stdtext(start);
      frmpick picker;
      whenmodal([&](QDialog* dialog) {
        auto* shown = qobject_cast<frmpick*>(dialog);
        QVERIFY(shown);
        shown->setpath(stdtext(games + "/beta"));
        if (action == QLatin1String("ok")) {
          QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("cmdok")),
                            Qt::LeftButton);
        } else if (action == QLatin1String("cancel")) {
          QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("cmdcancel")),
                            Qt::LeftButton);
        } else {
          QVERIFY(shown->close());
        }
      });
      const int result = picker.exec();
      QCOMPARE(result, int(taken ? QDialog::Accepted : QDialog::Rejected));
      QCOMPARE(pickdir, stdtext(taken ? games + "/beta" : start));
    }
  }

  // No cancel button: Escape leaves the picker open, and Enter presses nothing.
  void keys() {
    frmpick picker;
    bool stayedopen = false;
    whenmodal([&](QDialog* dialog) {
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
      QTest::keyClick(dialog, Qt::Key_Escape);
      QTest::keyClick(dialog, Qt::Key_Return);
      stayedopen = dialog->isVisible();
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdcancel")),
                        Qt::LeftButton);
    });
    picker.exec();
    QVERIFY(stayedopen);
    QCOMPARE(pickdir, stdtext(games));
  }

 private:
  fixture::tempfolder root;
  QString top;
  QString games;
};

QTEST_MAIN(tst_frmpick)
#include "frmpick_test.moc"
