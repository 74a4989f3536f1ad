/*
 * Puts the Windows fake where a test can start it, then polls for the record it leaves and parses
 * that back into a struct. waitwinefake repeats readwinefake until a record parses, the time is
 * up, or the start has ended with its session empty. Both that early stop and norecordreason rest
 * on one scan of /proc, and both take the started pid as the session's id. usewineprefix changes
 * this process's own environment, which programs started later inherit, so it has to run before
 * them.
 */
#include "winefakerun.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/paths.h"
#include "launch/endmessage.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// The log's lines without their CR LF ends, or nothing when a line lacks its CR.
std::optional<std::vector<std::string>> crlflines(const std::string& text) {
  // An empty text gives an empty list, not a failure. "a\r\nb\r\n" gives "a" and "b", while
  // "a\r\nb" gives nothing, since its tail has no end.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      return std::nullopt;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The value after `key` and a blank, when `line` begins so.
std::optional<std::string> field(const std::string& line, const std::string& key) {
  // The size test comes first so that line[key.size()] stays inside the line. "folder " is a match
  // with an empty value, which differs from no match.
  if (line.size() < key.size() + 1 || line.compare(0, key.size(), key) != 0 ||
      line[key.size()] != ' ') {
    return std::nullopt;
  }
  return line.substr(key.size() + 1);
}

// A process as /proc tells it: its name, state, session and the kernel function it waits in.
struct procentry {
  std::string pid;
  std::string name;
  std::string state = {};
  std::string session = {};
  std::string wchan = {};
  std::string commandline = {};
};

std::vector<procentry> processes() {
  std::vector<procentry> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string stat = fixture::readfile(joinpath("/proc/" + pid, "stat"));
    // The name in stat stands in parentheses and may itself hold blanks or parentheses, so it runs
    // from the first "(" to the last ")": "12 (a) b) S 1 12 12" gives "a) b". A process that ended
    // after the listing leaves no such text and is skipped.
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
      continue;
    }
    procentry process{.pid = pid, .name = stat.substr(open + 1, close - open - 1)};
    std::istringstream rest(stat.substr(close + 1));
    std::string parent;
    std::string group;
    // After the name come state, parent, process group and session; parent and group are read just
    // to reach the session.
    rest >> process.state >> parent >> group >> process.session;
    process.wchan = fixture::readfile(joinpath("/proc/" + pid, "wchan"));
    process.commandline = fixture::readfile(joinpath("/proc/" + pid, "cmdline"));
    // The kernel separates the arguments with NUL bytes, which would cut or garble a printed
    // message.
    std::replace(process.commandline.begin(), process.commandline.end(), '\0', ' ');
    found.push_back(process);
  }
  return found;
}

// A zombie still has its /proc entry and session, so the session counts as occupied until it is
// reaped.
bool sessionempty(int session) {
  const std::string id = std::to_string(session);
  const std::vector<procentry> all = processes();
  return std::none_of(all.begin(), all.end(),
                      [&id](const procentry& process) { return process.session == id; });
}

}  // namespace

std::string winefakepath(int bits) {
  return bits == 32 ? WINEFAKE32_PATH : WINEFAKE64_PATH;
}

std::string installwinefake(const std::string& emudir, const std::string& name, int bits) {
  std::string program = joinpath(emudir, name);
  // Without an error_code argument copy_file throws, so a fake that was not built ends the test
  // here.
  fs::copy_file(tofspath(winefakepath(bits)), tofspath(program),
                fs::copy_options::overwrite_existing);
  return program;
}

std::optional<winefakerun> readwinefake(const std::string& program) {
  if (!fs::exists(tofspath(program + ".log"))) {
    return std::nullopt;
  }
  const std::optional<std::vector<std::string>> lines =
      crlflines(fixture::readfile(program + ".log"));
  if (!lines || lines->size() < 3) {
    return std::nullopt;
  }
  winefakerun run;
  for (const std::string& line : *lines) {
    if (auto value = field(line, "commandline")) {
      run.commandline = *value;
    } else if (auto value = field(line, "folder")) {
      run.folder = *value;
    } else if (auto value = field(line, "arg")) {
      run.arguments.push_back(*value);
    } else if (auto value = field(line, "open")) {
      run.opened = *value;
    } else {
      // One line with an unknown key rejects the whole record, so a caller never gets a
      // half-parsed one.
      return std::nullopt;
    }
  }
  return run;
}

std::optional<winefakerun> waitwinefake(const std::string& program, const launchresult& started,
                                        std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Taken before the log is read: the fake could otherwise write its record and end between a
    // failed read and this check, and the record would be missed.
    const bool over = started.child && childended(*started.child) && sessionempty(started.pid);
    if (std::optional<winefakerun> run = readwinefake(program)) {
      return run;
    }
    if (over || std::chrono::steady_clock::now() >= until) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string norecordreason(const launchresult& started) {
  std::string reason = "the start (process " + std::to_string(started.pid) + ") ";
  // With no child to ask, there is no end to report, and the message says the start still runs.
  const std::optional<programend> end =
      started.child ? childended(*started.child) : std::optional<programend>();
  if (!end) {
    reason += "still runs";
  } else {
    reason += end->known ? "ended with " + endreason(end->status) : "ended, reaped elsewhere";
    if (!end->errortail.empty()) {
      reason += "; the end of its standard error:\n" + lastlines(end->errortail, 20);
    }
  }
  const std::string session = std::to_string(started.pid);
  std::string running;
  for (const procentry& process : processes()) {
    // A wineserver serves a whole prefix and may belong to another session, so it is listed by
    // name, with its session shown when that differs.
    if (process.session == session || process.name == "wineserver") {
      running += "\n  " + process.pid + " " + process.name + " " + process.state + " in " +
                 (process.wchan.empty() ? "-" : process.wchan) +
                 (process.session == session ? "" : " (session " + process.session + ")") + ": " +
                 process.commandline;
    }
  }
  return reason + (running.empty() ? "\nnothing runs in its session, and no wineserver"
                                   : "\nits session's processes and the wineservers:" + running);
}

std::string hexbytes(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    // char may be signed: 0xe9 would be -23, and shifting it would give a negative index. As
    // unsigned it yields "e" and then "9".
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

void usewineprefix(const char* prefix) {
  // The last argument, 1, replaces values inherited from the caller's shell.
  setenv("WINEPREFIX", prefix, 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("WINEDLLOVERRIDES", "mscoree=d;mshtml=d", 1);
}
