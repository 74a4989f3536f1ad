// The launcher's whole start as a user meets it: from exec until its main window is mapped and
// first drawn on a private X server (Xvfb), with a settings file that points at a games folder of
// one image, and at one of 10,000 images, against a bare Qt program of ours that shows one label
// in a window of the launcher's size. What the in-process benchmarks cannot see counts here: the
// program's loading, the display check, the window system's connection, the fonts, and whatever
// the launcher does before its window shows. The programs run as in a user's session: the
// platform left for Qt to choose, and a home folder of their own, fresh (empty, as at a user's
// first start: no font or configuration caches) or warm (the same one each start). Each kind of
// start runs once first, so that all find the programs and the folders in the caches, and the
// kinds are interleaved at random so that all meet the same load; a program is ended once drawn.
// The map alone is reported too, as the first window's arrival says less than its first frame:
// a window is mapped before any of its contents is drawn.
//
// Goals: at most 1.10x the bare program, with one image and with 10,000, warm and fresh.
//
// TOV_COMPARE_LAUNCHER=<another build's tovix-loader> adds that launcher's start with one image,
// interleaved with the rest, and prints its ratio to this build's: a change of a few percent is
// seen that way, where it drowns in the drift between two runs on a shared machine.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (damage == nullptr || damage->present == 0) {
      return "the private display " + name + " has no DAMAGE extension";
    }
    damageevent = damage->first_event + XCB_DAMAGE_NOTIFY;
    std::free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1),
                                             nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_request_check(connection, xcb_change_window_attributes_checked(connection, root,
                                                                       XCB_CW_EVENT_MASK, &mask));
    return std::nullopt;
  }

  const std::string& display() const { return name; }

  // When a started program's first top-level window was mapped, and when it was first drawn.
  struct shownat {
    clock::time_point mapped;
    clock::time_point drawn;
  };

  // Waits for the next top-level window to be mapped and then drawn into: each window is watched
  // for drawing from its creation on, before it can be drawn. None after kWaitMs.
  std::optional<shownat> nextshown() {
    const clock::time_point until = clock::now() + std::chrono::milliseconds(kWaitMs);
    std::optional<clock::time_point> mapped;
    std::set<xcb_window_t> shownwindows;
    std::vector<xcb_damage_damage_t> damages;
    const auto forget = [this, &damages] {
      for (const xcb_damage_damage_t damage : damages) {
        xcb_damage_destroy(connection, damage);
      }
      xcb_flush(connection);
    };
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_CREATE_NOTIFY) {
          const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
          const xcb_damage_damage_t damage = xcb_generate_id(connection);
          xcb_damage_create(connection, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
          xcb_flush(connection);
          damages.push_back(damage);
        } else if (type == XCB_MAP_NOTIFY) {
          shownwindows.insert(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
          if (!mapped) {
            mapped = clock::now();
          }
        } else if (type == damageevent && mapped) {
          const auto* drawn = reinterpret_cast<xcb_damage_notify_event_t*>(event);
          if (shownwindows.contains(drawn->drawable)) {
            std::free(event);
            forget();
            return shownat{*mapped, clock::now()};
          }
        }
        std::free(event);
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
      if (left <= 0 || xcb_connection_has_error(connection) != 0) {
        forget();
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
  std::uint8_t damageevent = 0;
};

privatedisplay* shown = nullptr;

// The environment of a started program: this one's, on the private display, the platform left
// for Qt to choose (X11 here, as no Wayland display is named), and `home` as its home with the
// folders under it that a session derives from it.
std::vector<std::string> childenvironment(const std::string& home) {
  std::vector<std::string> words;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string word = *entry;
    const std::string key = word.substr(0, word.find('='));
    if (key != "DISPLAY" && key != "WAYLAND_DISPLAY" && key != "QT_QPA_PLATFORM" && key != "HOME" &&
        key != "XDG_CONFIG_HOME" && key != "XDG_CACHE_HOME" && key != "XDG_DATA_HOME" &&
        key != "XDG_STATE_HOME") {
      words.push_back(word);
    }
  }
  words.push_back("DISPLAY=" + shown->display());
  words.push_back("HOME=" + home);
  return words;
}

// Where each start's home comes from: an empty folder made for it, or one kept from start to
// start.
enum class homekind { fresh, warm };

struct startkind {
  std::string program;
  homekind home;
  bool drawn;  // timed to the first drawing, else to the map
};

fixture::tempfolder* homes = nullptr;

std::string homefor(const startkind& kind) {
  static int made = 0;
  const std::string name = kind.home == homekind::warm
                               ? "warm-" + fs::path(kind.program).parent_path().filename().string()
                               : "fresh-" + std::to_string(made++);
  homes->makefolder(name);
  return homes->file(name);
}

// Starts the program and waits for its window: the seconds from exec to the map or the first
// drawing, or the reason it failed. The program is ended and waited for either way.
std::optional<double> timestart(const startkind& kind, std::string& reason) {
  const std::vector<std::string> environment = childenvironment(homefor(kind));
  std::vector<char*> variables;
  variables.reserve(environment.size() + 1);
  for (const std::string& word : environment) {
    variables.push_back(const_cast<char*>(word.c_str()));
  }
  variables.push_back(nullptr);
  const std::string& program = kind.program;
  char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = 0;
  const clock::time_point started = clock::now();
  const int spawned =
      posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, variables.data());
  if (spawned != 0) {
    reason = "cannot start " + program + ": " + std::strerror(spawned);
    return std::nullopt;
  }
  const std::optional<privatedisplay::shownat> at = shown->nextshown();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (!at) {
    reason = program + " showed no drawn window";
    return std::nullopt;
  }
  return std::chrono::duration<double>((kind.drawn ? at->drawn : at->mapped) - started).count();
}

