#include <sys/stat.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "common/sharedvars.h"
#include "dialogtesting.h"
#include "fakeemurun.h"
#include "images/headersummary.h"
#include "launch/dosbox/dosboxrun.h"
#include "launch/dosbox/dosrunscleaning.h"
#include "support/cartridge.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/winprogram.h"
#include "windows/frmmain.h"
#include "windows/frmpick.h"
#include "windows/messagebox.h"
#include "windows/twips.h"

namespace {

struct message {
  QString title;
  QString text;
};

// The values of a settings file, keys in lower case.
std::map<std::string, std::string> readini(const std::string& path) {
  std::map<std::string, std::string> values;
  std::istringstream file(fixture::readfile(path));
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      std::string key = line.substr(0, equals);
      std::transform(key.begin(), key.end(), key.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      values[key] = line.substr(equals + 1);
    }
  }
  return values;
}

// Answers the next modal dialog, once it is up, with `answer`; `seen` tells whether it came.
class modalanswer : public QObject {
 public:
  explicit modalanswer(std::function<void(QWidget*)> answer) : answer(std::move(answer)) {
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, [this] {
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        timer.stop();
        seen = true;
        this->answer(dialog);
      }
    });
    timer.start();
  }
  bool seen = false;

 private:
  std::function<void(QWidget*)> answer;
  QTimer timer;
};

// What is tried on the emulator folder's box, and the folder it must show afterwards: the one the
// settings gave ("emu") or the one the picker chose ("chosen").
struct tovloccase {
  const char* description;
  std::function<void(QLineEdit* box)> attempt;
  const char* shown = "emu";
};

void dropontobox(QLineEdit* box, const QString& text) {
  QMimeData data;
  data.setText(text);
  const QPoint at = box->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(box, &enter);
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(box, &drop);
}

const std::vector<tovloccase>& tovloccases() {
  static const std::vector<tovloccase> cases = {
      {.description = "typed letters", .attempt = [](QLineEdit* b) { QTest::keyClicks(b, "/x"); }},
      {.description = "typed over the selection",
       .attempt =
           [](QLineEdit* b) {
             QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(b, "/home/ann/Tovix Win64");
           }},
      {.description = "pasted with Ctrl+V and Shift+Insert",
       .attempt =
           [](QLineEdit* b) {
             QApplication::clipboard()->setText(QStringLiteral("/pasted"));
             QTest::keyClick(b, Qt::Key_V, Qt::ControlModifier);
             QTest::keyClick(b, Qt::Key_Insert, Qt::ShiftModifier);
           }},
      {.description = "deleted with Backspace and Delete",
       .attempt =
           [](QLineEdit* b) {
             QTest::keyClick(b, Qt::Key_End);
             QTest::keyClick(b, Qt::Key_Backspace);
             QTest::keyClick(b, Qt::Key_Home);
             QTest::keyClick(b, Qt::Key_Delete);
             QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(b, Qt::Key_Delete);
           }},
      {.description = "cut with Ctrl+X",
       .attempt =
           [](QLineEdit* b) {
             QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(b, Qt::Key_X, Qt::ControlModifier);
           }},
      {.description = "an input method's text",
       .attempt =
           [](QLineEdit* b) {
             QInputMethodEvent composing(QStringLiteral("/pre"), {});
             QApplication::sendEvent(b, &composing);
             QInputMethodEvent committed;
             committed.setCommitString(QStringLiteral("/committed"));
             QApplication::sendEvent(b, &committed);
           }},
      {.description = "dropped text",
       .attempt = [](QLineEdit* b) { dropontobox(b, QStringLiteral("/dropped")); }},
      {.description = "the picker",
       .attempt =
           [](QLineEdit* b) {
             const std::string chosen =
                 (std::filesystem::path(b->text().toStdString()).parent_path() / "chosen").string();
             whenmodal([chosen](QDialog* dialog) {
               qobject_cast<frmpick*>(dialog)->setpath(chosen);
               QTest::mouseClick(find<QPushButton>(dialog, "cmdok"), Qt::LeftButton);
             });
             QTest::mouseClick(find<QPushButton>(b->window(), "cmdloc_1"), Qt::LeftButton);
           },
       .shown = "chosen"},
  };
  return cases;
}

}  // namespace

class tst_mainwindow : public QObject {
  Q_OBJECT

 private:
  std::vector<message> messages;
  // A program folder of its own for each case, with the settings file written on request.
  std::unique_ptr<fixture::tempfolder> program;

  std::unique_ptr<frmmain> openwindow() { return std::make_unique<frmmain>(program->path()); }

