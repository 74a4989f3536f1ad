// The main window while its folder work waits, as on a disk or server that stops answering: the
// window answers each event at once, the list keeps what it had, and once the work goes on the
// results come in the order the user caused them, a stale one dropped.

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/paths.h"
#include "dialogtesting.h"
#include "fakeemurun.h"
#include "listtesting.h"
#include "support/cartridge.h"
#include "support/files.h"
#include "windows/folderwork.h"
#include "windows/fonts.h"
#include "windows/frmmain.h"
#include "windows/messagebox.h"

namespace {

// An event the window takes longer than this to answer would be seen by the user as a pause.
constexpr qint64 kAnswerMs = 100;
constexpr qint64 kExitMs = 1000;
constexpr int kSettleMs = 10000;

// Holds the worker before its next job, as a call into a stalled mount holds it.
class workerhold {
 public:
  workerhold() {
    // Shared with the hook, which the worker may still be running when this goes.
    setfolderworkhook([state = state] {
      std::unique_lock lock(state->mutex);
      state->waiting = true;
      state->changed.notify_all();
      state->changed.wait(lock, [&state] { return !state->held; });
      state->waiting = false;
    });
  }
  ~workerhold() {
    letgo();
    setfolderworkhook({});
  }
  workerhold(const workerhold&) = delete;
  workerhold& operator=(const workerhold&) = delete;

  // Returns once the worker has been held in a job of `window`'s for a while.
  void hold(frmmain* window) {
    {
      const std::lock_guard lock(state->mutex);
      state->held = true;
    }
    window->runfolderwork([]() -> folderfinish { return nullptr; });
    {
      std::unique_lock lock(state->mutex);
      state->changed.wait(lock, [this] { return state->waiting; });
    }
    // Longer than a click would wait for an answer: from now on the window knows it stalled.
    QTest::qWait(100);
  }
  void letgo() {
    const std::lock_guard lock(state->mutex);
    state->held = false;
    state->changed.notify_all();
  }

 private:
  struct holdstate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool waiting = false;
  };
  std::shared_ptr<holdstate> state = std::make_shared<holdstate>();
};

// The main window on a games folder of three images, beside a second folder and a third.
struct stalledwindow {
  fixture::tempfolder program;
  std::string games = program.file("games");
  std::string other = program.file("other");
  std::string third = program.file("third");
  std::unique_ptr<frmmain> window;
  std::vector<QStringList> shown;  // the list at each of its resets

  QListView* File1() const { return find<QListView>(window.get(), "File1"); }
  QString labeng() const { return find<QLabel>(window.get(), "labeng")->text(); }
  void type(const std::string& folder) const {
    find<QLineEdit>(window.get(), "txtgamesloc")->setText(QString::fromStdString(folder));
  }
};

// Runs `event` and checks that the window took less than kAnswerMs over it.
void answers(const char* what, const std::function<void()>& event) {
  QElapsedTimer clock;
  clock.start();
  event();
  const qint64 took = clock.elapsed();
  QVERIFY2(took < kAnswerMs, qPrintable(QStringLiteral("%1 took %2 ms").arg(what).arg(took)));
}

struct stallcase {
  const char* description;
  // What the user does while the worker is held; every event is answered at once.
  std::function<void(stalledwindow& w)> during;
  // What the window shows once the worker has gone on and the list settled.
  QStringList listed = {};
  QString labeng = {};
  // Names that must never have been shown, by a listing that came too late.
  QStringList nevershown = {};
};

const std::vector<stallcase>& stallcases() {
  static const std::vector<stallcase> cases = {
      {.description = "the controls answer and the list keeps its names meanwhile",
       .during =
           [](stalledwindow& w) {
             fixture::writefile(joinpath(w.games, "b.bin"), titledimage("GAME b.bin"));
             auto* chkz80 = find<QCheckBox>(w.window.get(), "chkz80");
             for (int i = 0; i < 4; ++i) {
               answers("a click on a box", [chkz80] { QTest::mouseClick(chkz80, Qt::LeftButton); });
               QTest::qWait(400);  // watch checks come due meanwhile, and wait in turn
             }
             QCOMPARE(listed(w.File1()), (QStringList{"a.bin", "c.md", "d.smd"}));
           },
       .listed = {"a.bin", "b.bin", "c.md", "d.smd"}},
      {.description = "of two clicks on images the later one is summarised",
       .during =
           [](stalledwindow& w) {
             answers("a click on an image", [&w] { clickentry(w.File1(), "a.bin"); });
             answers("another click", [&w] { clickentry(w.File1(), "d.smd"); });
             QCOMPARE(w.labeng(), QString());
           },
       .listed = {"a.bin", "c.md", "d.smd"},
       .labeng = "GAME d.smd"},
      {.description = "the folder typed last is listed, the one typed before it never",
       .during =
           [](stalledwindow& w) {
             answers("a folder typed", [&w] { w.type(w.other); });
             answers("another folder typed", [&w] { w.type(w.third); });
           },
       .listed = {"t.bin"},
       .nevershown = {"o.bin"}},
      {.description = "an image clicked, then another folder typed: summarised, then listed",
       .during =
           [](stalledwindow& w) {
             answers("a click on an image", [&w] { clickentry(w.File1(), "c.md"); });
             answers("a folder typed", [&w] { w.type(w.third); });
           },
       .listed = {"t.bin"},
       .labeng = "GAME c.md"},
  };
  return cases;
}

}  // namespace

