// Header summary speed. Baseline: opening an image, one read of 512 bytes, closing it. Each
// layout's summary should cost at most twice that, and a folder of 10,000 files should cost at
// most 1.2 times a folder of one (the save file is found without reading the folder).

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/paths.h"
#include "images/headersummary.h"
#include "support/cartridge.h"
#include "support/files.h"
#include "support/medians.h"

namespace {

// 4 << 20 is 4,194,304 bytes (4 MiB), far more than the 512 bytes the baseline reads, so a summary
// that read whole images would show up clearly in the ratios.
constexpr std::size_t kImageSize = 4 << 20;
constexpr int kCrowd = 10000;

// Three separate folders, so the files written for one case never add to the folder that another
// case is timed in.
struct benchfolders {
  fixture::tempfolder images;   // game.bin, game.md, game.smd
  fixture::tempfolder lonely;   // Racer.bin and its save file
  fixture::tempfolder crowded;  // the same among other files, 10,000 in all
};

// Writes every file the benchmarks read. `ok` carries the first failure through the && chains and
// both loops, so nothing more is written after it and the result is false.
bool fill(const benchfolders& folders) {
  const std::string plain = fixture::buildplain(fixture::cartridgeheader(), kImageSize);
  fixture::cartridgeheader saving;
  saving.backupram = "RA";
  const std::string racer = fixture::buildplain(saving, kImageSize);
  // All three images come from the same `plain` bytes, so their timings differ by layout and not
  // by content.
  bool ok = fixture::writefile(folders.images.file("game.bin"), plain) &&
            fixture::writefile(folders.images.file("game.md"), fixture::tohalfsplit(plain)) &&
            fixture::writefile(folders.images.file("game.smd"), fixture::toblockinterleaved(plain));
  for (const fixture::tempfolder* folder : {&folders.lonely, &folders.crowded}) {
    // Unsaved.bin has backup RAM and no save file yet: the other answer of the save-file test.
    ok = ok && fixture::writefile(folder->file("Racer.bin"), racer) &&
         fixture::writefile(folder->file("RACER.SAV"), "save") &&
         fixture::writefile(folder->file("Unsaved.bin"), racer);
  }
  // Counting starts at 3 because Racer.bin, RACER.SAV and Unsaved.bin are already there: 3 + 9,997
  // others = 10,000. These hold one byte each; at the full image size they would take about 39
  // GiB.
  for (int i = 3; ok && i < kCrowd; ++i) {
    ok = fixture::writefile(folders.crowded.file("other" + std::to_string(i) + ".bin"), "x");
  }
  return ok;
}

// Opening and closing stay inside the timed loop, since a summary is given only a folder and a
// name and starts from those each time.
void rawread(benchmark::State& state, const std::string& path) {
  char buffer[512];
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(read(fd, buffer, sizeof buffer));
    close(fd);
  }
}

void summary(benchmark::State& state, const std::string& folder, const std::string& name) {
  for (auto _ : state) {
    summaryresult result = getsummary(folder, name);
    if (!result.summary) {
      // The library does not leave the loop by itself after an error, so the break must follow.
      state.SkipWithError(result.error.text.c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Lives until main returns, so the folders are still there while the benchmarks run.
  const auto folders = std::make_unique<benchfolders>();
  if (!fill(*folders)) {
    std::fprintf(stderr, "cannot write the benchmark images\n");
    return 1;
  }
  const std::string images = folders->images.path();
  const auto add = [](const char* name, auto function, auto... arguments) {
    benchmark::RegisterBenchmark(name, function, arguments...)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  };
  // The names given here are the keys for the medians below; renaming one means changing both
  // places.
  add("raw_open_read512_close", rawread, joinpath(images, "game.bin"));
  add("summary_bin", summary, images, std::string("game.bin"));
  add("summary_md", summary, images, std::string("game.md"));
  add("summary_smd", summary, images, std::string("game.smd"));
  add("summary_folder1", summary, folders->lonely.path(), std::string("Racer.bin"));
  add("summary_folder10000", summary, folders->crowded.path(), std::string("Racer.bin"));
  add("unsaved_folder1", summary, folders->lonely.path(), std::string("Unsaved.bin"));
  add("unsaved_folder10000", summary, folders->crowded.path(), std::string("Unsaved.bin"));

  benchmark::Initialize(&argc, argv);
  medianreporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // The measured case goes first and its baseline second: 3 us against 2 us is a ratio of 1.5,
  // within the goal of twice.
  printratio("summary_bin_vs_raw", reporter.median("summary_bin"),
             reporter.median("raw_open_read512_close"));
  printratio("summary_md_vs_raw", reporter.median("summary_md"),
             reporter.median("raw_open_read512_close"));
  printratio("summary_smd_vs_raw", reporter.median("summary_smd"),
             reporter.median("raw_open_read512_close"));
  printratio("summary_folder10000_vs_folder1", reporter.median("summary_folder10000"),
             reporter.median("summary_folder1"));
  printratio("unsaved_folder10000_vs_folder1", reporter.median("unsaved_folder10000"),
             reporter.median("unsaved_folder1"));
  return 0;
}
