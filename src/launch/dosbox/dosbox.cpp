/*
 * Translates an emulator request into a DOSBox start: each shell line becomes a "-c" argument, and
 * DOSBox runs them in the order given. The mounts must come before the change to C:, and the
 * program line before "exit", which closes DOSBox once the emulator ends. Folders go into the
 * mount lines between quotes, so dosmountable has to be asked beforehand.
 */
#include "launch/dosbox/dosbox.h"

#include "common/paths.h"
#include "common/text.h"

namespace {

constexpr const char* kConfig =
    "# Added by tovix-loader after your own DOSBox configuration: an emulator needs all the\n"
    "# speed the machine has.\n"
    "[cpu]\n"
    "core=dynamic\n"
    "cycles=max\n";

// The shell runs the commands as lines of a batch file, where "%" starts a variable.
std::string batchtext(const std::string& text) {
  std::string escaped;
  // A folder named "100%" is written "100%%", which the shell reads back as one percent sign.
  for (const char c : text) {
    escaped += c;
    if (c == '%') {
      escaped += '%';
    }
  }
  return escaped;
}

std::string mountcommand(char drive, const std::string& folder) {
  return std::string("mount ") + drive + " \"" + batchtext(folder) + "\"";
}

}  // namespace

bool dosmountable(const std::string& folder) {
  // A quote would end the quoted path early, and a line break would end the mount command itself.
  return !folder.empty() && folder.size() <= kDosMountLimit &&
         folder.find_first_of("\"\r\n") == std::string::npos;
}

char doscontrolchar(const std::string& folder) {
  for (const char c : folder) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return c;
    }
  }
  return '\0';
}

std::string dosfdpath(int fd, const std::string& name) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  return name.empty() ? path : path + "/" + name;
}

const char* dosboxconfig() {
  return kConfig;
}

emucommand doscommand(const emurequest& request, const std::string& dosbox,
                      const dosdrives& drives) {
  emucommand command{dosbox, {"-userconf", "-conf", drives.conffile}, request.emudir, {}};
  const auto run = [&command](const std::string& line) {
    command.arguments.emplace_back("-c");
    command.arguments.push_back(line);
  };
  // Unmounting a drive that is not mounted says so; "nul" takes that away.
  run("mount -u c >nul");
  if (!drives.dfolder.empty()) {
    run("mount -u d >nul");
  }
  run(mountcommand('c', drives.cfolder));
  if (!drives.dfolder.empty()) {
    run(mountcommand('d', drives.dfolder));
  }
  run("c:");
  // Only the file name is kept, as the program is started from C:. The finished line reads like
  // "TOVIX.EXE D:\GAME.BIN -z80", one line for the shell to split rather than separate arguments.
  std::string program = uppercased(filenamepart(request.program));
  if (!drives.imagename.empty()) {
    program += " D:\\" + drives.imagename;
  }
  for (const std::string& word : request.switches) {
    program += " " + word;
  }
  run(program);
  run("exit");
  return command;
}
