/*
 * Checks what the launcher's main window does with a path given at startup: which folder it shows,
 * which image it selects, which name its label carries and which message it raises. One test body
 * runs once per table row, building a fresh folder tree, opening the path in a new window and
 * comparing the results with the row. Messages arrive through a hook into a list that is emptied
 * before each row. The body ends by clicking "Exit", because the settings file must be absent
 * before that click and name the shown folder after it.
 */
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "common/paths.h"
#include "support/cartridge.h"
#include "support/files.h"
#include "windows/folderwork.h"
#include "windows/frmmain.h"
#include "windows/gamelist.h"
#include "windows/messagebox.h"
#include "windows/qtext.h"

namespace {

// A path named on the command line and what the window shows for it. Paths are relative to the
// case's root folder, which holds the program folder "program" and the images folder "games";
// "@" in a message stands for the path as given.
struct openpathcase {
  const char* path = nullptr;  // nullptr: no PATH at all
  bool relative = false;       // given relative to the current folder (the root)
  // The defaults from here on describe a refused or absent path: the window stays on its program
  // folder, with nothing selected and no name shown. A refusal row therefore only sets its path
  // and message.
  const char* folder = "program";
  const char* selected = "";
  const char* engname = "";
  const char* message = "";
};

const char* const kListed = "the launcher lists \".bin\", \".md\", \".mgd\" and \".smd\" images";

// Replaces each occurrence from left to right. The text searched for must not be empty, since an
// empty match is found at every position and the loop would not end.
std::string replaceall(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Resuming after the inserted text keeps a replacement that itself contains the search text,
    // such as a path with "@" in it, from being expanded again without end.
    at += to.size();
  }
  return text;
}

}  // namespace

// QTest carries row values in a QVariant, which needs the type declared as a metatype. The macro
// specializes a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(openpathcase)

class tst_openpath : public QObject {
  Q_OBJECT

 private:
  std::vector<QString> messages;

 private slots:
  void init() {
    messages.clear();
    setmessagehook([this](const QString&, const QString& text) { messages.push_back(text); });
  }
  // Runs after a failed row too, so the hook, which captures this object, does not outlast the
  // row.
  void cleanup() { setmessagehook({}); }

  void opens_data() {
    QTest::addColumn<openpathcase>("row");
    const auto row = [](const char* name, const openpathcase& values) {
      QTest::newRow(name) << values;
    };
    row("no argument", {});
    row("folder", {.path = "games", .folder = "games"});
    row("relative folder", {.path = "games", .relative = true, .folder = "games"});
    row("plain image", {.path = "games/Plain.bin",
                        .folder = "games",
                        .selected = "Plain.bin",
                        .engname = "PLAIN"});
    row("half-split md", {.path = "games/Split.md",
                          .folder = "games",
                          .selected = "Split.md",
                          .engname = "SPLIT MD"});
    row("half-split mgd", {.path = "games/Split.mgd",
                           .folder = "games",
                           .selected = "Split.mgd",
                           .engname = "SPLIT MGD"});
    row("block-interleaved", {.path = "games/Blocks.smd",
                              .folder = "games",
                              .selected = "Blocks.smd",
                              .engname = "BLOCKS"});
    row("relative image", {.path = "games/Plain.bin",
                           .relative = true,
                           .folder = "games",
                           .selected = "Plain.bin",
                           .engname = "PLAIN"});
    row("missing",
        {.path = "games/Gone.bin", .message = "cannot open '@': No such file or directory"});
    // Being relative keeps the argument exactly empty instead of joining it to the root. Unlike a
    // null path, it still reaches openpath().
    row("empty",
        {.path = "", .relative = true, .message = "cannot open '': No such file or directory"});
    row("missing folder",
        {.path = "nowhere/Gone.bin", .message = "cannot open '@': No such file or directory"});
    // A message ending in ": " makes the test append the list of extensions and compare the whole
    // text, not just its start.
    row("other extension", {.path = "games/notes.txt", .message = "cannot open '@': "});
    row("extension of another console",
        {.path = "games/Other.gen", .message = "cannot open '@': "});
    row("hidden", {.path = "games/.Hidden.bin",
                   .message = "cannot open '@': the launcher does not list hidden files"});
    // The name has a listed extension, so only the file's type can be the ground for refusal.
    row("fifo", {.path = "games/Pipe.bin", .message = "cannot open '@': not an ordinary file"});
    // Names unpacked from a Windows archive keep their bytes from the command line to "Exit".
    row("folder not UTF-8", {.path = "juegos\xF1", .folder = "juegos\xF1"});
    // A hex escape takes in every hex digit that follows it. Here "o" and "/" end it; a letter
    // from a to f would need the literal split.
    row("image not UTF-8", {.path = "juegos\xF1/Ni\xF1o.bin",
                            .folder = "juegos\xF1",
                            .selected = "Ni\xF1o.bin",
                            .engname = "NINO"});
  }

