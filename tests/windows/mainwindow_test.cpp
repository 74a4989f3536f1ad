#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "windows/frmmain.h"
#include "windows/messagebox.h"
#include "windows/twips.h"

namespace {

struct message {
  QString title;
  QString text;
};

// A program folder of its own for each case, with the settings file written on request.
struct programfolder {
  QTemporaryDir dir;
  std::string path = dir.path().toStdString();

  std::string file(const std::string& name) const { return joinpath(path, name); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(tofspath(file(name)), std::ios::binary) << text;
  }
  void mkdir(const std::string& name) const {
    std::filesystem::create_directory(tofspath(file(name)));
  }
};

template <typename Control>
Control* find(QWidget* window, const char* name) {
  auto* control = window->findChild<Control*>(QString::fromLatin1(name));
  if (!control) {
    qFatal("no control %s", name);
  }
  return control;
}

}  // namespace

class tst_mainwindow : public QObject {
  Q_OBJECT

 private:
  std::vector<message> messages;
  std::unique_ptr<programfolder> program;

  std::unique_ptr<frmmain> openwindow() { return std::make_unique<frmmain>(program->path); }

 private slots:
  void init() {
    messages.clear();
    setmessagehook([this](const QString& title, const QString& text) {
      messages.push_back({title, text});
    });
    program = std::make_unique<programfolder>();
  }

