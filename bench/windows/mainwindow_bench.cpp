// Prints, besides Google Benchmark's table, one line per ratio ("ratio <name> <value>") and the
// start-up's memory above a bare window's ("memory <name> <MiB>"), each measured in a child
// process of its own. A bare window draws no text, so it never loads the fonts and the text
// libraries that any window with a caption must: a second line measures against a bare window
// showing one caption, to tell the window's own memory from the cost of drawing text at all.
//
// Goals: the game list, and its refresh after one image came, each within 0.6x a standard-library
// listing with a sort; the window's start-up within 0.85x a bare window plus that listing, also
// with 10,000 stale DOSBox runs to clean and tell of (their files cannot come home: their games
// folder is gone), and at most 5 MiB above a bare window's peak; an image's labels filled in a
// folder of 10,000 within 1.2x the time in a folder of one; an event answered while the folder
// work waits (a disk that does not answer) within 1.5x the time with the worker idle.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "launch/dosbox/dosboxrun.h"
#include "launch/dosbox/dosrunscleaning.h"
#include "support/cartridge.h"
#include "support/files.h"
#include "support/medians.h"
#include "windows/folderwork.h"
#include "windows/fonts.h"
#include "windows/frmmain.h"
#include "windows/gamelist.h"
#include "windows/twips.h"

namespace {

namespace fs = std::filesystem;

constexpr int kImages = 10000;
constexpr int kOthers = 3000;
constexpr int kStaleRuns = 10000;
const std::string kPattern = "*.bin;*.md;*.mgd;*.smd";

// A plain image with a full header; `backupram` "RA" makes the summary look for a save file.
std::string imagebytes(const std::string& title, const std::string& backupram = "") {
  fixture::cartridgeheader header;
  header.japname = title;
  header.engname = title;
  header.backupram = backupram;
  return fixture::buildplain(header, 0x200);
}

// Temporary folders for a run: a program folder, a games folder of 10,000 images with 3,000
// other files beside them, a copy of it (so the list can be re-pointed), and a folder of one.
struct fixtures {
  fixture::tempfolder root;
  std::string program = root.file("program");
  std::string big = root.file("big");
  std::string bigcopy = root.file("bigcopy");
  std::string small = root.file("small");
  std::string runtime = root.file("run");

  fixtures() {
    for (const std::string& folder : {program, big, bigcopy, small, runtime}) {
      fs::create_directory(tofspath(folder));
    }
    makestaleruns();
    const std::array<const char*, 4> extensions = {".bin", ".MD", ".mgd", ".Smd"};
    const std::string image = imagebytes("BENCH GAME");
    for (const std::string& folder : {big, bigcopy}) {
      for (int i = 0; i < kImages; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Game %05d%s", (i * 7919) % kImages, extensions[i % 4]);
        fixture::writefile(joinpath(folder, name), image);
      }
      for (int i = 0; i < kOthers; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "notes %04d.%s", i, i % 2 ? "txt" : "SAV");
        fixture::writefile(joinpath(folder, name), std::string());
      }
    }
    fixture::writefile(joinpath(small, "Game 00000.bin"), image);
    // Backup RAM without a save file: the save-file lookup reads the folder.
    for (const std::string& folder : {big, small}) {
      fixture::writefile(joinpath(folder, "Unsaved.bin"), imagebytes("UNSAVED", "RA"));
    }
  }

  // Runs of killed helpers, as a cleaning finds them: each run's folder holding a state the
  // emulator wrote, its record naming an image in a games folder that has gone, its lock file.
  void makestaleruns() const {
    const std::string runs = joinpath(runtime, "tovix-loader");
    fs::create_directory(tofspath(runs));
    fs::permissions(tofspath(runs), fs::perms::owner_all);
    const std::string image = root.file("gone/Sonic Racer.bin");
    for (int i = 0; i < kStaleRuns; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "dosbox-%06d", i);
      const std::string run = joinpath(runs, name);
      fs::create_directory(tofspath(run));
      fixture::writefile(joinpath(run, "SONICRAC.ST0"), "state");
      fs::create_symlink(tofspath(image), tofspath(run + ".image"));
      fixture::writefile(run + ".lock", std::string());
    }
  }
};

fixtures* shared = nullptr;

bool hasimageextension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    return false;
  }
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == "bin" || extension == "md" || extension == "mgd" || extension == "smd";
}

