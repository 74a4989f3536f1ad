// The start through Wine against the start of a native program, both to a program that exits at
// once: the Wine side classifies the program, finds Wine on PATH, reads the prefix's drive map,
// maps the image path and starts "wine" detached, where "wine" is that same quick program, so
// Wine's own start-up is not counted.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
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

// Folders of one run: a native emulator, a Windows one, "wine" on PATH and a prefix as Wine
// makes it.
struct benchfolders {
  fixture::tempfolder root;
  launchsettings native;
  launchsettings windows;
  std::string games;
};

bool copyprogram(const std::string& to) {
  std::error_code error;
  fs::copy_file(kQuickProgram, tofspath(to), fs::copy_options::overwrite_existing, error);
  return !error;
}

bool fill(benchfolders& folders) {
  const fixture::tempfolder& root = folders.root;
  if (!root.makefolder("native") || !root.makefolder("windows") || !root.makefolder("bin") ||
      !root.makefolder("games") || !root.makefolder("prefix/dosdevices") ||
      !root.makefolder("prefix/drive_c")) {
    return false;
  }
  std::error_code error;
  fs::create_directory_symlink("../drive_c", tofspath(root.file("prefix/dosdevices/c:")), error);
  fs::create_directory_symlink("/", tofspath(root.file("prefix/dosdevices/z:")), error);
  folders.native.emudir = root.file("native");
  folders.windows.emudir = root.file("windows");
  folders.games = root.file("games");
  for (launchsettings* options : {&folders.native, &folders.windows}) {
    options->z80 = 1;
    options->regiontype = 1;
  }
  return !error && copyprogram(root.file("native/tovix.exe")) &&
         copyprogram(root.file("bin/wine")) &&
         root.write("windows/Tovix.exe", fixture::windowsprogram(kMachineI386)) &&
         root.write("games/Sonic Racer.bin", "image");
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

}  // namespace

int main(int argc, char** argv) {
  benchfolders folders;
  if (!fill(folders)) {
    std::fprintf(stderr, "cannot write the benchmark's folders\n");
    return 1;
  }
  const std::string path = folders.root.file("bin");
  const std::string prefix = folders.root.file("prefix");
  const fixture::scopedenvironment environment{{"WINE", nullptr},
                                               {"PATH", path.c_str()},
                                               {"WINEPREFIX", prefix.c_str()},
                                               {"LC_ALL", "C.UTF-8"}};
  const auto add = [](const char* name, auto function, auto... arguments) {
    benchmark::RegisterBenchmark(name, function, arguments...)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  };
  add("start_native", start, &folders.native, folders.games);
  add("start_wine", start, &folders.windows, folders.games);

  // Both starts are mostly the system's fork and exec, which a busy machine slows unevenly:
  // repetitions of the two run interleaved so that both meet the same load.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> arguments(argv, argv + argc);
  arguments.insert(arguments.begin() + 1, interleave);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  medianreporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  printratio("start_wine_vs_native", reporter.median("start_wine"),
             reporter.median("start_native"));
  return 0;
}