  void cleanup() {
    setmessagehook({});
    program.reset();
  }

  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("twips");
    auto row = [](const char* name, const char* container, QRect twips) {
      QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(container) << twips;
    };
    row("Frame1", "", {0, 0, 2895, 5535});
    row("File1", "Frame1", {120, 240, 2655, 4380});
    row("Label5", "Frame1", {180, 4740, 1395, 255});
    row("cmdloc_0", "Frame1", {2160, 4740, 615, 300});
    row("txtgamesloc", "Frame1", {180, 5100, 2595, 285});
    row("Frame6", "", {2820, 0, 2955, 5535});
    row("Label2", "Frame6", {120, 360, 975, 255});
    row("labcopyright", "Frame6", {120, 600, 2715, 375});
    row("Label3", "Frame6", {120, 1020, 1755, 255});
    row("labjap", "Frame6", {120, 1260, 2775, 375});
    row("Label4", "Frame6", {120, 1680, 1215, 255});
    row("labeng", "Frame6", {120, 1920, 2775, 375});
    row("Label7", "Frame6", {120, 2340, 1215, 255});
    row("labcountry", "Frame6", {120, 2580, 2775, 255});
    row("Label8", "Frame6", {120, 2880, 1215, 255});
    row("labsize", "Frame6", {120, 3120, 2775, 255});
    row("Label9", "Frame6", {120, 3480, 1215, 255});
    row("labram", "Frame6", {120, 3720, 2775, 255});
    row("cmdstart_0", "Frame6", {180, 4800, 1275, 555});
    row("cmdstart_1", "Frame6", {1500, 4800, 1275, 555});
    row("Frame2", "", {5700, 0, 2955, 5535});
    row("frasettings_0", "Frame2", {120, 180, 2655, 5235});
    row("Frame4", "frasettings_0", {120, 240, 2355, 1155});
    row("chkframe", "Frame4", {120, 120, 1335, 495});
    row("labrate", "Frame4", {1740, 240, 495, 375});
    row("hsrate", "Frame4", {120, 720, 2115, 255});
    row("Frame3", "frasettings_0", {120, 1440, 2355, 1215});
    row("chkz80", "Frame3", {120, 240, 1335, 255});
    row("chkfz80", "Frame3", {120, 540, 1155, 255});
    row("chkmodex", "Frame3", {120, 840, 1035, 195});
    row("chknojoy", "Frame3", {1380, 180, 915, 375});
    row("Chkmute", "Frame3", {1380, 480, 795, 375});
    row("fraopt", "frasettings_0", {120, 2640, 2355, 1395});
    row("opttype_0", "fraopt", {120, 240, 975, 375});
    row("opttype_1", "fraopt", {120, 600, 1215, 375});
    row("opttype_2", "fraopt", {120, 960, 975, 375});
    row("Frame8", "frasettings_0", {120, 4080, 2355, 1035});
    row("Label6", "Frame8", {120, 240, 1335, 255});
    row("cmdloc_1", "Frame8", {1620, 180, 615, 300});
    row("txttovloc", "Frame8", {60, 660, 2175, 285});
    row("cmdabout", "", {180, 5580, 435, 315});
    row("cmdkeys", "", {780, 5580, 615, 315});
    row("cmdcal", "", {3300, 5580, 2055, 315});
    row("cmdexit", "", {7200, 5580, 1335, 315});
  }
  void layout() {
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QRect, twips);
    const auto window = openwindow();
    QCOMPARE(window->size(), twipssize(8655, 6030));
    const auto* control = find<QWidget>(window.get(), name.toLatin1().constData());
    QCOMPARE(control->parentWidget()->objectName(), container);
    QCOMPARE(control->geometry(),
             twipsrect(twips.left(), twips.top(), twips.width(), twips.height()));
  }

  void captions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    auto row = [](const char* name, const char* caption, double points = 8.25, bool bold = false) {
      QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption) << points
                          << bold;
    };
    row("File1", "", 9.75);
    row("Label5", "Games Location");
    row("cmdloc_0", "<<<", 12);
    row("txtgamesloc", "");
    row("Label2", "Copyright", 8.25, true);
    row("labcopyright", "");
    row("Label3", "Japanese Name", 8.25, true);
    row("labjap", "");
    row("Label4", "English Name", 8.25, true);
    row("labeng", "");
    row("Label7", "Country", 8.25, true);
    row("labcountry", "");
    row("Label8", "Size", 8.25, true);
    row("labsize", "");
    row("Label9", "Backup RAM", 8.25, true);
    row("labram", "");
    row("cmdstart_0", "Start Tovix");
    row("cmdstart_1", "Start Tovrax");
    row("frasettings_0", "Tovix Settings");
    row("Frame1", "");
    row("chkframe", "Enable Frame Rate");
    row("labrate", "0", 12, true);
    row("chkz80", "Z80");
    row("chkfz80", "Faked Z80");
    row("chkmodex", "ModeX");
    row("chknojoy", "No Joy");
    row("Chkmute", "Mute");
    row("opttype_0", "USA");
    row("opttype_1", "European");
    row("opttype_2", "Japan");
    row("Label6", "Tovix Location");
    row("cmdloc_1", "<<<", 12);
    row("txttovloc", "");
    row("cmdabout", "?");
    row("cmdkeys", "Keys");
    row("cmdcal", "Calibrate Joystick");
    row("cmdexit", "Exit");
  }
  void captions() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(double, points);
    QFETCH(bool, bold);
    const auto window = openwindow();
    auto* control = find<QWidget>(window.get(), name.toLatin1().constData());
    QString shown;
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      shown = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
      shown = label->text();
    } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
      shown = frame->title();
    } else if (auto* text = qobject_cast<QLineEdit*>(control)) {
      shown = text->text();
      caption = QString::fromStdString(name == "txtgamesloc" ? program->path : "");
    }
    QCOMPARE(shown, caption);
    QCOMPARE(control->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(control->font().pointSizeF(), points);
    QCOMPARE(control->font().bold(), bold);
  }

  // Every caption fits the box it was measured for; "Enable Frame Rate" in two lines.
  void captionsfit() {
    const auto window = openwindow();
    for (auto* label : window->findChildren<QLabel*>()) {
      const QRect box = label->contentsRect();
      const QRect needed = label->fontMetrics().boundingRect(box, Qt::TextWordWrap, label->text());
      QVERIFY2(box.contains(needed), qPrintable(label->objectName()));
    }
    for (auto* button : window->findChildren<QAbstractButton*>()) {
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      // A push button's caption may use its face up to the frame.
      QRect box = button->rect().adjusted(3, 1, -3, -1);
      if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
        const auto element = qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxContents
                                                              : QStyle::SE_RadioButtonContents;
        box = button->style()->subElementRect(element, &option, button);
      }
      const int flags = button->objectName() == "chkframe" ? Qt::TextWordWrap : Qt::TextSingleLine;
      const QRect needed = button->fontMetrics().boundingRect(box, flags, button->text());
      QVERIFY2(box.contains(needed), qPrintable(button->objectName()));
      if (button->objectName() == "chkframe") {
        const int lines = needed.height() / button->fontMetrics().lineSpacing();
        QCOMPARE(lines, 2);
      }
    }
    for (auto* frame : window->findChildren<QGroupBox*>()) {
      QVERIFY(frame->fontMetrics().horizontalAdvance(frame->title()) < frame->width() - 20);
    }
  }

  void accessiblenames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessible");
    auto row = [](const char* name, const char* accessible) {
      QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(accessible);
    };
    row("cmdstart_0", "Start Tovix");
    row("cmdexit", "Exit");
    row("File1", "Games");
    row("cmdabout", "?");
    row("txtgamesloc", "Games Location");
    row("cmdloc_0", "Choose games folder");
    row("cmdstart_1", "Start Tovrax");
    row("cmdkeys", "Keys");
    row("chkframe", "Enable Frame Rate");
    row("hsrate", "Frame rate");
    row("Chkmute", "Mute");
    row("chkz80", "Z80");
    row("opttype_2", "Japan");
    row("opttype_1", "European");
    row("opttype_0", "USA");
    row("txttovloc", "Tovix Location");
    row("cmdloc_1", "Choose Tovix folder");
    row("chkfz80", "Faked Z80");
    row("chknojoy", "No Joy");
    row("chkmodex", "ModeX");
    row("cmdcal", "Calibrate Joystick");
  }
  void accessiblenames() {
    QFETCH(QString, name);
    QFETCH(QString, accessible);
    const auto window = openwindow();
    QCOMPARE(find<QWidget>(window.get(), name.toLatin1().constData())->accessibleName(),
             accessible);
  }

  // Tab walks the controls in their order from "Start Tovix", which has the focus first.
  void taborder() {
    const auto window = openwindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("cmdstart_0"));
    // The scroll bar takes the focus only while it is enabled.
    find<QCheckBox>(window.get(), "chkframe")->click();
    find<QWidget>(window.get(), "cmdstart_0")->setFocus();
    // The region buttons are one stop, landing on the selected one, as arrows move between them.
    const QStringList expected = {
        "cmdstart_0", "cmdexit",  "File1",    "cmdabout", "txtgamesloc", "cmdloc_0",  "cmdstart_1",
        "cmdkeys",    "chkframe", "hsrate",   "Chkmute",  "chkz80",      "opttype_0", "txttovloc",
        "cmdloc_1",   "chkfz80",  "chknojoy", "chkmodex", "cmdcal",      "cmdstart_0"};
    QStringList visited = {QApplication::focusWidget()->objectName()};
    for (qsizetype i = 1; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
  }

  void nodefaultbutton() {
    const auto window = openwindow();
    for (auto* button : window->findChildren<QPushButton*>()) {
      QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->objectName()));
    }
    QVERIFY(!window->windowIcon().isNull());
    QCOMPARE(window->windowIcon().availableSizes().value(0), QSize(32, 32));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tovix Loader"));
  }

  void ratescrollbar() {
    const auto window = openwindow();
    auto* hsrate = find<QScrollBar>(window.get(), "hsrate");
    auto* labrate = find<QLabel>(window.get(), "labrate");
    auto* chkframe = find<QCheckBox>(window.get(), "chkframe");
    QCOMPARE(hsrate->orientation(), Qt::Horizontal);
    QCOMPARE(hsrate->minimum(), 0);
    QCOMPARE(hsrate->maximum(), 50);
    QCOMPARE(hsrate->singleStep(), 1);
    QCOMPARE(hsrate->pageStep(), 5);
    QVERIFY(!hsrate->isEnabled());
    QVERIFY(labrate->alignment() & Qt::AlignRight);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    // The whole two-line caption answers a click, not only the box.
    const QPoint secondline(chkframe->width() - 4, chkframe->height() - 4);
    QTest::mouseClick(chkframe, Qt::LeftButton, {}, secondline);
    QVERIFY(chkframe->isChecked());
    QVERIFY(hsrate->isEnabled());
    hsrate->setFocus();
    QTest::keyClick(hsrate, Qt::Key_Right);
    QCOMPARE(labrate->text(), QStringLiteral("1"));
    QTest::keyClick(hsrate, Qt::Key_PageDown);
    QCOMPARE(labrate->text(), QStringLiteral("6"));
    QTest::keyClick(hsrate, Qt::Key_End);
    QCOMPARE(labrate->text(), QStringLiteral("50"));
    QTest::mouseClick(hsrate, Qt::LeftButton, {}, QPoint(2, hsrate->height() / 2));
    QCOMPARE(labrate->text(), QStringLiteral("49"));
    QTest::keyClick(chkframe, Qt::Key_Space);
    QVERIFY(!chkframe->isChecked());
    QVERIFY(!hsrate->isEnabled());
    QCOMPARE(labrate->text(), QStringLiteral("49"));
  }

  // Each prefix that names an existing folder re-points the list; the others change nothing.
  void typingfolder() {
    program->mkdir("g");
    program->mkdir("ga");
    program->mkdir("gam");
    program->write("g/one.bin", "x");
    program->write("ga/two.md", "x");
    program->write("gam/three.smd", "x");
    program->write("top.bin", "x");
    const auto window = openwindow();
    auto* txtgamesloc = find<QLineEdit>(window.get(), "txtgamesloc");
    auto* File1 = find<QListView>(window.get(), "File1");
    auto listed = [File1] {
      QStringList names;
      for (int row = 0; row < File1->model()->rowCount(); ++row) {
        names << File1->model()->index(row, 0).data().toString();
      }
      return names.join(QLatin1Char(','));
    };
    QCOMPARE(listed(), QStringLiteral("top.bin"));
    txtgamesloc->clear();
    QCOMPARE(listed(), QStringLiteral("top.bin"));
    const QString base = QString::fromStdString(program->path + "/");
    txtgamesloc->setText(base);
    txtgamesloc->setCursorPosition(base.size());
    const std::vector<std::pair<char, QString>> steps = {{'g', "one.bin"},
                                                         {'a', "two.md"},
                                                         {'m', "three.smd"},
                                                         {'e', "three.smd"},
                                                         {'s', "three.smd"}};
    for (const auto& [letter, shown] : steps) {
      QTest::keyClick(txtgamesloc, letter);
      QCOMPARE(listed(), shown);
    }
  }
};

int runmainwindowtests(int argc, char** argv) {
  tst_mainwindow tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "mainwindow_test.moc"