class tst_stalled : public QObject {
  Q_OBJECT

  std::vector<std::pair<QString, QString>> messages;

  std::unique_ptr<stalledwindow> openwindow() {
    auto w = std::make_unique<stalledwindow>();
    for (const char* folder : {"games", "other", "third"}) {
      w->program.makefolder(folder);
    }
    for (const char* name : {"a.bin", "c.md", "d.smd"}) {
      fixture::writefile(joinpath(w->games, name), titledimage(std::string("GAME ") + name));
    }
    w->program.write("other/o.bin", titledimage("OTHER"));
    w->program.write("third/t.bin", titledimage("THIRD"));
    w->program.write("deridev.ini", "[DERIDEV]\r\ntovgames=" + w->games + "\r\n");
    w->window = std::make_unique<frmmain>(w->program.path());
    QObject::connect(w->File1()->model(), &QAbstractItemModel::modelReset, w->window.get(),
                     [raw = w.get()] { raw->shown.push_back(listed(raw->File1())); });
    w->window->show();
    if (!QTest::qWaitForWindowExposed(w->window.get())) {
      qWarning("the window was not shown");
    }
    return w;
  }

 private slots:
  void initTestCase() { installfontsubstitutions(); }
  void init() {
    messages.clear();
    setmessagehook([this](const QString& title, const QString& text) {
      messages.push_back({title, text});
    });
  }
  void cleanup() {
    setmessagehook({});
    QTRY_VERIFY_WITH_TIMEOUT(!folderwork::busy(), kSettleMs);
  }

  void stalls_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < stallcases().size(); ++i) {
      QTest::newRow(stallcases()[i].description) << static_cast<int>(i);
    }
  }
  void stalls() {
    QFETCH(int, index);
    const stallcase& c = stallcases()[static_cast<std::size_t>(index)];
    const auto w = openwindow();
    {
      workerhold worker;
      worker.hold(w->window.get());
      c.during(*w);
      if (QTest::currentTestFailed()) {
        return;
      }
    }
    QTRY_COMPARE_WITH_TIMEOUT(listed(w->File1()), c.listed, kSettleMs);
    QTest::qWait(200);  // anything late would come now
    QTRY_VERIFY_WITH_TIMEOUT(!folderwork::busy(), kSettleMs);
    QCOMPARE(listed(w->File1()), c.listed);
    QCOMPARE(w->labeng().trimmed(), c.labeng);
    for (const QStringList& names : w->shown) {
      for (const QString& name : c.nevershown) {
        QVERIFY2(!names.contains(name), qPrintable(name + " was shown"));
      }
    }
    QVERIFY(messages.empty());
  }

  // A start prepared while the worker waits: the press is answered at once with the busy cursor,
  // a second press asks before another copy, and the one start goes ahead once the worker does.
  void startwhileheld() {
    const auto w = openwindow();
    QVERIFY(w->program.makefolder("emu"));
    const std::string emulator = installfakeemu(w->program.file("emu"), "tovix.exe");
    int asked = 0;
    setquestionhook([&asked](const QString&) {
      ++asked;
      return false;
    });
    w->window.reset();
    w->program.write("deridev.ini", "[DERIDEV]\r\ntovixdir=" + w->program.file("emu") +
                                        "\r\ntovgames=" + w->games + "\r\n");
    w->window = std::make_unique<frmmain>(w->program.path());
    w->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w->window.get()));
    clickentry(w->File1(), "c.md");
    auto* cmdstart = find<QPushButton>(w->window.get(), "cmdstart_0");
    {
      workerhold worker;
      worker.hold(w->window.get());
      answers("a press of Start", [cmdstart] { QTest::mouseClick(cmdstart, Qt::LeftButton); });
      QCOMPARE(w->window->cursor().shape(), Qt::BusyCursor);
      answers("another press", [cmdstart] { QTest::mouseClick(cmdstart, Qt::LeftButton); });
      QCOMPARE(asked, 1);
      QTest::qWait(200);
      QVERIFY(!readfakeemu(emulator));
    }
    const std::optional<fakeemurun> run = waitfakeemu(emulator);
    setquestionhook({});
    QVERIFY(run);
    QVERIFY(!run->arguments.empty());
    QCOMPARE(run->arguments.front(), joinpath(w->games, "c.md"));
    QVERIFY(messages.empty());
  }

  // "Exit" with the worker held for good: the settings are saved and the window is gone within a
  // second, without waiting for the worker.
  void exitwithstuckworker() {
    const auto w = openwindow();
    workerhold worker;
    worker.hold(w->window.get());
    find<QCheckBox>(w->window.get(), "chkz80")->setChecked(true);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(find<QPushButton>(w->window.get(), "cmdexit"), Qt::LeftButton);
    w->window.reset();
    QVERIFY2(clock.elapsed() < kExitMs, qPrintable(QString::number(clock.elapsed())));
    const std::string saved = fixture::readfile(w->program.file("deridev.ini"));
    QVERIFY2(saved.find("tovgames=" + w->games + "\r\n") != std::string::npos, saved.c_str());
    QVERIFY2(saved.find("z80=1\r\n") != std::string::npos, saved.c_str());
    QVERIFY(messages.empty());
  }
};

QTEST_MAIN(tst_stalled)
#include "stalled_test.moc"
