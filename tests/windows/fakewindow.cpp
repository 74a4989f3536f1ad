// A native stand-in for the emulator that shows a window as an emulator does, for the start's
// busy state. Beside itself it reads "<own path>.conf", two numbers in milliseconds: the delay
// before its window is mapped (negative: it never shows one) and how long it runs in all, and
// optionally a way to behave: "fork" (a child shows the window, the started process exits at
// once), "segv" (it writes a line to standard error and dies of SIGSEGV, no window), "noise" (it
// writes 1 MiB to standard error first). Each start appends the process id of the process that
// shows the window to "<own path>.starts". Its window carries _NET_WM_PID, as every toolkit's
// does.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

xcb_atom_t internatom(xcb_connection_t* connection, const char* name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(
          connection,
          xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
          nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

int main() {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0) {
    return 2;
  }
  self.resize(static_cast<std::size_t>(length));
  long delay = 0;
  long lifetime = 0;
  std::string way;
  std::ifstream conf(self + ".conf");
  if (!(conf >> delay >> lifetime)) {
    return 2;
  }
  conf >> way;
  if (way == "segv") {
    const struct rlimit nocore {};
    setrlimit(RLIMIT_CORE, &nocore);
    std::fputs("fakewindow: crashing on purpose\n", stderr);
    std::fflush(stderr);
    // Through the system's own action, not a handler a sanitizer may have put in its place.
    std::signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
  }
  if (way == "noise") {
    const std::string line(1023, 'x');
    for (int i = 0; i < 1024; ++i) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
  }
  if (way == "fork" && fork() != 0) {
    return 0;
  }
  std::ofstream(self + ".starts", std::ios::app) << getpid() << "\n";

  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    return 2;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 64, 64, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const auto pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                      internatom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_flush(connection);
  if (delay >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    xcb_map_window(connection, window);
    xcb_flush(connection);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(lifetime - (delay > 0 ? delay : 0)));
  xcb_disconnect(connection);
  return 0;
}