// The baseline: the folder listed with the standard library, the matching names sorted.
std::vector<std::string> baselinelisting(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(tofspath(folder))) {
    std::string name = entry.path().filename().string();
    if (name.front() != '.' && hasimageextension(name) && entry.is_regular_file()) {
      names.push_back(std::move(name));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

void BM_listingbaseline(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(baselinelisting(shared->big));
  }
}
BENCHMARK(BM_listingbaseline)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The game list re-pointed between two folders of the same size: one listing per iteration.
void BM_gamelist(benchmark::State& state) {
  gamelist list;
  list.setpattern(kPattern);
  bool copy = false;
  for (auto _ : state) {
    list.setfolder(copy ? shared->bigcopy : shared->big);
    copy = !copy;
  }
  if (list.names().size() < static_cast<std::size_t>(kImages)) {
    state.SkipWithError("the list does not hold every image");
  }
}
BENCHMARK(BM_gamelist)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A shown list of the 10,000 images read again after one image came (on the next iteration it
// goes again), its middle entry selected: what the list does when its folder changes.
void BM_refresh(benchmark::State& state) {
  gamelist list;
  list.setpattern(kPattern);
  list.setfolder(shared->big);
  list.resize(twipssize(2655, 4380));
  list.show();
  list.setCurrentIndex(list.model()->index(kImages / 2, 0));
  QApplication::processEvents();
  const std::string added = joinpath(shared->big, "Added game.bin");
  const std::string image = imagebytes("ADDED");
  bool present = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (present) {
      fs::remove(tofspath(added));
    } else {
      fixture::writefile(added, image);
    }
    present = !present;
    state.ResumeTiming();
    list.refresh();
  }
  fs::remove(tofspath(added));
  if (list.selectedname().empty()) {
    state.SkipWithError("the selection was lost");
  }
}
BENCHMARK(BM_refresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void writesettings(const std::string& games) {
  fixture::writefile(joinpath(shared->program, "deridev.ini"),
                     "[DERIDEV]\r\ntovgames=" + games + "\r\n");
}

void BM_barewindow(benchmark::State& state) {
  for (auto _ : state) {
    QWidget window;
    window.resize(twipssize(8655, 6030));
    window.show();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_barewindow)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_windowstartup(benchmark::State& state) {
  writesettings(shared->big);
  for (auto _ : state) {
    frmmain window(shared->program);
    window.show();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_windowstartup)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same start followed by what the program does once the first frame is out: the cleaning of
// the DOSBox runs and the text of what they left waiting, with 10,000 stale runs.
void startwithstaleruns() {
  frmmain window(shared->program);
  window.show();
  QApplication::processEvents();
  cleandosruns();
  benchmark::DoNotOptimize(dosrunswaiting());
}

// The first start after the runs appeared, in ms: its cleaning reads only the start of the runs
// folder and hands the rest to the helper, which then notes what waits for the starts after.
double firststaleruns = 0;

// True once the helper's whole pass over the runs has noted the runs folder as it is.
bool staleruns_noted() {
  const std::string runs = joinpath(shared->runtime, "tovix-loader");
  struct stat info {};
  if (stat(runs.c_str(), &info) != 0) {
    return false;
  }
  const std::string first =
      std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "\n";
  return fixture::readfile(joinpath(runs, "cleaned")).starts_with(first);
}

void BM_windowstartup_staleruns(benchmark::State& state) {
  writesettings(shared->big);
  setenv("XDG_RUNTIME_DIR", shared->runtime.c_str(), 1);
  if (firststaleruns == 0) {
    const auto begun = std::chrono::steady_clock::now();
    startwithstaleruns();
    firststaleruns =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!staleruns_noted() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      cleandosruns();
    }
  }
  for (auto _ : state) {
    startwithstaleruns();
  }
}
BENCHMARK(BM_windowstartup_staleruns)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Selecting one image again and again (the selection cleared in between); each selection reads
// the image and fills the labels.
void selecting(benchmark::State& state, const std::string& games, const QString& name) {
  frmmain window(shared->program);
  window.findChild<QLineEdit*>(QStringLiteral("txtgamesloc"))
      ->setText(QString::fromStdString(games));
  auto* list = window.findChild<QListView*>(QStringLiteral("File1"));
  const QModelIndexList found =
      list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
  if (found.isEmpty()) {
    state.SkipWithError("the image is not listed");
    return;
  }
  for (auto _ : state) {
    list->clearSelection();
    list->setCurrentIndex(found.front());
  }
}

void BM_select_onefolder(benchmark::State& state) {
  selecting(state, shared->small, QStringLiteral("Game 00000.bin"));
}
BENCHMARK(BM_select_onefolder)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_select_bigfolder(benchmark::State& state) {
  selecting(state, shared->big, QStringLiteral("Game 00000.bin"));
}
BENCHMARK(BM_select_bigfolder)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_selectunsaved_onefolder(benchmark::State& state) {
  selecting(state, shared->small, QStringLiteral("Unsaved.bin"));
}
BENCHMARK(BM_selectunsaved_onefolder)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_selectunsaved_bigfolder(benchmark::State& state) {
  selecting(state, shared->big, QStringLiteral("Unsaved.bin"));
}
BENCHMARK(BM_selectunsaved_bigfolder)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The shown main window answering a click on "Enable Frame Rate" (its reaction enables the rate
// bar), the events due meanwhile included: with the worker idle, and with it held in a job as on
// a disk that does not answer, the folder watch's checks coming due all the while.
void answering(benchmark::State& state, bool stalled) {
  writesettings(shared->big);
  frmmain window(shared->program);
  window.show();
  QApplication::processEvents();
  auto* box = window.findChild<QCheckBox*>(QStringLiteral("chkframe"));
  std::mutex mutex;
  std::condition_variable changed;
  bool held = stalled;
  bool waiting = false;
  if (stalled) {
    setfolderworkhook([&] {
      std::unique_lock lock(mutex);
      waiting = true;
      changed.notify_all();
      changed.wait(lock, [&] { return !held; });
    });
    window.runfolderwork([]() -> folderfinish { return nullptr; });
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting; });
  }
  for (auto _ : state) {
    box->click();
    QApplication::processEvents();
  }
  {
    const std::lock_guard lock(mutex);
    held = false;
    changed.notify_all();
  }
  setfolderworkhook({});
  while (folderwork::busy()) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

void BM_answer_idle(benchmark::State& state) {
  answering(state, false);
}
BENCHMARK(BM_answer_idle)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_answer_stalled(benchmark::State& state) {
  answering(state, true);
}
BENCHMARK(BM_answer_stalled)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Memory of this process alone: pages it wrote, not the library and font pages that every Qt
// program maps and shares.
long privatekib() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string key;
  long kib = 0;
  while (rollup >> key) {
    if (key == "Private_Dirty:" && rollup >> kib) {
      return kib;
    }
  }
  return -1;
}

long peakkib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Run as a child: starts a bare window, a bare window with one caption in the main window's
// face, or the main window, shows it and prints its peak RSS and its private memory, in KiB.
int peakchild(int argc, char** argv, const std::string& which, const std::string& program) {
  QApplication application(argc, argv);
  installfontsubstitutions();
  std::unique_ptr<QWidget> window;
  if (which == "bare" || which == "caption") {
    window = std::make_unique<QWidget>();
    window->resize(twipssize(8655, 6030));
    if (which == "caption") {
      auto* caption = new QLabel(QStringLiteral("Tovix Loader"), window.get());
      caption->setFont(mssansserif());
    }
  } else {
    window = std::make_unique<frmmain>(program);
  }
  window->show();
  QApplication::processEvents();
  std::printf("%ld %ld\n", peakkib(), privatekib());
  return 0;
}

struct memoryuse {
  long peak = -1;
  long owned = -1;
};

memoryuse measurememory(const std::string& which) {
  std::error_code error;
  const std::string self = fs::read_symlink("/proc/self/exe", error).string();
  QProcess child;
  // The child's complaints still reach the terminal; only its answer is read.
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QString::fromStdString(self),
              {QStringLiteral("--peak"), QString::fromStdString(which),
               QString::fromStdString(shared->program)});
  memoryuse use;
  if (child.waitForFinished(-1)) {
    const QByteArray answer = child.readAllStandardOutput();
    if (std::sscanf(answer.constData(), "%ld %ld", &use.peak, &use.owned) != 2) {
      use = memoryuse();
    }
  }
  return use;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--peak") {
    return peakchild(1, argv, argv[2], argv[3]);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  initializeinterleaved(argc, argv);
  fixtures folders;
  shared = &folders;

  writesettings(folders.big);
  const memoryuse bare = measurememory("bare");
  const memoryuse caption = measurememory("caption");
  const memoryuse window = measurememory("window");

  QApplication application(argc, argv);
  installfontsubstitutions();
  medianreporter report;
  benchmark::RunSpecifiedBenchmarks(&report);

  auto time = [&report](const char* name) { return report.median(name); };
  printratio("gamelist_vs_stdlisting", time("BM_gamelist"), time("BM_listingbaseline"));
  printratio("refresh_vs_stdlisting", time("BM_refresh"), time("BM_listingbaseline"));
  printratio("startup_vs_barewindow_plus_listing", time("BM_windowstartup"),
             time("BM_barewindow") + time("BM_listingbaseline"));
  printratio("startup_staleruns_vs_barewindow_plus_listing", time("BM_windowstartup_staleruns"),
             time("BM_barewindow") + time("BM_listingbaseline"));
  if (firststaleruns > 0) {
    printratio("firststartup_staleruns_vs_barewindow_plus_listing", firststaleruns,
               time("BM_barewindow") + time("BM_listingbaseline"));
  }
  printratio("select_bigfolder_vs_onefolder", time("BM_select_bigfolder"),
             time("BM_select_onefolder"));
  printratio("selectunsaved_bigfolder_vs_onefolder", time("BM_selectunsaved_bigfolder"),
             time("BM_selectunsaved_onefolder"));
  printratio("window_answer_stalled_vs_idle", time("BM_answer_stalled"), time("BM_answer_idle"));
  auto memory = [](const char* name, long kib, long basekib) {
    if (kib > 0 && basekib > 0) {
      std::printf("memory %s %.2f\n", name, static_cast<double>(kib - basekib) / 1024.0);
    }
  };
  memory("startup_peak_rss_above_barewindow_mib", window.peak, bare.peak);
  memory("startup_private_above_barewindow_mib", window.owned, bare.owned);
  memory("startup_peak_rss_above_captionwindow_mib", window.peak, caption.peak);
  memory("startup_private_above_captionwindow_mib", window.owned, caption.owned);
  benchmark::Shutdown();
  shared = nullptr;
  return 0;
}
