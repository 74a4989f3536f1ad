/*
 * Checks the game list from its name matching up to the widget that shows it. The matcher and the
 * folder listing are compared with plain expected values, with reference functions whose names
 * start with "table", and with each other on thousands of generated names. The widget tests then
 * fill real temporary folders, change folder, pattern or files, and read the names back from the
 * list. The later ones depend on timing: they let the event loop run until a retry or a poll has
 * brought the list up to date.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/text.h"
#include "support/files.h"
#include "support/needsroot.h"
#include "windows/folderwatch.h"
#include "windows/gamelist.h"

namespace {

// Patterns are separated by semicolons and written in lower case, yet they must also accept names
// such as "B.MD" and "c.Mgd".
const std::string kPattern = "*.bin;*.md;*.mgd;*.smd";

// Empty parts are skipped, so "" gives an empty vector rather than one empty name; the "nothing
// matching" row relies on that. A file name in the test data cannot contain a comma.
std::vector<std::string> split(const QString& names) {
  std::vector<std::string> result;
  for (const QString& name : names.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    result.push_back(name.toStdString());
  }
  return result;
}

std::vector<std::string> aslist(const gamenames& names) {
  std::vector<std::string> result;
  for (std::size_t i = 0; i < names.size(); ++i) {
    result.emplace_back(names[i]);
  }
  return result;
}

// `source` mounted on `mountpoint` through FUSE by bindfs, unmounted by the destructor.
class bindmount {
 public:
  // In the body, `mountpoint` is the parameter, which hides the member of the same name. execute()
  // waits for the command to end and returns a negative value if it cannot be run, so `mounted`
  // becomes true only on exit code 0.
  bindmount(const std::string& source, const std::string& mountpoint) : mountpoint(mountpoint) {
    mounted = QProcess::execute(
                  QStringLiteral("bindfs"),
                  {QString::fromStdString(source), QString::fromStdString(mountpoint)}) == 0;
  }
  ~bindmount() {
    if (mounted) {
      QProcess::execute(QStringLiteral("umount"), {QString::fromStdString(mountpoint)});
    }
  }
  // A copy would unmount the same folder a second time from its own destructor.
  bindmount(const bindmount&) = delete;
  bindmount& operator=(const bindmount&) = delete;

  bool mounted = false;

 private:
  std::string mountpoint;
};

}  // namespace

// Each slot with a `_data` partner runs once per row of that partner. Two slots share their names
// with the global functions they test, so the calls inside need the leading `::`; without it the
// lookup would find the slot itself.
class tst_gamelist : public QObject {
  Q_OBJECT

 private slots:
  void wildcardmatch_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("extension") << "*.bin"
                               << "racer.bin" << true;
    QTest::newRow("upper-case name") << "*.bin"
                                     << "RACER.BIN" << true;
    QTest::newRow("mixed case") << "*.smd"
                                << "Racer.SmD" << true;
    QTest::newRow("other extension") << "*.bin"
                                     << "racer.bak" << false;
    // The pattern has to cover the whole name: after ".md" the "x" is left over, so there is no
    // match.
    QTest::newRow("longer extension") << "*.md"
                                      << "racer.mdx" << false;
    QTest::newRow("extension as name part") << "*.md"
                                            << "racer.md.txt" << false;
    QTest::newRow("two dots") << "*.md"
                              << "racer.v1.md" << true;
    QTest::newRow("no dot") << "*.md"
                            << "racermd" << false;
    QTest::newRow("question mark") << "r?cer.*"
                                   << "racer.bin" << true;
    QTest::newRow("empty name") << "*.bin"
                                << "" << false;
    QTest::newRow("star alone") << "*"
                                << "" << true;
  }
  void wildcardmatch() {
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    // Both matchers must give the same answer, which lets manynames use the table one to work out
    // its expected list.
    QCOMPARE(::wildcardmatch(pattern.toStdString(), name.toStdString()), matches);
    QCOMPARE(tablewildcardmatch(pattern.toStdString(), name.toStdString()), matches);
  }

  void listgames_data() {
    QTest::addColumn<QString>("files");
    QTest::addColumn<QString>("listed");
    QTest::newRow("the four extensions, any case") << "a.bin,B.MD,c.Mgd,d.smd,e.txt,f.sav,g.zip"
                                                   << "a.bin,B.MD,c.Mgd,d.smd";
    // Folded to upper case, "BETA.bin" and "beta.bin" are equal, so byte order decides: 'B' (0x42)
    // comes before 'b' (0x62).
    QTest::newRow("sorted by name without regard to case")
        << "zeta.bin,Alpha.bin,beta.md,BETA.bin,beta.bin"
        << "Alpha.bin,BETA.bin,beta.bin,beta.md,zeta.bin";
    QTest::newRow("a name that begins another goes first") << "game.md.bin,Game.md,game.mdx"
                                                           << "Game.md,game.md.bin";
    QTest::newRow("long names") << "a short one.md,A rather long game name (World) (Rev 1).bin"
                                << "A rather long game name (World) (Rev 1).bin,a short one.md";
    // These names first differ after "HEDGEHOG", where a blank (0x20) comes before a dot (0x2E).
    // The numbered titles therefore go first, and the other two are settled by ".BIN" before
    // ".MD".
    QTest::newRow("names alike in their first twelve bytes")
        << "Sonic the Hedgehog 2.md,sonic the hedgehog.md,SONIC THE HEDGEHOG 3.bin,"
           "Sonic the Hedgehog.bin"
        << "Sonic the Hedgehog 2.md,SONIC THE HEDGEHOG 3.bin,Sonic the Hedgehog.bin,"
           "sonic the hedgehog.md";
    // '_' is 0x5F, above 'B' (0x42) but below 'b' (0x62). Folding to lower case instead would put
    // "a_.bin" first.
    QTest::newRow("upper case orders an underscore after the letters") << "a_.bin,AB.bin,ab.md"
                                                                       << "AB.bin,ab.md,a_.bin";
    // The dotless i sorts as a capital I, giving ABIA, ABIZ, ABJ. By its raw UTF-8 bytes, 0xC4
    // 0xB1, it would come after "abj". The next two rows repeat this further into the name.
    QTest::newRow("dotless i among the first eight bytes") << "abj.bin,ab\u0131z.bin,abia.bin"
                                                           << "abia.bin,ab\u0131z.bin,abj.bin";
    QTest::newRow("dotless i among the second eight bytes")
        << "12345678abj.md,12345678ab\u0131z.md,12345678abia.md"
        << "12345678abia.md,12345678ab\u0131z.md,12345678abj.md";
    QTest::newRow("dotless i after the twelfth byte")
        << "123456789abcdefgj.md,123456789abcdefg\u0131z.md,123456789abcdefgia.md"
        << "123456789abcdefgia.md,123456789abcdefg\u0131z.md,123456789abcdefgj.md";
    QTest::newRow("hidden files left out") << ".hidden.bin,shown.bin"
                                           << "shown.bin";
    QTest::newRow("blanks and non-ASCII names") << "my game.bin,\u00e9t\u00e9.md"
                                                << "my game.bin,\u00e9t\u00e9.md";
    QTest::newRow("nothing matching") << "readme.txt"
                                      << "";
  }
  void listgames() {
    QFETCH(QString, files);
    QFETCH(QString, listed);
    fixture::tempfolder folder;
    for (const std::string& name : split(files)) {
      QVERIFY(folder.write(name, "x"));
    }
    QCOMPARE(aslist(::listgames(folder.path(), kPattern)), split(listed));
  }

  // A folder of thousands of names alike in their first bytes, in case, and in bytes of 0x80 and
  // above at any place: the listing's order must be the table's, ties in byte order.
  void manynames() {
    // The first three pieces differ mainly in case, to produce ties. "\xe9" is a lone byte that is
    // not valid UTF-8, so names must be handled as bytes. No piece starts with a dot, so no
    // generated name is a hidden file.
    const std::vector<std::string> pieces = {"Game ",  "game ",  "GAME", "a",   "A",
                                             "_",      "0",      "9",    " ",   "z",
                                             "\u00e9", "\u0131", "I",    "\xe9"};
    const std::vector<std::string> endings = {".bin", ".MD", ".smd", ".txt"};
    // The fixed seed produces the same names on every run, so a failure can be repeated.
    std::mt19937 random(23);
    std::set<std::string> names;
    // The set drops duplicates, so the loop runs until there are 3000 distinct names, however many
    // draws that takes.
    while (names.size() < 3000) {
      std::string name;
      const std::size_t count = 1 + random() % 8;
      for (std::size_t i = 0; i < count; ++i) {
        name += pieces[random() % pieces.size()];
      }
      names.insert(name + endings[random() % endings.size()]);
    }
    fixture::tempfolder folder;
    std::vector<std::string> listed;
    const std::vector<std::string> patterns = {"*.bin", "*.md", "*.mgd", "*.smd"};
    for (const std::string& name : names) {
      QVERIFY(folder.write(name, "x"));
      if (std::any_of(patterns.begin(), patterns.end(),
                      [&name](const std::string& p) { return tablewildcardmatch(p, name); })) {
        listed.push_back(name);
      }
    }
    // std::sort does not keep equal elements in their earlier order, so the tie between names that
    // fold alike is decided here by comparing bytes.
    std::sort(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
      const int folded = tablefoldedcompare(a, b);
      return folded != 0 ? folded < 0 : a < b;
    });
    QCOMPARE(aslist(::listgames(folder.path(), kPattern)), listed);
  }

  // A link is listed under its own name when it leads to a file. A folder is left out even though
  // its name matches, and so is a link whose target is missing.
  void foldersandlinks() {
    fixture::tempfolder folder;
    QVERIFY(folder.makefolder("folder.bin"));
    QVERIFY(folder.write("real.bin", "x"));
    std::filesystem::create_symlink("real.bin", tofspath(folder.file("link.bin")));
    std::filesystem::create_symlink("missing.bin", tofspath(folder.file("dangling.bin")));
    QCOMPARE(aslist(::listgames(folder.path(), kPattern)), split("link.bin,real.bin"));
  }

  void unreadablefolder() {
    QVERIFY(::listgames("/nonexistent/folder", kPattern).empty());
    QVERIFY(::listgames("", kPattern).empty());
  }

  void newfolderclearsselection() {
    fixture::tempfolder first;
    fixture::tempfolder second;
    QVERIFY(first.write("one.bin", "x"));
    QVERIFY(second.write("two.bin", "x"));
    gamelist list;
    list.setpattern(kPattern);
    list.setfolder(first.path());
    // The spy counts from here on. The count is still 1 at the end, so clearing the selection
    // through a new folder must not emit entryselected.
    QSignalSpy selected(&list, &gamelist::entryselected);
    list.setCurrentIndex(list.model()->index(0, 0));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(list.selectedname(), std::string("one.bin"));

    // The same folder again keeps the selection.
    list.setfolder(first.path());
    QCOMPARE(list.selectedname(), std::string("one.bin"));

    list.setfolder(second.path());
    QCOMPARE(list.selectedname(), std::string());
    QCOMPARE(aslist(list.names()), split("two.bin"));
    QCOMPARE(selected.count(), 1);
  }

  // Folder and pattern may be set in either order; the rows appear once both are known.
  void noentrywithoutpattern() {
    fixture::tempfolder folder;
    QVERIFY(folder.write("one.bin", "x"));
    gamelist list;
    list.setfolder(folder.path());
    QCOMPARE(list.model()->rowCount(), 0);
    list.setpattern(kPattern);
    QCOMPARE(list.model()->rowCount(), 1);
    QCOMPARE(list.model()->index(0, 0).data().toString(), QStringLiteral("one.bin"));
  }

  // Without a descriptor to spare (as under "ulimit -n 12") a refresh keeps the list it had, and
  // tries again until the folder can be read.
  void refreshwithoutdescriptors() {
    fixture::tempfolder folder;
    QVERIFY(folder.write("one.bin", "x"));
    gamelist list;
    list.setpattern(kPattern);
    list.setfolder(folder.path());
    // Written before the limit is lowered, since creating a file needs a descriptor too.
    QVERIFY(folder.write("two.bin", "x"));
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // open() returns the lowest free number, so every number below it is in use. If it returns 12,
    // a limit of 12 allows only 0 to 11, all of them taken.
    const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(lowest >= 0);
    close(lowest);
    // Only the soft limit changes; the hard one stays, so the saved value can be set again without
    // privileges.
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowest);  // no new descriptor fits under it
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &none), 0);
    list.refresh();
    // The results are stored and compared only after the limit is restored. A failing QCOMPARE
    // returns at once and would leave the tests that follow without descriptors.
    const std::vector<std::string> kept = aslist(list.names());
    QTest::qWait(1500);  // a retry meanwhile fails as well
    const std::vector<std::string> stillkept = aslist(list.names());
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
    QCOMPARE(kept, split("one.bin"));
    QCOMPARE(stillkept, split("one.bin"));
    // No refresh is called here, so "two.bin" has to arrive through the list's own later attempts.
    QTRY_COMPARE_WITH_TIMEOUT(aslist(list.names()), split("one.bin,two.bin"), 5000);
  }

  // A folder whose changes may come from elsewhere, as on a network share, is polled as well as
  // watched: here a FUSE mount of another folder, which is changed behind the mount's back.
  void changesfromelsewhere() {
    if (geteuid() != 0) {
      QSKIP((std::string("mounting through FUSE ") + kNeedsRoot).c_str());
    }
    if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty()) {
      QSKIP("no bindfs (scripts/setup-deps --tests installs it)");
    }
    fixture::tempfolder source;
    fixture::tempfolder mountpoint;
    // Declared after both folders, so it is destroyed first and the mount is gone before the
    // temporary folders are cleaned up.
    const bindmount mount(source.path(), mountpoint.path());
    if (!mount.mounted) {
      QSKIP("bindfs cannot mount here");
    }
    QVERIFY(source.write("one.bin", "x"));
    gamelist list;
    list.setpattern(kPattern);
    list.setfolder(mountpoint.path());
    QCOMPARE(aslist(list.names()), split("one.bin"));
    // The list owns its folderwatch as a child object, which is how the test reaches it to confirm
    // that this mount is polled.
    QVERIFY(list.findChild<folderwatch*>()->polling());
    QVERIFY(source.write("two.bin", "x"));
    QTRY_COMPARE_WITH_TIMEOUT(aslist(list.names()), split("one.bin,two.bin"), 30000);
  }
};

// The caller must already have created the QApplication, because these tests build widgets. The
// result is 0 when every test passes, and main adds it to the results of the other test classes.
int rungamelisttests(int argc, char** argv) {
  tst_gamelist tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "gamelist_test.moc"
