// The launcher's whole start as a user meets it: from exec to its main window being mapped on a
// private X server (Xvfb), with a settings file that points at a games folder of one image, and
// at one of 10,000 images, against a bare Qt program of ours that shows one label. What the
// in-process benchmarks cannot see counts here: the program's loading, the display check, the
// window system's connection, the fonts, and whatever the launcher does before its window shows.
// Each start runs on warm caches (one warm-up of each first), the three kinds of start
// interleaved at random so that all meet the same load; the program is ended once it is mapped.
//
// Goals: at most 1.10x the bare program with one image, at most 1.35x with 10,000.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"
#include "support/cartridge.h"
#include "support/files.h"
#include "support/medians.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

constexpr int kImages = 10000;
constexpr int kWaitMs = 20000;

// The private X server, and a connection to it that hears every top-level window being mapped.
class privatedisplay {
 public:
  privatedisplay() = default;
  privatedisplay(const privatedisplay&) = delete;
  privatedisplay& operator=(const privatedisplay&) = delete;

  ~privatedisplay() {
    if (connection != nullptr) {
      xcb_disconnect(connection);
    }
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }

  // Starts Xvfb on a free display number; the reason when it cannot.
  std::optional<std::string> start() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
      return std::string("cannot make a pipe: ") + std::strerror(errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Xvfb writes the display's number to descriptor 3 once it takes connections.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* arguments[] = {"Xvfb", "-displayfd", "3",         "-screen", "0",    "1280x1024x24",
                               "-dpi", "96",         "-nolisten", "tcp",     nullptr};
    const int spawned =
        posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (spawned != 0) {
      close(ready[0]);
      server = 0;
      return std::string("cannot start Xvfb: ") + std::strerror(spawned);
    }
    std::string number;
    pollfd wait{.fd = ready[0], .events = POLLIN, .revents = 0};
    char c = 0;
    while (poll(&wait, 1, kWaitMs) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') {
      number.push_back(c);
    }
    close(ready[0]);
    if (number.empty()) {
      return std::string("Xvfb gave no display number");
    }
    name = ":" + number;
    connection = xcb_connect(name.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
      return "cannot connect to the private display " + name;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_request_check(connection, xcb_change_window_attributes_checked(connection, root,
                                                                       XCB_CW_EVENT_MASK, &mask));
    return std::nullopt;
  }

  const std::string& display() const { return name; }

  // Waits for the next top-level window to be mapped: when it was, or none after kWaitMs.
  std::optional<clock::time_point> nextmap() {
    const clock::time_point until = clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) {
          return clock::now();
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
      if (left <= 0 || xcb_connection_has_error(connection) != 0) {
        return std::nullopt;
      }
      pollfd wait{.fd = xcb_get_file_descriptor(connection), .events = POLLIN, .revents = 0};
      poll(&wait, 1, static_cast<int>(left));
    }
  }

 private:
  pid_t server = 0;
  std::string name;
  xcb_connection_t* connection = nullptr;
};

privatedisplay* shown = nullptr;

// The environment of a started program: this one's, on the private display and its X11.
std::vector<std::string> childenvironment() {
  std::vector<std::string> words;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string word = *entry;
    const std::string key = word.substr(0, word.find('='));
    if (key != "DISPLAY" && key != "WAYLAND_DISPLAY" && key != "QT_QPA_PLATFORM") {
      words.push_back(word);
    }
  }
  words.push_back("DISPLAY=" + shown->display());
  words.push_back("QT_QPA_PLATFORM=xcb");
  return words;
}

// Starts `program` and waits for its window: the seconds from exec to the map, or the reason it
// failed. The program is ended and waited for either way.
std::optional<double> timestart(const std::string& program, std::string& reason) {
  static const std::vector<std::string> environment = childenvironment();
  std::vector<char*> variables;
  variables.reserve(environment.size() + 1);
  for (const std::string& word : environment) {
    variables.push_back(const_cast<char*>(word.c_str()));
  }
  variables.push_back(nullptr);
  char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = 0;
  const clock::time_point started = clock::now();
  const int spawned =
      posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, variables.data());
  if (spawned != 0) {
    reason = "cannot start " + program + ": " + std::strerror(spawned);
    return std::nullopt;
  }
  const std::optional<clock::time_point> mapped = shown->nextmap();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (!mapped) {
    reason = program + " mapped no window";
    return std::nullopt;
  }
  return std::chrono::duration<double>(*mapped - started).count();
}

void start(benchmark::State& state, const std::string& program) {
  for (auto _ : state) {
    std::string reason;
    const std::optional<double> seconds = timestart(program, reason);
    if (!seconds) {
      state.SkipWithError(reason.c_str());
      break;
    }
    state.SetIterationTime(*seconds);
  }
}

// The launcher copied into a program folder of its own, whose settings file names `games`.
bool placelauncher(const fixture::tempfolder& root, const std::string& folder,
                   const std::string& games) {
  std::error_code error;
  return root.makefolder(folder) &&
         fs::copy_file(LAUNCHER_PATH, tofspath(root.file(folder + "/tovix-loader")), error) &&
         root.write(folder + "/deridev.ini", "[DERIDEV]\r\ntovgames=" + games + "\r\n");
}

bool fill(const fixture::tempfolder& root) {
  fixture::cartridgeheader header;
  header.japname = "BENCH GAME";
  header.engname = "BENCH GAME";
  const std::string image = fixture::buildplain(header, 0x200);
  if (!root.makefolder("one") || !root.makefolder("many") ||
      !root.write("one/Game 00000.bin", image)) {
    return false;
  }
  for (int i = 0; i < kImages; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "many/Game %05d.bin", i);
    if (!root.write(name, image)) {
      return false;
    }
  }
  return placelauncher(root, "launcherone", root.file("one")) &&
         placelauncher(root, "launchermany", root.file("many"));
}

}  // namespace

int main(int argc, char** argv) {
  fixture::tempfolder root;
  if (!fill(root)) {
    std::fprintf(stderr, "cannot write the benchmark's folders\n");
    return 1;
  }
  privatedisplay display;
  if (const std::optional<std::string> error = display.start()) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  shown = &display;
  const std::string one = root.file("launcherone/tovix-loader");
  const std::string many = root.file("launchermany/tovix-loader");
  const std::string bare = BAREQT_PATH;

  // One start of each first, so that every measured one finds the programs and the folders in
  // the caches.
  for (const std::string& program : {bare, one, many}) {
    std::string reason;
    if (!timestart(program, reason)) {
      std::fprintf(stderr, "%s\n", reason.c_str());
      return 1;
    }
  }

  const auto add = [](const char* name, const std::string& program) {
    benchmark::RegisterBenchmark(name, start, program)
        ->Iterations(1)
        ->Repetitions(9)
        ->UseManualTime()
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
  };
  add("process_start_bareqt", bare);
  add("process_start_one", one);
  add("process_start_10000", many);

  initializeinterleaved(argc, argv);
  medianreporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  printratio("process_start_vs_bareqt", reporter.median("process_start_one"),
             reporter.median("process_start_bareqt"));
  printratio("process_start_10000_vs_bareqt", reporter.median("process_start_10000"),
             reporter.median("process_start_bareqt"));
  shown = nullptr;
  return 0;
}
