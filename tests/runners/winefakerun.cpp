#include "winefakerun.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/paths.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// The log's lines without their CR LF ends, or nothing when a line lacks its CR.
std::optional<std::vector<std::string>> crlflines(const std::string& text) {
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
  if (line.size() < key.size() + 1 || line.compare(0, key.size(), key) != 0 ||
      line[key.size()] != ' ') {
    return std::nullopt;
  }
  return line.substr(key.size() + 1);
}

}  // namespace

std::string winefakepath(int bits) {
  return bits == 32 ? WINEFAKE32_PATH : WINEFAKE64_PATH;
}

std::string installwinefake(const std::string& emudir, const std::string& name, int bits) {
  std::string program = joinpath(emudir, name);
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
      return std::nullopt;
    }
  }
  return run;
}

std::optional<winefakerun> waitwinefake(const std::string& program,
                                        std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (std::optional<winefakerun> run = readwinefake(program)) {
      return run;
    }
    if (std::chrono::steady_clock::now() >= until) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string hexbytes(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

void usewineprefix(const char* prefix) {
  setenv("WINEPREFIX", prefix, 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("WINEDLLOVERRIDES", "mscoree=d;mshtml=d", 1);
}
