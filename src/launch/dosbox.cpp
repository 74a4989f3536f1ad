/*
 * Builds the DOSBox command line for an emulator request, along with the DOS-side names and checks
 * that go with it. doscommand turns the request and the drives into shell lines that mount the
 * folders, run the program and leave. It checks none of its input: a folder should have passed
 * dosmountable first, and the configuration file it names must already hold its text, which
 * dosboxconfig supplies.
 */
#include "launch/dosbox.h"

#include <array>
#include <string_view>

#include "common/paths.h"
#include "common/text.h"

namespace {

constexpr std::size_t kDosBaseLength = 8;
constexpr std::size_t kDosExtensionLength = 3;
constexpr const char* kAliasFallback = "GAME";

// The names DOS opens as devices, whatever the extension; EMMXXXX0 is DOSBox's memory manager.
constexpr std::array<std::string_view, 13> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1",   "COM2",    "COM3",
    "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$", "EMMXXXX0"};

constexpr const char* kConfig =
    "# Added by tovix-loader after your own DOSBox configuration: an emulator needs all the\n"
    "# speed the machine has.\n"
    "[cpu]\n"
    "core=dynamic\n"
    "cycles=max\n";

bool isdoschar(char c) {
  if (isasciialnum(c)) {
    return true;
  }
  // Blank, dot and "%" are not in the set, so isdosname refuses a name with a second dot: "A.B.C"
  // leaves "B.C" as its extension.
  return std::string_view("!#$&'()-@^_`{}~").find(c) != std::string_view::npos;
}

bool isdevice(const std::string& base) {
  const std::string upper = asciiuppercased(base);
  for (const std::string_view device : kDeviceNames) {
    if (upper == device) {
      return true;
    }
  }
  return false;
}

bool isdosword(const std::string& word, std::size_t longest) {
  if (word.empty() || word.size() > longest) {
    return false;
  }
  for (const char c : word) {
    if (!isdoschar(c)) {
      return false;
    }
  }
  return true;
}

// Up to `longest` valid characters of `part`, upper-cased.
std::string validprefix(const std::string& part, std::size_t longest) {
  std::string kept;
  // Invalid characters are skipped without counting towards `longest`: "My Game (1)" with 8 gives
  // "MYGAME(1".
  for (const char c : part) {
    if (kept.size() == longest) {
      break;
    }
    if (isdoschar(c)) {
      kept += asciiupper(c);
    }
  }
  return kept;
}

// The shell runs the commands as lines of a batch file, where "%" starts a variable.
std::string batchtext(const std::string& text) {
  std::string escaped;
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
  return !folder.empty() && folder.size() <= kDosMountLimit &&
         folder.find_first_of("\"\r\n") == std::string::npos;
}

char doscontrolchar(const std::string& folder) {
  for (const char c : folder) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass as
    // control characters, and any UTF-8 folder name with an accent would be reported.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return c;
    }
  }
  return '\0';
}

bool isdosname(const std::string& name) {
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  if (!isdosword(base, kDosBaseLength) || isdevice(base)) {
    return false;
  }
  // A name without a dot is fine, but one ending in a dot is refused, since isdosword takes no
  // empty word.
  return dot == std::string::npos || isdosword(name.substr(dot + 1), kDosExtensionLength);
}

std::string dosalias(const std::string& name) {
  // Splits at the last dot, unlike isdosname: "Racer.v1.bin" gives "RACERV1.BIN". Different names
  // can share an alias, as "Racer One 1.bin" and "Racer One 2.bin" both give "RACERONE.BIN".
  const std::size_t dot = name.rfind('.');
  std::string base = validprefix(name.substr(0, dot), kDosBaseLength);
  if (base.empty()) {
    base = kAliasFallback;
  } else if (isdevice(base)) {
    base += '_';
  }
  const std::string extension = dot == std::string::npos
                                    ? std::string()
                                    : validprefix(name.substr(dot + 1), kDosExtensionLength);
  return extension.empty() ? base : base + "." + extension;
}

std::string dossavename(const std::string& dosname) {
  return dosname.substr(0, dosname.find('.')) + ".SAV";
}

std::string dosfdpath(int fd, const std::string& name) {
  // "/proc/self" means whichever process opens the path, so that process must hold the folder open
  // under this same number.
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  return name.empty() ? path : path + "/" + name;
}

const char* dosboxconfig() {
  return kConfig;
}

emucommand doscommand(const emurequest& request, const std::string& dosbox,
                      const dosdrives& drives) {
  // DOSBox loads the user's configuration before the "-conf" file, so the settings in the latter
  // win.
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
  std::string program = uppercased(filenamepart(request.program));
  if (!drives.imagename.empty()) {
    // The image is looked for on D:, so an image name needs `dfolder` set as well.
    program += " D:\\" + drives.imagename;
  }
  for (const std::string& word : request.switches) {
    program += " " + word;
  }
  run(program);
  run("exit");
  return command;
}