  std::string inifile() const { return program->file("deridev.ini"); }
  void writeini(const std::string& entries) const {
    program->write("deridev.ini", "[DERIDEV]\r\n" + entries);
  }
  // An emulator folder "emu" holding Tovix as `programbytes`, a games folder holding `image`,
  // and the fake emulator as `runner` in "bin", the settings naming both folders. The fake's path.
  std::string prepareemulator(const std::string& programbytes, const std::string& image,
                              const std::string& runner) const {
    program->makefolder("emu");
    program->makefolder("games");
    program->makefolder("bin");
    program->write("emu/Tovix.exe", programbytes);
    program->write("games/" + image, "x");
    writeini("tovixdir=" + program->file("emu") + "\r\ntovgames=" + program->file("games") +
             "\r\n");
    return installfakeemu(program->file("bin"), runner);
  }
  // Clicks "Calibrate Joystick", which must show `text` alone, in the program's box.
  void calibrateexpecting(frmmain* window, const std::string& text) {
    QTest::mouseClick(find<QPushButton>(window, "cmdcal"), Qt::LeftButton);
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].title, QStringLiteral("RUVAVEZ6"));
    QCOMPARE(messages[0].text, QString::fromStdString(text));
  }
  // Clicks the game list's first image, then "Start Tovix".
  static void startfirstimage(frmmain* window) {
    auto* File1 = find<QListView>(window, "File1");
    QTest::mouseClick(File1->viewport(), Qt::LeftButton, {},
                      File1->visualRect(File1->model()->index(0, 0)).center());
    QTest::mouseClick(find<QPushButton>(window, "cmdstart_0"), Qt::LeftButton);
  }

 private slots:
  void init() {
    messages.clear();
    setmessagehook([this](const QString& title, const QString& text) {
      messages.push_back({title, text});
    });
    // A start while another is under way goes ahead, as a user answering Yes would have it.
    setquestionhook([](const QString&) { return true; });
    program = std::make_unique<fixture::tempfolder>();
  }

  void cleanup() {
    setmessagehook({});
    setquestionhook({});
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
      caption = QString::fromStdString(name == "txtgamesloc" ? program->path() : "");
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
    QCOMPARE(defaultbuttons(window.get()), QStringList());
    QVERIFY(!window->windowIcon().isNull());
    QCOMPARE(window->windowIcon().availableSizes().value(0), QSize(32, 32));
    // The window's copy of the icon holds the pixels of the one installed for the desktop.
    const QImage installed =
        QImage(QStringLiteral(DESKTOP_ICON)).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!installed.isNull());
    QCOMPARE(
        window->windowIcon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32),
        installed);
    QCOMPARE(window->windowTitle(), QStringLiteral("Tovix Loader"));

    // Enter starts nothing, neither on a button nor on a double-clicked image.
    program->write("racer.bin", "x");
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* File1 = find<QListView>(window.get(), "File1");
    File1->setFocus();
    const QPoint entry = File1->visualRect(File1->model()->index(0, 0)).center();
    QTest::mouseDClick(File1->viewport(), Qt::LeftButton, {}, entry);
    QTest::keyClick(File1, Qt::Key_Return);
    QTest::keyClick(find<QPushButton>(window.get(), "cmdstart_0"), Qt::Key_Return);
    QTest::keyClick(find<QPushButton>(window.get(), "cmdstart_0"), Qt::Key_Enter);
    QVERIFY(messages.empty());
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

  // The game list's scroll bar is drawn a strip at a time; the pixels must be the stock style's in
  // each state the bar shows.
  void listscrollbar_data() {
    QTest::addColumn<int>("value");  // -1 leaves the list at the top, as it starts
    QTest::addColumn<bool>("held");  // the mouse held down on the bar's lower arrow
    QTest::newRow("at the top") << -1 << false;
    QTest::newRow("in the middle") << 150 << false;
    QTest::newRow("its arrow held") << 150 << true;
  }
  void listscrollbar() {
    QFETCH(int, value);
    QFETCH(bool, held);
    program->makefolder("games");
    for (int i = 0; i < 300; ++i) {
      program->write("games/game " + std::to_string(i) + ".bin", "x");
    }
    writeini("tovgames=" + program->file("games") + "\r\n");
    const auto window = openwindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QScrollBar* scroll = find<QListView>(window.get(), "File1")->verticalScrollBar();
    QVERIFY(scroll->isVisible());
    QVERIFY(value <= scroll->maximum());
    if (value >= 0) {
      scroll->setValue(value);
    }
    const QPoint lowerarrow(scroll->width() / 2, scroll->height() - 3);
    if (held) {
      QTest::mousePress(scroll, Qt::LeftButton, {}, lowerarrow);
    }
    const QImage drawn = scroll->grab().toImage();
    scroll->setStyle(QApplication::style());
    QCOMPARE(scroll->grab().toImage(), drawn);
    if (held) {
      QTest::mouseRelease(scroll, Qt::LeftButton, {}, lowerarrow);
    }
  }

  // Each prefix that names an existing folder re-points the list; the others change nothing.
  void typingfolder() {
    program->makefolder("g");
    program->makefolder("ga");
    program->makefolder("gam");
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
    const QString base = QString::fromStdString(program->path() + "/");
    txtgamesloc->setText(base);
    txtgamesloc->setCursorPosition(static_cast<int>(base.size()));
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

  // First start: no settings file, no emulator.
  void firststart() {
    program->write("racer.bin", "x");
    modalanswer warning([](QWidget* dialog) { dialog->close(); });
    const auto window = openwindow();
    QApplication::processEvents();
    QVERIFY(!warning.seen);
    QVERIFY(messages.empty());
    QCOMPARE(find<QLineEdit>(window.get(), "txtgamesloc")->text(),
             QString::fromStdString(program->path()));
    auto* File1 = find<QListView>(window.get(), "File1");
    QCOMPARE(File1->model()->rowCount(), 1);
    QVERIFY(File1->selectionModel()->selectedIndexes().isEmpty());
    QVERIFY(find<QRadioButton>(window.get(), "opttype_0")->isChecked());
    QCOMPARE(find<QLabel>(window.get(), "labrate")->text(), QStringLiteral("0"));
    QVERIFY(!find<QScrollBar>(window.get(), "hsrate")->isEnabled());
    QCOMPARE(find<QLineEdit>(window.get(), "txttovloc")->text(), QString());
  }

  // A first start of an installed copy, whose folder cannot be written, lists the home folder.
  // Root writes any folder, so a program folder that is not there stands in for a read-only one.
  void firststartinstalled() {
    QVERIFY(QDir().mkpath(QString::fromStdString(program->file("home"))));
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(program->file("home")));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(program->file("config")));
    const auto window = std::make_unique<frmmain>(program->file("installed"));
    const QString shown = find<QLineEdit>(window.get(), "txtgamesloc")->text();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    QCOMPARE(shown, QString::fromStdString(program->file("home")));
    QVERIFY(messages.empty());
  }

  // The settings are taken into the controls; values the controls cannot show are brought
  // into their range.
  void loadsettings_data() {
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("checks");  // chkframe, Chkmute, chkz80, chkfz80, chkmodex, chknojoy
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("region");
    QTest::newRow("rate 1") << "rate=1\r\n"
                            << "000000" << 1 << 0;
    QTest::newRow("every option")
        << "efrate=1\r\nrate=25\r\nmute=1\r\ntype=2\r\nz80=1\r\nfz80=1\r\nmodex=1\r\nnojoy=1\r\n"
        << "111111" << 25 << 2;
    QTest::newRow("grey states") << "efrate=2\r\nmute=2\r\nz80=2\r\n"
                                 << "222000" << 0 << 0;
    QTest::newRow("europe") << "type=1\r\n"
                            << "000000" << 0 << 1;
    QTest::newRow("out of range") << "efrate=7\r\nrate=99\r\ntype=5\r\nz80=-1\r\nnojoy=3\r\n"
                                  << "200002" << 50 << 2;
    QTest::newRow("below range") << "rate=-4\r\ntype=-1\r\n"
                                 << "000000" << 0 << 0;
  }
  void loadsettings() {
    QFETCH(QString, entries);
    QFETCH(QString, checks);
    QFETCH(int, rate);
    QFETCH(int, region);
    writeini(entries.toStdString());
    const auto window = openwindow();
    const char* boxes[] = {"chkframe", "Chkmute", "chkz80", "chkfz80", "chkmodex", "chknojoy"};
    const Qt::CheckState states[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
    for (int i = 0; i < 6; ++i) {
      QCOMPARE(find<QCheckBox>(window.get(), boxes[i])->checkState(),
               states[checks.at(i).digitValue()]);
    }
    QCOMPARE(find<QScrollBar>(window.get(), "hsrate")->value(), rate);
    QCOMPARE(find<QLabel>(window.get(), "labrate")->text(), QString::number(rate));
    QCOMPARE(find<QScrollBar>(window.get(), "hsrate")->isEnabled(), checks.at(0) != '0');
    const QString selected = QStringLiteral("opttype_%1").arg(region);
    QVERIFY(find<QRadioButton>(window.get(), selected.toLatin1().constData())->isChecked());
  }

  // The warning before the main window is seen; its answer is kept by "Exit".
  void warning_data() {
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("saved");
    QTest::newRow("box ticked") << true << "0";
    QTest::newRow("box left clear") << false << "-1";
  }
  void warning() {
    QFETCH(bool, tick);
    QFETCH(QString, saved);
    program->makefolder("emu");
    writeini("tovixdir=" + program->file("emu") + "\r\nwarntovix=-1\r\n");
    QString shown;
    bool mainseen = false;
    modalanswer answer([&](QWidget* dialog) {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        mainseen = mainseen || (top->windowTitle() == "Tovix Loader" && top->isVisible());
      }
      shown = find<QLabel>(dialog, "labwarn")->text();
      if (tick) {
        QTest::mouseClick(find<QCheckBox>(dialog, "chkwarn"), Qt::LeftButton);
      }
      QTest::mouseClick(find<QPushButton>(dialog, "cmdok"), Qt::LeftButton);
    });
    const auto window = openwindow();
    QVERIFY(answer.seen);
    QVERIFY(!mainseen);
    QCOMPARE(warntext, std::string("\r\n\r\nWarning: Tovix not found"));
    QCOMPARE(shown.split(QRegularExpression("\r?\n")),
             QStringList({"", "", "Warning: Tovix not found"}));
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdexit"), Qt::LeftButton);
    QCOMPARE(QString::fromStdString(readini(inifile())["warntovix"]), saved);
  }

  void pleaseselectagame_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("Start Tovix") << "cmdstart_0";
    QTest::newRow("Start Tovrax") << "cmdstart_1";
  }
  void pleaseselectagame() {
    QFETCH(QString, button);
    program->write("racer.bin", "x");
    const auto window = openwindow();
    QTest::mouseClick(find<QPushButton>(window.get(), button.toLatin1().constData()),
                      Qt::LeftButton);
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].text, QStringLiteral("Please select a game"));
    QCOMPARE(messages[0].title, QStringLiteral("RUVAVEZ6"));
  }

  // A start reaches the emulator with the image path and the switches of the controls.
  void start_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QStringList>("switches");
    QTest::newRow("Tovix, nothing set") << "cmdstart_0"
                                        << "tovix.exe"
                                        << "" << QStringList();
    QTest::newRow("Tovix, every option")
        << "cmdstart_0"
        << "tovix.exe"
        << "efrate=1\r\nrate=2\r\nmute=1\r\ntype=1\r\nz80=1\r\nfz80=1\r\nmodex=1\r\nnojoy=1\r\n"
        << QStringList{"-z80",    "-fakedz80", "-nojoy", "-modex",
                       "-europe", "-nosound",  "-frame", "2"};
    QTest::newRow("Tovrax, Japan, rate without frame rate") << "cmdstart_1"
                                                            << "tovrax.exe"
                                                            << "type=2\r\nrate=9\r\n"
                                                            << QStringList{"-japan"};
  }
  void start() {
    QFETCH(QString, button);
    QFETCH(QString, program);
    QFETCH(QString, entries);
    QFETCH(QStringList, switches);
    this->program->makefolder("emu");
    this->program->makefolder("my games");
    const std::string games = this->program->file("my games");
    this->program->write("my games/Racer.bin", "x");
    const std::string emulator = installfakeemu(this->program->file("emu"), program.toStdString());
    writeini("tovixdir=" + this->program->file("emu") + "\r\ntovgames=" + games + "\r\n" +
             entries.toStdString());
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    QTest::mouseClick(File1->viewport(), Qt::LeftButton, {},
                      File1->visualRect(File1->model()->index(0, 0)).center());
    QTest::mouseClick(find<QPushButton>(window.get(), button.toLatin1().constData()),
                      Qt::LeftButton);
    QVERIFY(messages.empty());
    const std::optional<fakeemurun> run = waitfakeemu(emulator);
    QVERIFY(run);
    QCOMPARE(run->workingfolder, std::filesystem::canonical(this->program->file("emu")).string());
    std::vector<std::string> expected = {joinpath(games, "Racer.bin")};
    for (const QString& word : switches) {
      expected.push_back(word.toStdString());
    }
    QCOMPARE(run->arguments, expected);
  }

  // A Windows program goes through Wine. With none on PATH the box says so; with the fake
  // emulator standing in for Wine, an image name that is not UTF-8 is refused, named as the
  // window shows names (its bytes as Latin-1), and nothing starts.
  void startthroughwine() {
    const std::string wine =
        prepareemulator(fixture::windowsprogram(0x8664), "Ni\xF1o.bin", "wine");
    const fixture::scopedenvironment nowine{{"WINE", nullptr},
                                            {"PATH", program->file("emu").c_str()}};
    const auto window = openwindow();
    calibrateexpecting(window.get(), "'" + program->file("emu/Tovix.exe") +
                                         "' is a Windows program, and Wine, which starts Windows "
                                         "programs, was not found. On Debian, install it with: "
                                         "sudo apt install wine wine64");
    if (QTest::currentTestFailed()) {
      return;
    }

    const fixture::scopedenvironment fakewine{{"PATH", program->file("bin").c_str()}};
    startfirstimage(window.get());
    QCOMPARE(messages.size(), std::size_t{2});
    const QString text = messages[1].text;
    const std::string games = std::filesystem::canonical(program->file("games")).string();
    const QString expected =
        QString::fromStdString("Cannot start '" + program->file("emu/Tovix.exe") + "' on '" +
                               games) +
        QStringLiteral("/Ni\u00F1o.bin': ");
    QVERIFY2(text.startsWith(expected), qPrintable(text));
    QVERIFY(!readfakeemu(wine));
  }

  // A DOS program runs in DOSBox. With none on PATH the box says so; with the fake emulator
  // standing in for DOSBox, a long image name reaches the program as its 8.3 alias on D:.
  void startindosbox() {
    const std::string dosbox = prepareemulator(fixture::dosprogram(), "Sonic Racer.bin", "dosbox");
    program->makefolder("run");
    const fixture::scopedenvironment environment{{"PATH", program->file("emu").c_str()},
                                                 {"XDG_RUNTIME_DIR", program->file("run").c_str()}};
    const auto window = openwindow();
    calibrateexpecting(window.get(), "'" + program->file("emu/Tovix.exe") +
                                         "' is a DOS program, and DOSBox, which runs DOS "
                                         "programs, was not found. On Debian, install it with: "
                                         "sudo apt install dosbox");
    if (QTest::currentTestFailed()) {
      return;
    }

    const fixture::scopedenvironment fakedosbox{{"PATH", program->file("bin").c_str()}};
    startfirstimage(window.get());
    QCOMPARE(messages.size(), std::size_t{1});
    const std::optional<fakeemurun> run = waitfakeemu(dosbox);
    QVERIFY(run);
    QVERIFY(!run->arguments.empty());
    QCOMPARE(run->arguments[run->arguments.size() - 3], std::string("TOVIX.EXE D:\\SONICRAC.BIN"));
  }

  // A file the emulator writes in DOSBox under a name taken beside the image is kept under another
  // name: the next start goes ahead and says so in a box of its own, and a window starting with
  // such a note says so too, once.
  void dosboxkeptnotice() {
    prepareemulator(fixture::dosprogram(), "Sonic Racer.bin", "dosbox");
    program->makefolder("run");
    program->write("games/SHOT0001.PCX", "the user's");
    const std::string dosbox = program->file("bin/dosbox");
    program->write("bin/dosbox",
                   "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in \"mount d \\\"\"*) "
                   "d=\"${a#mount d \\\"}\"; d=\"${d%\\\"}\";; esac; done\n"
                   "cd \"$d\" && echo shot > SHOT0001.PCX\n");
    QCOMPARE(chmod(dosbox.c_str(), 0755), 0);
    const fixture::scopedenvironment environment{{"PATH", program->file("bin").c_str()},
                                                 {"XDG_RUNTIME_DIR", program->file("run").c_str()}};
    const auto runsgone = [this] {
      for (const auto& entry :
           std::filesystem::directory_iterator(program->file("run/tovix-loader"))) {
        if (entry.path().filename().string().starts_with("dosbox-")) {
          return false;
        }
      }
      return true;
    };
    const auto window = openwindow();
    startfirstimage(window.get());
    QVERIFY(messages.empty());
    QTRY_VERIFY_WITH_TIMEOUT(runsgone(), 20000);
    QCOMPARE(fixture::readfile(program->file("games/SHOT0001 (2).PCX")), std::string("shot\n"));

    startfirstimage(window.get());
    QCOMPARE(messages.size(), std::size_t{1});
    QVERIFY2(messages[0].text.startsWith(QStringLiteral(
                 "The emulator wrote files in DOSBox whose names were already taken beside their "
                 "images; they are kept beside them as '")) &&
                 messages[0].text.endsWith(QStringLiteral("/games/SHOT0001 (2).PCX'.")),
             qPrintable(messages[0].text));

    QTRY_VERIFY_WITH_TIMEOUT(runsgone(), 20000);
    window->tellwaitingruns(dosrunswaiting());
    QCOMPARE(messages.size(), std::size_t{2});
    QVERIFY2(messages[1].text.endsWith(QStringLiteral("/games/SHOT0001 (3).PCX'.")),
             qPrintable(messages[1].text));
    window->tellwaitingruns(dosrunswaiting());
    QCOMPARE(messages.size(), std::size_t{2});
  }

  // A relative games folder, typed or read from the settings file, is taken against the current
  // folder: the text box keeps what was typed, the emulator gets an absolute image path and
  // "Exit" stores the absolute folder.
  void relativefolder_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("cancelpicker");
    QTest::addColumn<QString>("shown");  // "*" for the absolute folder
    QTest::newRow("typed") << ""
                           << "games" << false << "games";
    QTest::newRow("typed with a dot and a trailing separator") << ""
                                                               << "./games/" << false << "./games/";
    QTest::newRow("typed, then the picker left with Cancel") << ""
                                                             << "games" << true << "games";
    QTest::newRow("from the settings file") << "games"
                                            << "" << false << "*";
    QTest::newRow("from the settings file, with a dot") << "./games/"
                                                        << "" << false << "*";
  }
  void relativefolder() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, cancelpicker);
    QFETCH(QString, shown);
    program->makefolder("emu");
    program->makefolder("games");
    program->write("games/Racer.bin", "x");
    const std::string emulator = installfakeemu(program->file("emu"), "tovix.exe");
    writeini("tovixdir=" + program->file("emu") + "\r\ntovgames=" + stored.toStdString() + "\r\n");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(program->path());
    const std::string absolute = joinpath(std::filesystem::current_path().string(), "games");
    const auto window = openwindow();
    auto* txtgamesloc = find<QLineEdit>(window.get(), "txtgamesloc");
    if (!typed.isEmpty()) {
      txtgamesloc->clear();
      QTest::keyClicks(txtgamesloc, typed);
    }
    if (cancelpicker) {
      modalanswer answer([](QWidget* dialog) {
        QTest::mouseClick(find<QPushButton>(dialog, "cmdcancel"), Qt::LeftButton);
      });
      QTest::mouseClick(find<QPushButton>(window.get(), "cmdloc_0"), Qt::LeftButton);
      QVERIFY(answer.seen);
    }
    std::filesystem::current_path(before);
    QCOMPARE(txtgamesloc->text(), shown == "*" ? QString::fromStdString(absolute) : shown);
    auto* File1 = find<QListView>(window.get(), "File1");
    QCOMPARE(File1->model()->rowCount(), 1);
    QTest::mouseClick(File1->viewport(), Qt::LeftButton, {},
                      File1->visualRect(File1->model()->index(0, 0)).center());
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdstart_0"), Qt::LeftButton);
    QVERIFY(messages.empty());
    const std::optional<fakeemurun> run = waitfakeemu(emulator);
    QVERIFY(run);
    QCOMPARE(run->arguments.front(), joinpath(absolute, "Racer.bin"));
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdexit"), Qt::LeftButton);
    QCOMPARE(readini(inifile())["tovgames"], absolute);
  }

  void calibrate() {
    program->makefolder("emu");
    const std::string emulator = installfakeemu(program->file("emu"), "tovix.exe");
    writeini("tovixdir=" + program->file("emu") + "\r\nz80=1\r\n");
    const auto window = openwindow();
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdcal"), Qt::LeftButton);
    QVERIFY(messages.empty());
    const std::optional<fakeemurun> run = waitfakeemu(emulator);
    QVERIFY(run);
    QCOMPARE(run->arguments, std::vector<std::string>{"-calib"});
  }

  void missingemulator() {
    const auto window = openwindow();
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdcal"), Qt::LeftButton);
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].text, QStringLiteral("Tovix not found"));
  }

  // Where windows cannot be told apart by process (here, offscreen), a start is under way until
  // its program ends or a few seconds pass: a second press meanwhile asks, No starts nothing,
  // and then the window is idle again.
  void secondpresswhilestarting() {
    program->makefolder("emu");
    program->makefolder("games");
    program->write("games/racer.bin", "x");
    // An emulator that records each start and runs for a while.
    const std::string tovix = program->file("emu/tovix.exe");
    program->write("emu/tovix.exe", "#!/bin/sh\necho $$ >>\"$0.starts\"\nsleep 2\n");
    std::filesystem::permissions(tofspath(tovix), std::filesystem::perms::owner_all);
    const auto starts = [&tovix] {
      std::istringstream lines(fixture::readfile(tovix + ".starts"));
      return std::distance(std::istream_iterator<std::string>(lines),
                           std::istream_iterator<std::string>());
    };
    writeini("tovixdir=" + program->file("emu") + "\r\ntovgames=" + program->file("games") +
             "\r\n");
    std::vector<QString> questions;
    setquestionhook([&questions](const QString& text) {
      questions.push_back(text);
      return false;
    });
    const auto window = openwindow();
    startfirstimage(window.get());
    QCOMPARE(window->cursor().shape(), Qt::BusyCursor);
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdcal"), Qt::LeftButton);
    QCOMPARE(questions.size(), std::size_t{1});
    QTRY_COMPARE_WITH_TIMEOUT(starts(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(window->cursor().shape() != Qt::BusyCursor, 8000);
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdcal"), Qt::LeftButton);
    QCOMPARE(questions.size(), std::size_t{1});
    QTRY_COMPARE_WITH_TIMEOUT(starts(), 2, 5000);
    setquestionhook({});
  }

  // A relative emulator folder in the settings means the folder under the current one at the
  // launcher's start: shown, started in and stored by "Exit" as that absolute folder.
  void relativeemulatorfolder() {
    program->makefolder("emu");
    program->makefolder("games");
    program->write("games/racer.bin", "x");
    const std::string tovix = installfakeemu(program->file("emu"), "tovix.exe");
    writeini("tovixdir=emu\r\ntovgames=" + program->file("games") + "\r\n");
    const std::filesystem::path started = std::filesystem::current_path();
    std::filesystem::current_path(tofspath(program->path()));
    const std::string absolute = absolutepath("emu");
    const auto window = openwindow();
    std::filesystem::current_path(started);
    QCOMPARE(find<QLineEdit>(window.get(), "txttovloc")->text(), QString::fromStdString(absolute));
    startfirstimage(window.get());
    QVERIFY(messages.empty());
    const auto run = waitfakeemu(tovix);
    QVERIFY(run);
    QCOMPARE(run->workingfolder, absolute);
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdexit"), Qt::LeftButton);
    QCOMPARE(readini(inifile())["tovixdir"], absolute);
  }

  // "Exit" writes every option as the controls hold it, then the window goes.
  void exitsaves() {
    program->makefolder("emu");
    program->makefolder("games");
    writeini("tovixdir=" + program->file("emu") + "\r\n");
    const auto window = openwindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    find<QLineEdit>(window.get(), "txtgamesloc")
        ->setText(QString::fromStdString(program->file("games")));
    QTest::mouseClick(find<QCheckBox>(window.get(), "chkframe"), Qt::LeftButton);
    find<QScrollBar>(window.get(), "hsrate")->setValue(12);
    for (const char* box : {"Chkmute", "chkz80", "chkfz80", "chkmodex", "chknojoy"}) {
      QTest::mouseClick(find<QCheckBox>(window.get(), box), Qt::LeftButton);
    }
    QTest::mouseClick(find<QRadioButton>(window.get(), "opttype_1"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdexit"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    const std::map<std::string, std::string> expected = {{"tovixdir", program->file("emu")},
                                                         {"warntovix", "0"},
                                                         {"tovgames", program->file("games")},
                                                         {"efrate", "1"},
                                                         {"mute", "1"},
                                                         {"type", "1"},
                                                         {"z80", "1"},
                                                         {"fz80", "1"},
                                                         {"nojoy", "1"},
                                                         {"modex", "1"},
                                                         {"rate", "12"}};
    QVERIFY2(readini(inifile()) == expected, fixture::readfile(inifile()).c_str());
  }

  // The "<<<" buttons exchange their folder with the picker; "Cancel" changes nothing visible.
  void folderbuttons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("ok");
    QTest::newRow("games folder") << "cmdloc_0" << true;
    QTest::newRow("games folder, cancel") << "cmdloc_0" << false;
    QTest::newRow("emulator folder") << "cmdloc_1" << true;
    QTest::newRow("emulator folder, cancel") << "cmdloc_1" << false;
  }
  void folderbuttons() {
    QFETCH(QString, button);
    QFETCH(bool, ok);
    program->makefolder("chosen");
    program->write("chosen/new.md", "x");
    program->write("chosen/notes.txt", "x");
    program->write("old.bin", "x");
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    auto* txtgamesloc = find<QLineEdit>(window.get(), "txtgamesloc");
    auto* txttovloc = find<QLineEdit>(window.get(), "txttovloc");
    File1->setCurrentIndex(File1->model()->index(0, 0));
    const std::string chosen = program->file("chosen");
    modalanswer answer([&](QWidget* dialog) {
      auto* picker = qobject_cast<frmpick*>(dialog);
      QVERIFY(picker);
      picker->setpath(chosen);
      QTest::mouseClick(find<QPushButton>(dialog, ok ? "cmdok" : "cmdcancel"), Qt::LeftButton);
    });
    QTest::mouseClick(find<QPushButton>(window.get(), button.toLatin1().constData()),
                      Qt::LeftButton);
    QVERIFY(answer.seen);
    const bool games = button == "cmdloc_0";
    const QString gamesfolder = QString::fromStdString(ok && games ? chosen : program->path());
    const QString emufolder = QString::fromStdString(ok && !games ? chosen : "");
    QCOMPARE(txtgamesloc->text(), gamesfolder);
    QCOMPARE(txttovloc->text(), emufolder);
    QCOMPARE(File1->model()->rowCount(), 1);
    QCOMPARE(File1->model()->index(0, 0).data().toString(),
             QString::fromLatin1(ok && games ? "new.md" : "old.bin"));
    QCOMPARE(File1->selectionModel()->selectedIndexes().size(), ok && games ? 0 : 1);
    if (games) {
      QVERIFY(messages.empty());
    } else {
      QCOMPARE(messages.size(), std::size_t{1});
      QCOMPARE(messages[0].text, QStringLiteral("Waring: Tovix not found"));
    }
  }

  // The emulator folder's box always shows the folder that the start uses and "Exit" stores: only
  // the picker changes it. It can still be selected and copied.
  void tovlocshowsemudir_data() {
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < tovloccases().size(); ++i) {
      QTest::newRow(tovloccases()[i].description) << static_cast<int>(i);
    }
  }
  void tovlocshowsemudir() {
    QFETCH(int, row);
    const tovloccase& c = tovloccases()[static_cast<std::size_t>(row)];
    program->makefolder("emu");
    program->makefolder("chosen");
    program->write("emu/tovix.exe", "x");
    program->write("chosen/tovix.exe", "x");
    writeini("tovixdir=" + program->file("emu") + "\r\n");
    const auto window = openwindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* txttovloc = find<QLineEdit>(window.get(), "txttovloc");
    QVERIFY(txttovloc->toolTip().contains(QStringLiteral("\"<<<\"")));
    QCOMPARE(txttovloc->accessibleDescription(), txttovloc->toolTip());
    txttovloc->setFocus();
    QTest::keyClick(txttovloc, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(txttovloc, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(program->file("emu")));

    c.attempt(txttovloc);
    const std::string shown = program->file(c.shown);
    QCOMPARE(txttovloc->text(), QString::fromStdString(shown));
    QCOMPARE(messages.size(), std::size_t{0});
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdexit"), Qt::LeftButton);
    QCOMPARE(readini(inifile())["tovixdir"], shown);
  }

  // "Keys" and "?" show their dialogs modally.
  void notices_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Keys") << "cmdkeys"
                          << "KEYS";
    QTest::newRow("?") << "cmdabout"
                       << "About";
  }
  void notices() {
    QFETCH(QString, button);
    QFETCH(QString, caption);
    const auto window = openwindow();
    QString shown;
    modalanswer answer([&](QWidget* dialog) {
      shown = dialog->windowTitle();
      QTest::mouseClick(find<QPushButton>(dialog, "cmdok"), Qt::LeftButton);
    });
    QTest::mouseClick(find<QPushButton>(window.get(), button.toLatin1().constData()),
                      Qt::LeftButton);
    QVERIFY(answer.seen);
    QCOMPARE(shown, caption);
    QVERIFY(!QApplication::activeModalWidget());
  }

  // A settings file that cannot be written is reported by name, and "Exit" still ends.
  void exitwritefails() {
    program->makefolder("deridev.ini");
    const auto window = openwindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdexit"), Qt::LeftButton);
    QCOMPARE(messages.size(), std::size_t{1});
    QVERIFY2(messages[0].text.contains(QString::fromStdString(inifile())),
             qPrintable(messages[0].text));
    QVERIFY(!window->isVisible());
  }

  // Closing the window by its frame leaves the settings file as it was.
  void closewithoutsaving() {
    writeini("rate=3\r\n");
    const std::string before = fixture::readfile(inifile());
    const auto window = openwindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(find<QCheckBox>(window.get(), "chkz80"), Qt::LeftButton);
    QVERIFY(window->close());
    QCOMPARE(fixture::readfile(inifile()), before);
  }

  // A click on an image fills the six labels, whatever its layout; header bytes are shown one
  // character each, as they stand, but for control bytes, drawn as blanks.
  void summary_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QByteArray>("japname");
    QTest::addColumn<QString>("backupram");
    QTest::addColumn<QString>("savefile");
    QTest::addColumn<QString>("ram");
    const QByteArray plainname = "RACER";
    QTest::newRow("plain") << "Racer.bin"
                           << "plain" << plainname << "  "
                           << ""
                           << "No";
    QTest::newRow("half-split .md") << "racer.md"
                                    << "halfsplit" << plainname << "RA"
                                    << "RACER.SAV"
                                    << "Yes - Saved File Exists";
    QTest::newRow("half-split .mgd") << "Racer.MGD"
                                     << "halfsplit" << plainname << "RA"
                                     << "racer.sav"
                                     << "Yes - No Saved File Exists";
    QTest::newRow("block-interleaved") << "racer.smd"
                                       << "interleaved" << plainname << "RA"
                                       << ""
                                       << "Yes - No Saved File Exists";
    QTest::newRow("bytes as they stand") << "bytes.bin"
                                         << "plain" << QByteArray(" <b>&amp;", 10) << "ra"
                                         << ""
                                         << "No";
  }
  void summary() {
    QFETCH(QString, name);
    QFETCH(QString, layout);
    QFETCH(QByteArray, japname);
    QFETCH(QString, backupram);
    QFETCH(QString, savefile);
    QFETCH(QString, ram);
    fixture::cartridgeheader header;
    header.japname = japname.toStdString();
    header.engname = "RACER OVERSEAS";
    header.backupram = backupram.toStdString();
    header.country = "UJ4";
    header.romend = 0x003FFFFF;
    std::string image = fixture::buildplain(header, 0x40000);
    if (layout == "halfsplit") {
      image = fixture::tohalfsplit(image);
    } else if (layout == "interleaved") {
      image = fixture::toblockinterleaved(image);
    }
    program->makefolder("games");
    QVERIFY(fixture::writefile(program->file("games/" + name.toStdString()), image));
    if (!savefile.isEmpty()) {
      program->write("games/" + savefile.toStdString(), "save");
    }
    writeini("tovgames=" + program->file("games") + "\r\n");
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    QTest::mouseClick(File1->viewport(), Qt::LeftButton, {},
                      File1->visualRect(File1->model()->index(0, 0)).center());
    QVERIFY(messages.empty());
    auto padded = [](QByteArray bytes, int length) {
      bytes.resize(std::min<qsizetype>(bytes.size(), length));
      bytes += QByteArray(length - bytes.size(), ' ');
      std::replace_if(
          bytes.begin(), bytes.end(),
          [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || (byte >= 0x7F && byte < 0xA0);
          },
          ' ');
      return QString::fromLatin1(bytes);
    };
    QCOMPARE(find<QLabel>(window.get(), "labcopyright")->text(),
             QStringLiteral("SEGA MEGA DRIVE (C)TEST 2026.DEC"));
    QCOMPARE(find<QLabel>(window.get(), "labjap")->text(), padded(japname, 48));
    QCOMPARE(find<QLabel>(window.get(), "labeng")->text(), padded("RACER OVERSEAS", 48));
    QCOMPARE(find<QLabel>(window.get(), "labcountry")->text(), QStringLiteral("USA JAPAN "));
    QCOMPARE(find<QLabel>(window.get(), "labsize")->text(), QStringLiteral("32 Mbits"));
    QCOMPARE(find<QLabel>(window.get(), "labram")->text(), ram);
  }

  // Header fields of control bytes or of wide letters: the summary keeps every byte, the labels
  // draw control bytes as blanks, say what they draw, and draw nothing outside their boxes.
  void headerdrawn_data() {
    QTest::addColumn<QByteArray>("field");  // repeated to fill each text field
    QTest::addColumn<bool>("blank");        // the labels draw nothing at all
    QTest::newRow("NUL bytes") << QByteArray(1, '\0') << true;
    QByteArray controls;
    for (char c = 0x01; c < 0x20; ++c) {
      controls += c;
    }
    controls += '\x7F';
    QTest::newRow("bytes 0x01 to 0x1F and 0x7F") << controls << true;
    QByteArray latincontrols;
    for (int c = 0x80; c < 0xA0; ++c) {
      latincontrols += static_cast<char>(c);
    }
    QTest::newRow("bytes 0x80 to 0x9F") << latincontrols << true;
    QTest::newRow("48 wide letters") << QByteArray("W") << false;
    QTest::newRow("wide letters and line breaks") << QByteArray("WWWW\r\nMMMM\n\n") << false;
  }
  void headerdrawn() {
    QFETCH(QByteArray, field);
    QFETCH(bool, blank);
    auto filled = [&field](std::size_t length) {
      std::string bytes;
      while (bytes.size() < length) {
        bytes += field.toStdString();
      }
      return bytes.substr(0, length);
    };
    fixture::cartridgeheader header;
    header.copyright = filled(32);
    header.japname = filled(48);
    header.engname = filled(48);
    program->makefolder("games");
    QVERIFY(fixture::writefile(program->file("games/odd.bin"), fixture::buildplain(header, 0x400)));
    writeini("tovgames=" + program->file("games") + "\r\n");
    const summaryresult result = getsummary(program->file("games"), "odd.bin");
    QVERIFY(result.summary);
    QCOMPARE(result.summary->copyright, header.copyright);
    QCOMPARE(result.summary->japname, header.japname);
    QCOMPARE(result.summary->engname, header.engname);

    const auto window = openwindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The three header texts first.
    const char* const names[] = {"labcopyright", "labjap",  "labeng",
                                 "labcountry",   "labsize", "labram"};
    std::vector<QLabel*> labels;
    std::vector<QImage> emptylabels;
    QRegion boxes;
    for (const char* name : names) {
      labels.push_back(find<QLabel>(window.get(), name));
      emptylabels.push_back(labels.back()->grab().toImage());
      boxes += QRect(labels.back()->mapTo(window.get(), QPoint(0, 0)), labels.back()->size());
    }
    auto* File1 = find<QListView>(window.get(), "File1");
    // The list shows its selection: only the rest of the window must stay as it was.
    boxes += QRect(File1->mapTo(window.get(), QPoint(0, 0)), File1->size());
    const QImage before = window->grab().toImage();
    File1->setCurrentIndex(File1->model()->index(0, 0));
    QVERIFY(messages.empty());
    const QImage after = window->grab().toImage();

    const std::string fields[] = {header.copyright, header.japname, header.engname};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      QString shown =
          QString::fromLatin1(fields[i].data(), static_cast<qsizetype>(fields[i].size()));
      for (QChar& c : shown) {
        c = c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0) ? QChar(u' ') : c;
      }
      QCOMPARE(labels[i]->grab().toImage() == emptylabels[i], blank);
      QCOMPARE(labels[i]->text(), shown);
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(labels[i]);
      QVERIFY(accessible);
      QCOMPARE(accessible->text(QAccessible::Name), shown);
    }
    QCOMPARE(after.size(), before.size());
    for (int y = 0; y < after.height(); ++y) {
      for (int x = 0; x < after.width(); ++x) {
        if (!boxes.contains(QPoint(x, y)) && after.pixel(x, y) != before.pixel(x, y)) {
          QFAIL(qPrintable(QStringLiteral("drawn outside the labels at %1, %2").arg(x).arg(y)));
        }
      }
    }
  }

  // A new folder clears the selection; the labels keep the last image's texts.
  void newfolderkeepslabels() {
    program->makefolder("games");
    program->makefolder("other");
    QVERIFY(fixture::writefile(program->file("games/racer.bin"),
                               fixture::buildplain(fixture::cartridgeheader(), 0x1000)));
    program->write("other/second.bin", "x");
    writeini("tovgames=" + program->file("games") + "\r\n");
    const auto window = openwindow();
    auto* File1 = find<QListView>(window.get(), "File1");
    File1->setCurrentIndex(File1->model()->index(0, 0));
    auto* labeng = find<QLabel>(window.get(), "labeng");
    const QString shown = labeng->text();
    QVERIFY(shown.startsWith("TEST OVERSEAS TITLE"));
    find<QLineEdit>(window.get(), "txtgamesloc")
        ->setText(QString::fromStdString(program->file("other")));
    QCOMPARE(File1->model()->index(0, 0).data().toString(), QStringLiteral("second.bin"));
    QVERIFY(File1->selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(labeng->text(), shown);
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdstart_0"), Qt::LeftButton);
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].text, QStringLiteral("Please select a game"));
  }

  // An image gone since the list was filled is reported, and the launcher goes on.
  void unreadableimage() {
    program->write("gone.bin", "x");
    const auto window = openwindow();
    std::filesystem::remove(tofspath(program->file("gone.bin")));
    auto* File1 = find<QListView>(window.get(), "File1");
    File1->setCurrentIndex(File1->model()->index(0, 0));
    QCOMPARE(messages.size(), std::size_t{1});
    QVERIFY2(messages[0].text.contains("gone.bin"), qPrintable(messages[0].text));
    QCOMPARE(find<QLabel>(window.get(), "labram")->text(), QString());
  }
};

int runmainwindowtests(int argc, char** argv) {
  tst_mainwindow tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "mainwindow_test.moc"
