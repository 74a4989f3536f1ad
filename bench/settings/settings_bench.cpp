// Settings file speed and memory on a 200 MB file whose section comes at its end. Baselines: one
// std::ifstream pass reading the file whole, for readsettings (at most 1.5 times that); one such
// read plus one write of the same bytes to another file, synced as a save must be, for
// writesettings (at most 2.5 times that), by a rename and, for another user's file that the saver
// ("nobody", run as root only) may write but not give a new file to, written into. Memory: the
// peak resident size that each adds to an idle process, as a multiple of the file's size (about 1
// for a read, 2 for a save). The benchmark's files live in a temporary folder that goes when it
// ends.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "settings/settingsfile.h"
#include "support/files.h"
#include "support/medians.h"
#include "support/settingsrecord.h"
#include "support/unprivileged.h"

namespace {

constexpr std::size_t kFileSize = std::size_t{200} * 1000 * 1000;

const launchsettings kRecord{.emudir = "/opt/emulators/tovix",
                             .warnmissing = kTrue,
                             .gamesdir = "/srv/games",
                             .rate = 25,
                             .regiontype = 1};

// Lines of the user's own, then the launcher's section at the very end.
std::string hugesettings() {
  std::string text;
  text.reserve(kFileSize + 4096);
  for (std::size_t line = 0; text.size() < kFileSize; ++line) {
    text += "; line " + std::to_string(line) + " of a settings file that grew without end\n";
  }
  text += "[DERIDEV]\ntovixdir=/old\nwarntovix=0\ntovgames=/old games\nefrate=0\nmute=0\n";
  text += "type=0\nz80=0\nfz80=0\nnojoy=0\nmodex=0\nrate=0\n";
  return text;
}

std::string onepass(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(0, std::ios::end);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void oneread(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(onepass(file));
  }
}

void readhuge(benchmark::State& state, const std::string& file, const std::string& program) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(readsettings(file, program));
  }
}

void copyonce(benchmark::State& state, const std::string& from, const std::string& to) {
  for (auto _ : state) {
    const std::string bytes = onepass(from);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    const int fd = open(to.c_str(), O_WRONLY | O_CLOEXEC);
    fsync(fd);
    close(fd);
  }
}

void writehuge(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    if (const std::optional<std::string> error = writesettings(kRecord, file)) {
      state.SkipWithError(error->c_str());
      break;
    }
  }
}

// The save as "nobody", who may write the file but not give a new one to its owner.
void writeinplacehuge(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    const std::optional<std::string> outcome =
        asunprivileged([&file] { return writesettings(kRecord, file).value_or("saved"); });
    if (outcome != "saved") {
      state.SkipWithError(outcome.value_or("cannot become the unprivileged user").c_str());
      break;
    }
  }
}

// A folder of another user's in `folder` that the group "nobody" saves as may write, and a file in
// it with `text`; empty when it cannot be made.
std::string sharedfile(const std::string& folder, const std::string& text) {
  constexpr uid_t kOwner = 4242;
  constexpr gid_t kGroup = 65534;
  const std::string shared = folder + "/shared";
  std::string file = shared + "/" + kSettingsFileName;
  if (chmod(folder.c_str(), 0711) != 0 || mkdir(shared.c_str(), 0775) != 0 ||
      chown(shared.c_str(), kOwner, kGroup) != 0 || chmod(shared.c_str(), 02775) != 0 ||
      !fixture::writefile(file, text) || chown(file.c_str(), kOwner, kGroup) != 0 ||
      chmod(file.c_str(), 0660) != 0) {
    return std::string();
  }
  return file;
}

// The peak resident size of a child that runs `work`, in bytes.
double peakresident(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) {
    return 0;
  }
  return static_cast<double>(usage.ru_maxrss) * 1024;
}

void printmemory(const char* name, double peak, double idle) {
  if (peak > idle && idle > 0) {
    std::printf("ratio %s %.2f\n", name, (peak - idle) / static_cast<double>(kFileSize));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Options first: --help ends the program before the files are made, as they would stay.
  benchmark::Initialize(&argc, argv);
  const fixture::tempfolder folder;
  const std::string file = folder.file(kSettingsFileName);
  const std::string saved = folder.file("saved.ini");
  const std::string copied = folder.file("copied.ini");
  std::string inplace;
  {
    const std::string text = hugesettings();
    if (!fixture::writefile(file, text) || !fixture::writefile(saved, text)) {
      std::fprintf(stderr, "cannot write the benchmark's settings files\n");
      return 1;
    }
    if (geteuid() == 0) {
      inplace = sharedfile(folder.path(), text);
    }
  }
  if (inplace.empty()) {
    std::fprintf(stderr, "the save into another user's file is left out: it needs root\n");
  }
  const auto add = [](const char* name, auto function, auto... arguments) {
    benchmark::RegisterBenchmark(name, function, arguments...)
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
  };
  add("oneread_huge", oneread, file);
  add("readsettings_huge", readhuge, file, folder.path());
  add("copy_huge", copyonce, file, copied);
  add("writesettings_huge", writehuge, saved);
  if (!inplace.empty()) {
    add("writesettings_inplace_huge", writeinplacehuge, inplace);
  }

  medianreporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  printratio("readsettings_huge_vs_oneread", reporter.median("readsettings_huge"),
             reporter.median("oneread_huge"));
  printratio("writesettings_huge_vs_copy", reporter.median("writesettings_huge"),
             reporter.median("copy_huge"));
  if (!inplace.empty()) {
    printratio("writesettings_inplace_huge_vs_copy", reporter.median("writesettings_inplace_huge"),
               reporter.median("copy_huge"));
  }
  const double idle = peakresident([] {});
  printmemory("readsettings_memory_vs_file",
              peakresident([&] { readsettings(file, folder.path()); }), idle);
  printmemory("writesettings_memory_vs_file", peakresident([&] { writesettings(kRecord, saved); }),
              idle);
  if (!inplace.empty()) {
    printmemory("writesettings_inplace_memory_vs_file", peakresident([&] {
                  if (becomeunprivileged()) {
                    writesettings(kRecord, inplace);
                  }
                }),
                idle);
  }
  return 0;
}
