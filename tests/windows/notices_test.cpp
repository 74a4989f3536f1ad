/*
 * Checks three small modal notices, a warning, a key chart and an about box, for their frame,
 * controls, fonts, tab order and the way they close. The tests shared by all three are
 * table-driven: a _data slot names the window, makenotice builds it afresh for the row, and the
 * checks find its parts by object name. Tests that call exec() hand their clicks to whenmodal
 * first, because exec() does not return until the notice closes. The warning is tied to two
 * globals, warntext for its text and nowarn for the outcome of its tick box.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "common/sharedvars.h"
#include "dialogtesting.h"
#include "windows/buildinfo.h"
#include "windows/fonts.h"
#include "windows/frmabout.h"
#include "windows/frmkeys.h"
#include "windows/frmwarn.h"
#include "windows/twips.h"

namespace {

const QString kWarning = QStringLiteral("\r\n\r\nWarning: Tovix not found");
const QString kKeysHeading = QStringLiteral("KEYS            A     B     C    START  QUIT  RESET");
const QString kKeysRow =
    QStringLiteral("Tovix               A       S       D      ENTER   ESC         TAB");

// Any name other than the first two yields the about box, so a misspelt row does not fail here;
// window() catches it by comparing objectName() with the name asked for.
std::unique_ptr<QDialog> makenotice(const QString& window) {
  if (window == QLatin1String("frmWarn")) {
    return std::make_unique<frmWarn>();
  }
  if (window == QLatin1String("frmkeys")) {
    return std::make_unique<frmkeys>();
  }
  return std::make_unique<frmabout>();
}

// The horizontal extents of the ink in `image`, runs closer than `gap` pixels joined into one.
QList<QPair<int, int>> inkruns(const QImage& image, int gap) {
  // The top left pixel stands for the background, so the image needs at least one pixel and no ink
  // in that corner.
  const QRgb background = image.pixel(0, 0);
  QList<QPair<int, int>> runs;
  for (int x = 0; x < image.width(); ++x) {
    bool ink = false;
    for (int y = 0; y < image.height() && !ink; ++y) {
      // Ink must be darker than the background by more than 64 grey levels: on a background of
      // 240, 175 counts and 176 does not. The scan of a column stops at its first dark pixel.
      ink = qGray(image.pixel(x, y)) < qGray(background) - 64;
    }
    if (!ink) {
      continue;
    }
    // With a gap of 3, ink in columns 5, 6 and 9 gives one run (5, 9), as 9 - 6 is 3; ink next in
    // column 13 starts a new run, as 13 - 9 is 4. Both ends of a run are inclusive.
    if (!runs.isEmpty() && x - runs.last().second <= gap) {
      runs.last().second = x;
    } else {
      runs.append({x, x});
    }
  }
  return runs;
}

}  // namespace

class tst_notices : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the other slots, so the font substitutions are in place and
  // warntext is filled before the first notice is built.
  void initTestCase() {
    installfontsubstitutions();
    warntext = kWarning.toStdString();
  }

  void window_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("client");
    QTest::newRow("warning") << "frmWarn"
                             << "Warning" << twipssize(2865, 2265);
    QTest::newRow("keys") << "frmkeys"
                          << "KEYS" << twipssize(4575, 1620);
    QTest::newRow("about") << "frmabout"
                           << "About" << twipssize(3645, 3990);
  }

  // Fixed dialog border, a title and nothing else on it, centred when created.
  void window() {
    QFETCH(QString, window);
    QFETCH(QString, title);
    QFETCH(QSize, client);
    const std::unique_ptr<QDialog> dialog = makenotice(window);
    QCOMPARE(dialog->objectName(), window);
    QCOMPARE(dialog->windowTitle(), title);
    // Equal current, minimum and maximum sizes are what keep the dialog from being resized.
    QCOMPARE(dialog->size(), client);
    QCOMPARE(dialog->minimumSize(), client);
    QCOMPARE(dialog->maximumSize(), client);
    QCOMPARE(dialog->frameGeometry().topLeft(), centredposition(dialog->frameGeometry().size()));

    const Qt::WindowFlags flags = dialog->windowFlags();
    QCOMPARE(dialog->windowType(), Qt::Dialog);
    // CustomizeWindowHint switches off the default title bar hints, so only those set explicitly
    // remain. The loop below makes sure that none of the buttons is among them, and prints the
    // offending hint in hex.
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    for (const Qt::WindowType hint :
         {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
          Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint}) {
      QVERIFY2(!flags.testFlag(hint), qPrintable(QString::number(hint, 16)));
    }
    QCOMPARE(defaultbuttons(dialog.get()), QStringList());
  }

  void controls_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    // Rows are named after window and control, as Frame1 and cmdok occur in all three windows. The
    // container is the direct parent and the place is relative to it: cmdok sits inside Frame1 in
    // frmkeys but directly on the dialog in the other two.
    const auto row = [](const char* window, const char* control, const char* container, QRect place,
                        const QString& text) {
      QTest::addRow("%s %s", window, control) << window << control << container << place << text;
    };
    row("frmWarn", "Frame1", "frmWarn", twipsrect(0, 0, 2835, 1755), "");
    // warntext holds CR LF pairs, while the label is expected to hold bare line feeds.
    row("frmWarn", "labwarn", "Frame1", twipsrect(120, 240, 2595, 1095),
        "\n\nWarning: Tovix not found");
    row("frmWarn", "chkwarn", "Frame1", twipsrect(120, 1380, 2595, 315),
        " Don't Display Warning Again");
    row("frmWarn", "cmdok", "frmWarn", twipsrect(780, 1860, 1335, 375), "OK");
    row("frmkeys", "Frame1", "frmkeys", twipsrect(0, 0, 4575, 1575), "");
    row("frmkeys", "Label1", "Frame1", twipsrect(120, 240, 4335, 315), kKeysHeading);
    row("frmkeys", "Label2", "Frame1", twipsrect(120, 660, 4335, 255), kKeysRow);
    row("frmkeys", "cmdok", "Frame1", twipsrect(1740, 1080, 975, 375), "OK");
    row("frmabout", "Frame1", "frmabout", twipsrect(60, 0, 3495, 3495), "");
    row("frmabout", "Image1", "Frame1", twipsrect(240, 240, 3000, 1755), "");
    row("frmabout", "cmdok", "frmabout", twipsrect(360, 3600, 2955, 375), "OK");
  }

  void controls() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, container);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    const std::unique_ptr<QDialog> dialog = makenotice(window);
    const auto* widget = dialog->findChild<QWidget*>(control);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), container);
    QCOMPARE(widget->geometry(), place);
    QCOMPARE(caption(widget), text);
  }

  void fonts_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("bold");
    QTest::newRow("warning text") << "frmWarn"
                                  << "labwarn" << false;
    QTest::newRow("key heading") << "frmkeys"
                                 << "Label1" << true;
    QTest::newRow("key row") << "frmkeys"
                             << "Label2" << false;
    QTest::newRow("about text") << "frmabout"
                                << "lababout" << true;
    QTest::newRow("about button") << "frmabout"
                                  << "cmdok" << false;
  }

  void fonts() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(bool, bold);
    const std::unique_ptr<QDialog> dialog = makenotice(window);
    const QFont font = dialog->findChild<QWidget*>(control)->font();
    // QFont::family() returns the family asked for, not the one a substitution picks, so this
    // holds on machines without that font.
    QCOMPARE(font.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(font.pointSizeF(), 8.25);
    QCOMPARE(font.bold(), bold);
  }

  void closesonlywithok_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("warning") << "frmWarn";
    QTest::newRow("keys") << "frmkeys";
    QTest::newRow("about") << "frmabout";
  }

  // Escape, Enter and the window manager's close leave the notice open; "OK" ends exec().
  void closesonlywithok() {
    QFETCH(QString, window);
    const std::unique_ptr<QDialog> notice = makenotice(window);
    // Starts false so that the test fails if the callback never gets as far as checking
    // visibility.
    bool stayedopen = false;
    // Registered before exec(), which blocks. A failed check inside the lambda returns from the
    // lambda only, not from the test.
    whenmodal([&](QDialog* dialog) {
      QCOMPARE(dialog, notice.get());
      auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("cmdok"));
      QTest::keyClick(ok, Qt::Key_Escape);
      QTest::keyClick(dialog, Qt::Key_Escape);
      QTest::keyClick(dialog, Qt::Key_Return);
      // close() returns false when the dialog refuses the close event. The click on cmdok has to
      // come last, since it ends exec().
      QVERIFY(!dialog->close());
      stayedopen = dialog->isVisible();
      QTest::mouseClick(ok, Qt::LeftButton);
    });
    QCOMPARE(notice->exec(), int(QDialog::Accepted));
    QVERIFY(stayedopen);
  }

  void taborders_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("order");
    // The button comes before the tick box in the tab order although it lies below it in the
    // window.
    QTest::newRow("warning") << "frmWarn" << QStringList({"cmdok", "chkwarn"});
    QTest::newRow("keys") << "frmkeys" << QStringList({"cmdok"});
    QTest::newRow("about") << "frmabout" << QStringList({"cmdok"});
  }

  void taborders() {
    QFETCH(QString, window);
    QFETCH(QStringList, order);
    const std::unique_ptr<QDialog> dialog = makenotice(window);
    QCOMPARE(taborder(dialog.get()), order);
  }

  void warningnowarn_data() {
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<int>("expected");
    QTest::newRow("clear") << false << int(kFalse);
    QTest::newRow("ticked") << true << int(kTrue);
  }

  // "OK" writes nowarn both ways, and the box is clear on every showing whatever nowarn holds.
  void warningnowarn() {
    QFETCH(bool, ticked);
    QFETCH(int, expected);
    // A new dialog is built for each starting value, after nowarn is set, so no tick carries over
    // from the round before.
    for (const flag before : {kFalse, kTrue, flag(1)}) {
      nowarn = before;
      frmWarn dialog;
      whenmodal([&](QDialog* shown) {
        auto* box = shown->findChild<QCheckBox*>(QStringLiteral("chkwarn"));
        QVERIFY(!box->isChecked());
        if (ticked) {
          QTest::mouseClick(box, Qt::LeftButton);
        }
        QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("cmdok")), Qt::LeftButton);
      });
      QCOMPARE(dialog.exec(), int(QDialog::Accepted));
      // In the "clear" row with nowarn starting as kTrue, the box is left alone and "OK" must
      // still bring nowarn back to kFalse. Both sides are int because QCOMPARE wants matching
      // types.
      QCOMPARE(int(nowarn), expected);
    }
  }

  void warningshowswarntext() {
    warntext = "first line\r\nsecond line";
    frmWarn dialog;
    // Restored before the checks, because a failed QCOMPARE returns at once and would leave the
    // altered text to later tests. It also means the label must have taken its text at
    // construction.
    warntext = kWarning.toStdString();
    const auto* label = dialog.findChild<QLabel*>(QStringLiteral("labwarn"));
    QCOMPARE(label->text(), QStringLiteral("first line\nsecond line"));
    QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(label->frameShape(), QFrame::Box);
  }

  // Under each pad button of the heading, its key is centred within a pixel or two.
  void keychartcolumnsalign() {
    frmkeys dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* heading = dialog.findChild<QLabel*>(QStringLiteral("Label1"));
    auto* row = dialog.findChild<QLabel*>(QStringLiteral("Label2"));
    // Letters of a word sit closer together than a blank is wide.
    const int gap = heading->fontMetrics().horizontalAdvance(QLatin1Char(' ')) - 1;
    // The gap measured in the heading's font serves both labels. If a blank is 4 pixels wide the
    // gap is 3, so ink 3 columns apart still belongs to the same word.
    const QList<QPair<int, int>> columns = inkruns(heading->grab().toImage(), gap);
    const QList<QPair<int, int>> keys = inkruns(row->grab().toImage(), gap);
    // Both lines hold seven words. The counts are checked first because the indexing below relies
    // on them.
    QCOMPARE(columns.size(), 7);
    QCOMPARE(keys.size(), 7);
    // The first column is aligned by its left edge, not its centre, which is why the loop starts
    // at 1.
    QVERIFY(qAbs(keys[0].first - columns[0].first) <= 1);
    for (qsizetype i = 1; i < columns.size(); ++i) {
      // The sum of both ends is twice the centre, which avoids halves, so the limit of 4 below
      // means 2 pixels. Runs 100 to 107 and 102 to 109 give 207 and 211, which just passes.
      const int columncentre = columns[i].first + columns[i].second;
      const int keycentre = keys[i].first + keys[i].second;
      QVERIFY2(qAbs(columncentre - keycentre) <= 4, qPrintable(QString::number(i)));
    }
  }

  void aboutpicture() {
    frmabout dialog;
    const auto* image = dialog.findChild<QLabel*>(QStringLiteral("Image1"));
    const QPixmap picture = image->pixmap();
    // At 15 twips to the pixel, the 3000 by 1755 given for Image1 in controls_data is 200 by 117,
    // so the picture fills its label without scaling.
    QCOMPARE(picture.size(), QSize(200, 117));
    QVERIFY(!image->hasScaledContents());
    QVERIFY(!picture.toImage().allGray());
  }

  void abouttext() {
    frmabout dialog;
    const auto* label = dialog.findChild<QLabel*>(QStringLiteral("lababout"));
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    // contains() on the list compares whole lines, so each of these texts has to stand alone on
    // its line.
    QVERIFY(lines.contains(QString::fromUtf8(kDisplayName)));
    QVERIFY(lines.contains(QStringLiteral("Version %1").arg(QString::fromUtf8(kVersion))));
    QVERIFY(lines.contains(QStringLiteral("MIT License")));
    QVERIFY(lines.contains(QString::fromUtf8(kHomePage)));
    QVERIFY(lines.contains(QString::fromUtf8(kContact)));
    QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Every line fits the box without wrapping, and all of them fit its height.
    for (const QString& line : lines) {
      QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->width(), qPrintable(line));
    }
    QVERIFY(lines.size() * label->fontMetrics().lineSpacing() <= label->height());
  }
};

QTEST_MAIN(tst_notices)
#include "notices_test.moc"
