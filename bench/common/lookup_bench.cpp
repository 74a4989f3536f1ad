// File lookup speed with Unicode case. Baseline: the lookup as it was with ASCII case only (kept
// here), in the same folder of 10,000 files, half of them with accented names, asked for an
// accented name in another case, so both read the whole folder. The Unicode lookup should cost
// at most 1.2 times the ASCII one.

#include <dirent.h>
#include <sys/stat.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/filelookup.h"
#include "common/paths.h"
#include "support/files.h"
#include "support/medians.h"

namespace {

constexpr int kCrowd = 10000;

char asciiupper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool asciifoldedequal(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (asciiupper(a[i]) != asciiupper(b[i])) {
      return false;
    }
  }
  return i == a.size() && b[i] == '\0';
}

bool isfile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The lookup before Unicode case: a stat for the exact name, then the folder read with ASCII case.
std::string asciilookup(const std::string& path) {
  std::string name = filenamepart(path);
  if (isfile(path)) {
    return name;
  }
  const std::string folder = folderpart(path);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) {
    return std::string();
  }
  std::string best;
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] != '.' && asciifoldedequal(name, entry->d_name) &&
        (best.empty() || best.compare(entry->d_name) > 0) &&
        isfile(joinpath(folder, entry->d_name))) {
      best = entry->d_name;
    }
  }
  return best;
}

std::string number(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "%05d", i);
  return text;
}

void lookup(benchmark::State& state, std::string (*find)(const std::string&, bool),
            const std::string& path) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(find(path, false));
  }
}

std::string asciilookupfor(const std::string& path, bool /*includefolders*/) {
  return asciilookup(path);
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = std::make_unique<fixture::tempfolder>();
  bool ok = true;
  for (int i = 0; ok && i < kCrowd; ++i) {
    // Half "F\u00FAtbol 00001.bin", half "game 00002.bin".
    const std::string name = (i % 2 == 0 ? "F\xC3\xBAtbol " : "game ") + number(i) + ".bin";
    ok = fixture::writefile(folder->file(name), "x");
  }
  if (!ok) {
    std::fprintf(stderr, "cannot write the benchmark folder\n");
    return 1;
  }
  // "F\u00DATBOL 09998.BIN": stored as "F\u00FAtbol 09998.bin", which the ASCII lookup misses.
  const std::string asked = folder->file("F\xC3\x9ATBOL 09998.BIN");
  if (filelookup(asked) != "F\xC3\xBAtbol 09998.bin") {
    std::fprintf(stderr, "the Unicode lookup does not find the stored name\n");
    return 1;
  }
  const auto add = [](const char* name, auto function, auto... arguments) {
    benchmark::RegisterBenchmark(name, function, arguments...)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  };
  add("asciilookup_folder10000", lookup, asciilookupfor, asked);
  add("unicodelookup_folder10000", lookup, filelookup, asked);

  initializeinterleaved(argc, argv);
  medianreporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  printratio("unicodelookup_vs_asciilookup", reporter.median("unicodelookup_folder10000"),
             reporter.median("asciilookup_folder10000"));
  return 0;
}