  // The window as main() opens it: loaded, shown, then given the path. Nothing is written until
  // "Exit", which stores the folder shown.
  void opens() {
    QFETCH(openpathcase, row);
    const fixture::tempfolder root;
    QDir().mkpath(QString::fromStdString(root.file("program")));
    QDir().mkpath(QString::fromStdString(root.file("games")));
    const fixture::cartridgeheader header;
    const auto image = [&header](const char* engname) {
      fixture::cartridgeheader named = header;
      named.engname = engname;
      return fixture::buildplain(named, 0x8000);
    };
    QVERIFY(fixture::writefile(root.file("games/Plain.bin"), image("PLAIN")));
    QVERIFY(
        fixture::writefile(root.file("games/Split.md"), fixture::tohalfsplit(image("SPLIT MD"))));
    QVERIFY(
        fixture::writefile(root.file("games/Split.mgd"), fixture::tohalfsplit(image("SPLIT MGD"))));
    QVERIFY(fixture::writefile(root.file("games/Blocks.smd"),
                               fixture::toblockinterleaved(image("BLOCKS"))));
    QVERIFY(fixture::writefile(root.file("games/.Hidden.bin"), image("HIDDEN")));
    QVERIFY(fixture::writefile(root.file("games/Other.gen"), image("OTHER")));
    QVERIFY(fixture::writefile(root.file("games/notes.txt"), "notes"));
    QCOMPARE(mkfifo(root.file("games/Pipe.bin").c_str(), 0600), 0);
    // QString::fromStdString() decodes UTF-8 and would lose the lone byte 0xF1, so this folder is
    // not made through QDir like the two above.
    root.makefolder("juegos\xF1");
    QVERIFY(fixture::writefile(root.file("juegos\xF1/Ni\xF1o.bin"), image("NINO")));

    const std::string program = root.file("program");
    const std::string inifile = joinpath(program, "deridev.ini");
    frmmain window(program);
    window.show();
    const QString previous = QDir::currentPath();
    // Relative rows resolve against the current folder, which belongs to the whole process. It is
    // put back before the first comparison below, because a failing QCOMPARE returns from the
    // function at once.
    QDir::setCurrent(QString::fromStdString(root.path()));
    std::string given;
    if (row.path) {
      given = row.relative ? row.path : root.file(row.path);
      window.openpath(given);
    }
    QDir::setCurrent(previous);

    const std::string folder = root.file(row.folder);
    const std::string message = replaceall(row.message, "@", given);
    auto* File1 = window.findChild<gamelist*>(QStringLiteral("File1"));
    QCOMPARE(File1->folder(), folder);
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("txtgamesloc"))->text(), totext(folder));
    QCOMPARE(File1->selectedname(), std::string(row.selected));
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("labeng"))->text().trimmed().toStdString(),
             std::string(row.engname));
    if (message.empty()) {
      QCOMPARE(messages.size(), std::size_t{0});
    } else {
      QCOMPARE(messages.size(), std::size_t{1});
      QVERIFY2(messages.front().toStdString().starts_with(message), qPrintable(messages.front()));
      if (message.ends_with(": ")) {
        QCOMPARE(messages.front().toStdString(), message + kListed);
      }
    }
    QVERIFY(!QFileInfo::exists(QString::fromStdString(inifile)));

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdexit")), Qt::LeftButton);
    const std::string saved = fixture::readfile(inifile);
    // The newlines on both sides make this match a whole line, so a longer path that merely starts
    // with the folder fails. The comparison is on raw bytes, which covers the names that are not
    // UTF-8.
    QVERIFY2(saved.find("\ntovgames=" + folder + "\n") != std::string::npos, saved.c_str());
  }
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The disk answers here: its answers come within the event that asked, however loaded the
  // machine.
  setfolderworkwait(std::chrono::seconds(20));
  tst_openpath tests;
  return QTest::qExec(&tests, argc, argv);
}
#include "openpath_test.moc"