void start(benchmark::State& state, const startkind& kind) {
  for (auto _ : state) {
    std::string reason;
    const std::optional<double> seconds = timestart(kind, reason);
    if (!seconds) {
      state.SkipWithError(reason.c_str());
      break;
    }
    state.SetIterationTime(*seconds);
  }
}

// A launcher copied into a program folder of its own, whose settings file names `games`.
bool placelauncher(const fixture::tempfolder& root, const std::string& folder,
                   const std::string& games, const std::string& launcher = LAUNCHER_PATH) {
  std::error_code error;
  return root.makefolder(folder) &&
         fs::copy_file(launcher, tofspath(root.file(folder + "/tovix-loader")), error) &&
         root.write(folder + "/deridev.ini",
                    "[DERIDEV]\r\nwarntovix=0\r\ntovgames=" + games + "\r\n");
}

// Another build of the launcher to compare with, when one is named.
std::string otherlauncher() {
  const char* other = std::getenv("TOV_COMPARE_LAUNCHER");
  return other == nullptr ? std::string() : std::string(other);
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
         placelauncher(root, "launchermany", root.file("many")) &&
         (otherlauncher().empty() ||
          placelauncher(root, "launcherother", root.file("one"), otherlauncher()));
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
  fixture::tempfolder homefolders;
  homes = &homefolders;
  const std::string one = root.file("launcherone/tovix-loader");
  const std::string many = root.file("launchermany/tovix-loader");
  const std::string bare = BAREQT_PATH;

  struct measured {
    const char* name;
    startkind kind;
  };
  std::vector<measured> starts = {
      {"process_start_bareqt", {bare, homekind::warm, true}},
      {"process_start_one", {one, homekind::warm, true}},
      {"process_start_10000", {many, homekind::warm, true}},
      {"process_start_bareqt_fresh", {bare, homekind::fresh, true}},
      {"process_start_one_fresh", {one, homekind::fresh, true}},
      {"process_start_10000_fresh", {many, homekind::fresh, true}},
      {"process_map_bareqt", {bare, homekind::warm, false}},
      {"process_map_one", {one, homekind::warm, false}},
  };
  if (!otherlauncher().empty()) {
    starts.push_back(
        {"process_start_other", {root.file("launcherother/tovix-loader"), homekind::warm, true}});
  }
  // One start of each first, so that every measured one finds the programs, the folders and a
  // warm home in the caches.
  for (const measured& start : starts) {
    std::string reason;
    if (!timestart(start.kind, reason)) {
      std::fprintf(stderr, "%s\n", reason.c_str());
      return 1;
    }
  }
  // 21 starts of each kind: one start differs from the next by 5 to 10% on a shared machine, and
  // the medians of 9 moved from run to run by as much as the goals leave.
  for (const measured& each : starts) {
    benchmark::RegisterBenchmark(each.name, start, each.kind)
        ->Iterations(1)
        ->Repetitions(21)
        ->UseManualTime()
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
  }

  initializeinterleaved(argc, argv);
  medianreporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto ratio = [&reporter](const char* name, const char* measured, const char* baseline) {
    printratio(name, reporter.median(measured), reporter.median(baseline));
  };
  ratio("process_start_vs_bareqt", "process_start_one", "process_start_bareqt");
  ratio("process_start_10000_vs_bareqt", "process_start_10000", "process_start_bareqt");
  ratio("process_start_fresh_vs_bareqt_fresh", "process_start_one_fresh",
        "process_start_bareqt_fresh");
  ratio("process_start_10000_fresh_vs_bareqt_fresh", "process_start_10000_fresh",
        "process_start_bareqt_fresh");
  ratio("process_map_vs_bareqt_map", "process_map_one", "process_map_bareqt");
  if (!otherlauncher().empty()) {
    ratio("process_start_other_vs_one", "process_start_other", "process_start_one");
  }
  homes = nullptr;
  shown = nullptr;
  return 0;
}
