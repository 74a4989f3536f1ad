// The start of a Windows program through Wine and of a DOS program in DOSBox, each against the
// start of a native program, all to a program that exits at once. The Wine side classifies the
// program, finds Wine on PATH, reads the prefix's drive map, maps the image path and starts
// "wine" detached; the DOS side finds DOSBox on PATH, cleans the ended runs, makes the run's
// folder with its lock, configuration and alias links (the image's name is no DOS name) and starts
// "dosbox" detached. "wine" and "dosbox" are that same quick program, so neither's own start-up
// is counted. Goal: the DOSBox run's helper keeps at most 1 MiB private while a game runs.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "launch/emulator.h"
#include "launch/programkind.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/medians.h"
#include "support/winprogram.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kQuickProgram = "/bin/true";

// Enough of an MZ header for the program to count as a DOS program.
const std::string kDosProgram = fixture::dosprogram();

// Folders of one run: a native, a Windows and a DOS emulator, "wine" and "dosbox" on PATH, a
// prefix as Wine makes it and the runtime folder.
struct benchfolders {
  fixture::tempfolder root;
  launchsettings native;
  launchsettings windows;
  launchsettings dos;
  std::string games;
};

bool copyprogram(const std::string& to) {
  std::error_code error;
  fs::copy_file(kQuickProgram, tofspath(to), fs::copy_options::overwrite_existing, error);
  return !error;
}

bool fill(benchfolders& folders) {
  const fixture::tempfolder& root = folders.root;
  for (const char* folder :
       {"native", "windows", "dos", "bin", "run", "games", "prefix/dosdevices", "prefix/drive_c"}) {
    if (!root.makefolder(folder)) {
      return false;
    }
  }
  std::error_code error;
  fs::create_directory_symlink("../drive_c", tofspath(root.file("prefix/dosdevices/c:")), error);
  fs::create_directory_symlink("/", tofspath(root.file("prefix/dosdevices/z:")), error);
  folders.native.emudir = root.file("native");
  folders.windows.emudir = root.file("windows");
  folders.dos.emudir = root.file("dos");
  folders.games = root.file("games");
  for (launchsettings* options : {&folders.native, &folders.windows, &folders.dos}) {
    options->z80 = 1;
    options->regiontype = 1;
  }
  return !error && copyprogram(root.file("native/tovix.exe")) &&
         copyprogram(root.file("bin/wine")) && copyprogram(root.file("bin/dosbox")) &&
         root.write("windows/Tovix.exe", fixture::windowsprogram(kMachineI386)) &&
         root.write("dos/Tovix.exe", kDosProgram) && root.write("games/Sonic Racer.bin", "image");
}

void start(benchmark::State& state, const launchsettings* options, const std::string& games) {
  for (auto _ : state) {
    const launchresult result = startemu(0, *options, games, "Sonic Racer.bin");
    if (!result.started) {
      state.SkipWithError(result.message.c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}

// The private resident memory, in MiB, of the DOSBox run's helper while a game runs: a DOS start
// whose "dosbox" stays a while, the helper's smaps summed once it waits for it. Negative when it
// cannot be told.
double helperprivatemib(const benchfolders& folders) {
  const std::string dosbox = folders.root.file("bin/dosbox");
  if (!folders.root.write("bin/dosbox", "#!/bin/sh\nexec /bin/sleep 3\n") ||
      chmod(dosbox.c_str(), 0755) != 0) {
    return -1;
  }
  const launchresult result = startemu(0, folders.dos, folders.games, "Sonic Racer.bin");
  if (!result.started) {
    return -1;
  }
  // Once DOSBox runs, the helper only waits for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::ifstream smaps("/proc/" + std::to_string(result.pid) + "/smaps_rollup");
  long kib = 0;
  bool found = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
      kib += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
      found = true;
    }
  }
  return found ? static_cast<double>(kib) / 1024.0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  benchfolders folders;
  if (!fill(folders)) {
    std::fprintf(stderr, "cannot write the benchmark's folders\n");
    return 1;
  }
  const std::string path = folders.root.file("bin");
  const std::string prefix = folders.root.file("prefix");
  const std::string runtime = folders.root.file("run");
  const fixture::scopedenvironment environment{{"WINE", nullptr},
                                               {"PATH", path.c_str()},
                                               {"WINEPREFIX", prefix.c_str()},
                                               {"LC_ALL", "C.UTF-8"},
                                               {"XDG_RUNTIME_DIR", runtime.c_str()}};
  const auto add = [](const char* name, auto function, auto... arguments) {
    benchmark::RegisterBenchmark(name, function, arguments...)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  };
  add("start_native", start, &folders.native, folders.games);
  add("start_wine", start, &folders.windows, folders.games);
  add("start_dos", start, &folders.dos, folders.games);

  // The starts are mostly the system's fork and exec, which a busy machine slows unevenly:
  // repetitions of the three run interleaved so that all meet the same load.
  initializeinterleaved(argc, argv);
  medianreporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  printratio("start_wine_vs_native", reporter.median("start_wine"),
             reporter.median("start_native"));
  printratio("start_dos_vs_native", reporter.median("start_dos"), reporter.median("start_native"));
  if (const double mib = helperprivatemib(folders); mib >= 0) {
    std::printf("memory dosrun_helper_private_mib %.2f\n", mib);
  }
  return 0;
}
