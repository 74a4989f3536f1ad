// A start of the DOS fake emulator in the real DOSBox on an 8.3 image, timed from the start to
// the emulator's opening of the image: in a folder of 100,000 files, which DOSBox would read
// whole if it mounted it (the launcher gives such a folder's image an alias), against a folder of
// that one file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "common/paths.h"
#include "launch/emulator.h"
#include "support/cartridge.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/medians.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBigFolderFiles = 100000;
constexpr auto kPatience = std::chrono::seconds(120);

struct benchfolders {
  fixture::tempfolder root;
  launchsettings options;
  std::string log;
};

bool fill(benchfolders& folders) {
  const fixture::tempfolder& root = folders.root;
  for (const char* folder : {"emu", "one", "big", "home", "run"}) {
    if (!root.makefolder(folder)) {
      return false;
    }
  }
  folders.options.emudir = root.file("emu");
  folders.log = root.file("emu/FAKEEMU.LOG");
  std::error_code error;
  fs::copy_file(DOSFAKE_PATH, tofspath(root.file("emu/TOVIX.EXE")), error);
  const std::string image = fixture::buildplain(fixture::cartridgeheader{}, 0x8000);
  if (error || !root.write("one/RACER.BIN", image) || !root.write("big/RACER.BIN", image)) {
    return false;
  }
  for (int i = 1; i < kBigFolderFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "big/G%07d.BIN", i);
    const int fd = open(root.file(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      return false;
    }
    close(fd);
  }
  return true;
}

// The fake's log has reached `lines` lines.
bool logged(const std::string& log, int lines) {
  const std::string text = fixture::readfile(log);
  int count = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) {
    ++count;
  }
  return count >= lines;
}

void start(benchmark::State& state, benchfolders* folders, const std::string& games) {
  for (auto _ : state) {
    std::error_code error;
    fs::remove(tofspath(folders->log), error);
    const auto begun = std::chrono::steady_clock::now();
    const launchresult result = startemu(0, folders->options, games, "RACER.BIN");
    if (!result.started) {
      state.SkipWithError(result.message.c_str());
      break;
    }
    // The third line says whether the image opened.
    while (!logged(folders->log, 3) && std::chrono::steady_clock::now() - begun < kPatience) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto opened = std::chrono::steady_clock::now();
    if (fixture::readfile(folders->log).find("open yes") == std::string::npos) {
      state.SkipWithError("the emulator did not open the image");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(opened - begun).count());
    // DOSBox ends with the program; the next start waits for that, untimed.
    while (!logged(folders->log, 6) && std::chrono::steady_clock::now() - begun < kPatience) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchfolders folders;
  if (!fill(folders)) {
    std::fprintf(stderr, "cannot write the benchmark's folders\n");
    return 1;
  }
  const std::string home = folders.root.file("home");
  const std::string runtime = folders.root.file("run");
  const fixture::scopedenvironment environment{{"SDL_VIDEODRIVER", "dummy"},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"HOME", home.c_str()},
                                               {"XDG_RUNTIME_DIR", runtime.c_str()}};
  const auto add = [](const char* name, auto function, auto... arguments) {
    benchmark::RegisterBenchmark(name, function, arguments...)
        ->Repetitions(5)
        ->Iterations(1)
        ->UseManualTime()
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
  };
  add("dosstart_onefolder", start, &folders, folders.root.file("one"));
  add("dosstart_bigfolder", start, &folders, folders.root.file("big"));

  initializeinterleaved(argc, argv);
  medianreporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  printratio("dosstart_bigfolder_vs_onefolder", reporter.median("dosstart_bigfolder"),
             reporter.median("dosstart_onefolder"));
  return 0;
}
