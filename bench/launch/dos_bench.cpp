// The start of a DOS program in DOSBox against the start of a native program, both to a program
// that exits at once: the DOS side classifies the program, finds DOSBox on PATH, cleans the ended
// runs, makes the run's folder with its lock, configuration and alias links (the image's name is
// no DOS name) and starts "dosbox" detached, where "dosbox" is that same quick program, so
// DOSBox's own start-up is not counted.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/paths.h"
#include "launch/emulator.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/medians.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kQuickProgram = "/bin/true";

// Enough of an MZ header for the program to count as a DOS program.
const std::string kDosProgram = "MZ" + std::string(0x3E, '\0');

// Folders of one run: a native emulator, a DOS one, "dosbox" on PATH, the runtime folder.
struct benchfolders {
  fixture::tempfolder root;
  launchsettings native;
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
  if (!root.makefolder("native") || !root.makefolder("dos") || !root.makefolder("bin") ||
      !root.makefolder("run") || !root.makefolder("games")) {
    return false;
  }
  folders.native.emudir = root.file("native");
  folders.dos.emudir = root.file("dos");
  folders.games = root.file("games");
  for (launchsettings* options : {&folders.native, &folders.dos}) {
    options->z80 = 1;
    options->regiontype = 1;
  }
  return copyprogram(root.file("native/tovix.exe")) && copyprogram(root.file("bin/dosbox")) &&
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

}  // namespace

int main(int argc, char** argv) {
  benchfolders folders;
  if (!fill(folders)) {
    std::fprintf(stderr, "cannot write the benchmark's folders\n");
    return 1;
  }
  const std::string path = folders.root.file("bin");
  const std::string runtime = folders.root.file("run");
  const fixture::scopedenvironment environment{{"PATH", path.c_str()},
                                               {"XDG_RUNTIME_DIR", runtime.c_str()}};
  const auto add = [](const char* name, auto function, auto... arguments) {
    benchmark::RegisterBenchmark(name, function, arguments...)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  };
  add("start_native", start, &folders.native, folders.games);
  add("start_dos", start, &folders.dos, folders.games);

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

  printratio("start_dos_vs_native", reporter.median("start_dos"), reporter.median("start_native"));
  return 0;
}
