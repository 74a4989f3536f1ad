#include "app/displaycheck.h"

#include <dlfcn.h>

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageLogContext>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/environment.h"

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
    // Dropping one dash leaves a single spelling to compare: "--display" becomes "-display".
    if (argument.starts_with("--")) {
      argument.remove_prefix(1);
    }
    if (!argument.starts_with('-') || argument.substr(1, name.size()) != name) {
      continue;
    }
    // What follows the name decides: for "platform", the word "-platformtheme" leaves "theme",
    // neither empty nor starting with '=', so it is passed over.
    const std::string_view rest = argument.substr(1 + name.size());
    if (rest.starts_with('=')) {
      value = std::string(rest.substr(1));
    } else if (rest.empty() && i + 1 < argc) {
      // Stepping over the value keeps it from being read as an option itself; an option that is
      // the last word has no value and changes nothing.
      value = argv[++i];
    }
  }
  return value;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= text.size()) {
    // Without a further separator, `end` is the text's size, so the last part is taken and the
    // loop ends. Empty parts are skipped: "a;;b" gives "a" and "b", and an empty text gives none.
    const std::string::size_type end = std::min(text.find(separator, start), text.size());
    if (end > start) {
      parts.push_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

// Where Qt looks for its platform plug-ins: QT_QPA_PLATFORM_PLUGIN_PATH, the "platforms" folder
// of each QT_PLUGIN_PATH entry, and that of Qt's own plug-in folder.
std::vector<std::string> pluginfolders() {
  std::vector<std::string> folders = split(environmentvalue("QT_QPA_PLATFORM_PLUGIN_PATH"), ':');
  for (const std::string& folder : split(environmentvalue("QT_PLUGIN_PATH"), ':')) {
    folders.push_back(folder + "/platforms");
  }
  folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
  return folders;
}

bool haswaylandplugin(const std::vector<std::string>& folders) {
  // With an error code, a folder that cannot be examined counts as lacking the plug-in instead of
  // throwing.
  std::error_code error;
  for (const std::string& folder : folders) {
    for (const char* plugin : {"libqwayland-generic.so", "libqwayland-egl.so"}) {
      if (std::filesystem::exists(std::filesystem::path(folder) / plugin, error)) {
        return true;
      }
    }
  }
  return false;
}

// "xcb" of "xcb:option=value": Qt passes what follows the colon to the plug-in.
std::string platformkey(const std::string& platform) {
  return platform.substr(0, platform.find(':'));
}

// The file of a platform plug-in: "libqxcb.so" for "xcb", the generic client for "wayland".
std::string pluginfile(const std::string& key) {
  return key == "wayland" ? std::string("libqwayland-generic.so") : "libq" + key + ".so";
}

// Why the platform's plug-in, where it is installed, cannot be loaded for want of memory; nothing
// when it loads, is not there or fails for another reason. Qt says only that it did not load "even
// though it was found", so the loading is tried again here to learn the reason: a plug-in that
// cannot be mapped for want of address space (ulimit -v) is no fault of the display.
std::optional<std::string> pluginloadproblem(const std::string& key,
                                             const std::vector<std::string>& folders) {
  std::error_code error;
  for (const std::string& folder : folders) {
    const std::string path = (std::filesystem::path(folder) / pluginfile(key)).string();
    if (!std::filesystem::exists(path, error)) {
      continue;
    }
    errno = 0;
    if (void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      dlclose(plugin);
      return std::nullopt;
    }
    const int reason = errno;
    const char* text = dlerror();
    const std::string said = text == nullptr ? std::string() : text;
    // The loader maps each library's segments with mmap, whose ENOMEM it words as a failed map.
    // Any other reason (a damaged file) leaves the line as it was: the display is still named.
    if (reason == ENOMEM || said.find("failed to map segment") != std::string::npos ||
        said.find(std::strerror(ENOMEM)) != std::string::npos) {
      return "Qt's platform plug-in \"" + key + "\" cannot be loaded: " + std::strerror(ENOMEM);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string waylandproblem(const std::vector<std::string>& folders) {
  if (!haswaylandplugin(folders)) {
    return "Qt's Wayland plug-in is not installed (qt6-wayland)";
  }
  const std::string socket = environmentvalue("WAYLAND_DISPLAY");
  return "Wayland socket \"" + (socket.empty() ? std::string("wayland-0") : socket) +
         "\" refused the connection";
}

std::string xproblem(int argc, char** argv) {
  const std::string display = qtoption(argc, argv, "display").value_or(environmentvalue("DISPLAY"));
  return display.empty() ? "DISPLAY is not set"
                         : "X display \"" + display + "\" refused the connection";
}

// What beforedisplay set up, for the message handler and afterdisplay.
struct startstate {
  // A copy: the application object takes its own options out of the program's arguments.
  std::vector<std::string> arguments;
  std::vector<char*> argv;
  displaychoice choice;
  std::vector<std::string> folders;
  std::optional<std::string> userplatform;  // QT_QPA_PLATFORM as it was, when set
  std::vector<std::string> held;
  QtMessageHandler previous = nullptr;
};
// Global because a Qt message handler is a plain function that receives no pointer to data of its
// own.
startstate start;

void holdmessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Qt's words when no platform plug-in opened, just before it aborts.
  if (type == QtFatalMsg && message.contains(QStringLiteral("Qt platform plugin"))) {
    const int argc = static_cast<int>(start.arguments.size());
    std::fprintf(stderr, "%s\n",
                 displayproblem(argc, start.argv.data(), start.choice, start.folders).c_str());
    // Leaves at once, with no destructors or exit handlers, since the application object is only
    // half built; returning would let Qt abort.
    std::_Exit(1);
  }
  start.held.push_back(qFormatLogMessage(type, context, message).toStdString());
  // Qt aborts after any other fatal message, so afterdisplay will never run and the held lines
  // must come out now, this one last.
  if (type == QtFatalMsg) {
    for (const std::string& line : start.held) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
}

}  // namespace

displaychoice choosedisplay(int argc, char** argv, const std::vector<std::string>& folders) {
  displaychoice choice;
  const std::string named =
      qtoption(argc, argv, "platform").value_or(environmentvalue("QT_QPA_PLATFORM"));
  if (!named.empty()) {
    choice.platforms = split(named, ';');
    choice.named = true;
    return choice;
  }
  if (!environmentvalue("WAYLAND_DISPLAY").empty() && haswaylandplugin(folders)) {
    choice.platforms.emplace_back("wayland");
  }
  choice.platforms.emplace_back("xcb");
  return choice;
}

std::string displayproblem(int argc, char** argv, const displaychoice& choice,
                           const std::vector<std::string>& folders) {
  std::vector<std::string> reasons;
  if (!choice.named && environmentvalue("WAYLAND_DISPLAY").empty() &&
      qtoption(argc, argv, "display").value_or(environmentvalue("DISPLAY")).empty()) {
    reasons.emplace_back("neither WAYLAND_DISPLAY nor DISPLAY is set");
  } else {
    if (!choice.named && choice.platforms.front() != "wayland" &&
        !environmentvalue("WAYLAND_DISPLAY").empty()) {
      reasons.push_back(pluginloadproblem("wayland", folders).value_or(waylandproblem(folders)));
    }
    for (const std::string& platform : choice.platforms) {
      const std::string key = platformkey(platform);
      if (std::optional<std::string> problem = pluginloadproblem(key, folders)) {
        reasons.push_back(*problem);
      } else if (key.starts_with("wayland")) {
        reasons.push_back(waylandproblem(folders));
      } else if (key == "xcb") {
        reasons.push_back(xproblem(argc, argv));
      } else {
        reasons.push_back("Qt platform \"" + key + "\" did not open");
      }
    }
  }
  std::string line = "tovix-loader: cannot open a display";
  std::string_view separator = ": ";
  for (const std::string& reason : reasons) {
    line.append(separator).append(reason);
    separator = "; ";
  }
  return line;
}

void beforedisplay(int argc, char** argv) {
  start.arguments.assign(argv, argv + argc);
  // The pointers lead into the strings of `start.arguments`, which must not be resized or edited
  // from here on.
  for (std::string& argument : start.arguments) {
    start.argv.push_back(argument.data());
  }
  start.argv.push_back(nullptr);
  start.folders = pluginfolders();
  start.choice = choosedisplay(argc, argv, start.folders);
  // Choosing and saving both come before setenv below: otherwise the launcher's own value would
  // pass for the user's. The text is copied because setenv may invalidate getenv's pointer.
  if (const char* platform = std::getenv("QT_QPA_PLATFORM")) {
    start.userplatform = platform;
  }
  // A named choice already reaches Qt through the arguments or the variable; an unnamed one is
  // written as a list such as "wayland;xcb".
  if (!start.choice.named) {
    std::string platforms;
    for (const std::string& platform : start.choice.platforms) {
      platforms.append(platforms.empty() ? "" : ";").append(platform);
    }
    setenv("QT_QPA_PLATFORM", platforms.c_str(), 1);
  }
  // Installed last, because the handler reads what the lines above stored.
  start.previous = qInstallMessageHandler(holdmessage);
}

void afterdisplay() {
  qInstallMessageHandler(start.previous);
  // A variable that was set but empty goes back as empty; one that was unset is removed.
  if (start.userplatform) {
    setenv("QT_QPA_PLATFORM", start.userplatform->c_str(), 1);
  } else {
    unsetenv("QT_QPA_PLATFORM");
  }
  // A Wayland that the launcher only tried, where X11 then opened, is not the user's concern.
  const bool fellback = !start.choice.named && QGuiApplication::platformName().toStdString() !=
                                                   start.choice.platforms.front();
  // For "wayland;xcb" with "xcb" opened, the held lines are dropped; if "wayland" opened, or the
  // user named the platform, they are printed.
  if (!fellback) {
    for (const std::string& line : start.held) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  start.held.clear();
}
