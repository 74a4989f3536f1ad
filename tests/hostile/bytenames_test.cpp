// Names that are not UTF-8, as archives made on Windows unpack them, through the main window:
// a games folder, an emulator folder, the program's folder and an image named with such bytes are
// listed and shown as their bytes taken as Latin-1 (the accessible text the same), summarised with
// their save file, started with the bytes exactly, kept through the picker's "Cancel" and stored by
// "Exit".

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/text.h"
#include "fakeemurun.h"
#include "hostile.h"
#include "support/cartridge.h"
#include "support/files.h"
#include "windows/dialogtesting.h"
#include "windows/folderwork.h"
#include "windows/fonts.h"
#include "windows/frmmain.h"
#include "windows/gamelist.h"
#include "windows/messagebox.h"

namespace {

namespace fs = std::filesystem;

std::string bytes(const QByteArray& array) {
  return std::string(array.constData(), static_cast<std::size_t>(array.size()));
}

}  // namespace

class tst_bytenames : public QObject {
  Q_OBJECT

 private:
  QStringList messages;

  // Answers the folder picker that the next click opens with "Cancel".
  static void cancelpicker() {
    QTimer::singleShot(0, [] {
      if (auto* picker = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        find<QPushButton>(picker, "cmdcancel")->click();
      }
    });
  }

 private slots:
  void initTestCase() { installfontsubstitutions(); }

  void init() {
    messages.clear();
    setmessagehook([this](const QString&, const QString& text) { messages << text; });
    // A start while another is under way goes ahead, as a user answering Yes would have it.
    setquestionhook([](const QString&) { return true; });
  }
  void cleanup() {
    setmessagehook({});
    setquestionhook({});
  }

  void throughthewindow_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Latin-1") << QByteArray("Ni\xF1o") << QStringLiteral("Ni\u00F1o");
    QTest::newRow("code page 437") << QByteArray("Ni\xA4o") << QStringLiteral("Ni\u00A4o");
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << QStringLiteral("a\u0080z");
    QTest::newRow("overlong form") << QByteArray("x\xC0\xAFy") << QStringLiteral("x\u00C0\u00AFy");
  }
  void throughthewindow() {
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    const fixture::tempfolder folder;
    const std::string games = folder.file("games " + bytes(name));
    const std::string emudir = folder.file("emu " + bytes(name));
    const std::string image = bytes(name) + ".bin";
    QVERIFY(!isutf8(games));
    fs::create_directory(tofspath(games));
    fs::create_directory(tofspath(emudir));
    fixture::cartridgeheader header;
    header.backupram = "RA";
    QVERIFY(fixture::writefile(joinpath(games, image), fixture::buildplain(header, 0x400)));
    QVERIFY(fixture::writefile(joinpath(games, uppercased(bytes(name)) + ".SAV"), "save"));
    const std::string tovix = installfakeemu(emudir, "tovix.exe");
    // The program's own folder too: its settings file is the one beside it.
    const std::string program = folder.file("program " + bytes(name));
    fs::create_directory(tofspath(program));
    const std::string inifile = joinpath(program, "deridev.ini");
    QVERIFY(fixture::writefile(inifile,
                               "[DERIDEV]\ntovixdir=" + emudir + "\ntovgames=" + games + "\n"));
    const auto before = hostile::fingerprints(games);
    const auto window = std::make_unique<frmmain>(program);

    // Listed and shown as Latin-1, to the eye and to assistive technology alike.
    auto* File1 = find<gamelist>(window.get(), "File1");
    QCOMPARE(File1->folder(), games);
    QCOMPARE(File1->model()->rowCount(), 1);
    QCOMPARE(std::string(File1->names()[0]), image);
    QCOMPARE(File1->model()->index(0, 0).data().toString(), shown + ".bin");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(File1);
    QVERIFY(list && list->childCount() >= 1);
    QString accessible;
    for (int i = 0; i < list->childCount(); ++i) {
      const QString text = list->child(i)->text(QAccessible::Name);
      accessible = text.isEmpty() ? accessible : text;
    }
    QCOMPARE(accessible, shown + ".bin");
    QCOMPARE(find<QLineEdit>(window.get(), "txtgamesloc")->text(),
             QString::fromLatin1(games.data(), static_cast<qsizetype>(games.size())));
    QCOMPARE(find<QLineEdit>(window.get(), "txttovloc")->text(),
             QString::fromLatin1(emudir.data(), static_cast<qsizetype>(emudir.size())));

    // Summarised, its save file found under the upper-cased bytes.
    File1->setCurrentIndex(File1->model()->index(0, 0));
    QCOMPARE(find<QLabel>(window.get(), "labram")->text(),
             QStringLiteral("Yes - Saved File Exists"));

    // Started on exactly these bytes.
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdstart_0"), Qt::LeftButton);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    const std::optional<fakeemurun> run = waitfakeemu(tovix);
    QVERIFY(run);
    QCOMPARE(run->arguments, std::vector<std::string>{joinpath(games, image)});
    QCOMPARE(fs::canonical(tofspath(run->workingfolder)), fs::canonical(tofspath(emudir)));

    // "<<<" and "Cancel" hand back the folders as they were.
    for (const char* button : {"cmdloc_0", "cmdloc_1"}) {
      cancelpicker();
      QTest::mouseClick(find<QPushButton>(window.get(), button), Qt::LeftButton);
    }
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    QCOMPARE(File1->folder(), games);
    QCOMPARE(File1->model()->rowCount(), 1);

    // "Exit" stores the bytes.
    QTest::mouseClick(find<QPushButton>(window.get(), "cmdexit"), Qt::LeftButton);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    const std::string saved = fixture::readfile(inifile);
    QVERIFY(saved.find("tovixdir=" + emudir + "\n") != std::string::npos);
    QVERIFY(saved.find("tovgames=" + games + "\n") != std::string::npos);
    QCOMPARE(hostile::fingerprints(games), before);
  }
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The disk answers here: its answers come within the event that asked, however loaded the
  // machine.
  setfolderworkwait(std::chrono::seconds(20));
  tst_bytenames tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "bytenames_test.moc"
