#include "app/displaycheck.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// The value after a Qt option given as "-name value" or "--name value" (or "--name=value"),
// the last one winning as it does for the application object; nothing when it is not given.
std::optional<std::string> qtoption(int argc, char** argv, std::string_view name) {
  std::optional<std::string> value;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--") {
      break;
    }
    if (argument.starts_with("--")) {
      argument.remove_prefix(1);
    }
    if (!argument.starts_with('-') || argument.substr(1, name.size()) != name) {
      continue;
    }
    const std::string_view rest = argument.substr(1 + name.size());
    if (rest.starts_with('=')) {
      value = std::string(rest.substr(1));
    } else if (rest.empty() && i + 1 < argc) {
      value = argv[++i];
    }
  }
  return value;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::optional<std::string> displayproblem(int argc, char** argv) {
  const std::string platform =
      qtoption(argc, argv, "platform").value_or(environment("QT_QPA_PLATFORM"));
  if (!platform.empty() && !platform.starts_with("xcb")) {
    return std::nullopt;
  }
  if (platform.empty() && environment("XDG_SESSION_TYPE") == "wayland" &&
      !environment("WAYLAND_DISPLAY").empty()) {
    return std::nullopt;
  }
  const std::string display = qtoption(argc, argv, "display").value_or(environment("DISPLAY"));
  xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  const bool opened = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  if (opened) {
    return std::nullopt;
  }
  return "tovix-loader: cannot open display \"" + display +
         "\"; set DISPLAY or run inside a desktop session";
}

void requiredisplay(int argc, char** argv) {
  if (const std::optional<std::string> problem = displayproblem(argc, argv)) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    std::exit(1);
  }
}
