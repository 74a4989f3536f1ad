/*
 * Puts a fake emulator in place for a test and turns the log it leaves into a working folder and
 * an argument list. The waiting call repeats the plain read until the parser accepts the text or
 * the time runs out. A missing, empty or malformed log gives the same answer, nothing, so callers
 * cannot tell these apart.
 */
#include "fakeemurun.h"

#include <filesystem>
#include <thread>

#include "common/paths.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::vector<std::string>> parseentries(const std::string& text) {
  std::vector<std::string> entries;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t colon = text.find(':', at);
    if (colon == std::string::npos || colon == at) {
      return std::nullopt;
    }
    std::size_t count = 0;
    for (std::size_t i = at; i < colon; ++i) {
      if (text[i] < '0' || text[i] > '9') {
        return std::nullopt;
      }
      count = count * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    // Both the counted bytes and the closing line break must be present. In "3:a:b\n" the colon is
    // at 1, four bytes follow it and the line break is at 5, so the second colon is plain text.
    if (text.size() - colon - 1 < count + 1 || text[colon + 1 + count] != '\n') {
      return std::nullopt;
    }
    entries.push_back(text.substr(colon + 1, count));
    at = colon + 1 + count + 1;
  }
  return entries;
}

}  // namespace

std::string installfakeemu(const std::string& emudir, const std::string& name) {
  std::string program = joinpath(emudir, name);
  fs::copy_file(FAKEEMU_PATH, tofspath(program), fs::copy_options::overwrite_existing);
  fs::permissions(tofspath(program), fs::perms::owner_all, fs::perm_options::add);
  return program;
}

std::optional<fakeemurun> readfakeemu(const std::string& program) {
  // A missing record reads as empty text, which holds no entries.
  std::optional<std::vector<std::string>> entries =
      parseentries(fixture::readfile(program + ".log"));
  if (!entries || entries->empty()) {
    return std::nullopt;
  }
  fakeemurun run;
  run.workingfolder = entries->front();
  run.arguments.assign(entries->begin() + 1, entries->end());
  return run;
}

std::optional<fakeemurun> waitfakeemu(const std::string& program,
                                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Reading before looking at the clock gives one attempt even with a zero timeout.
    if (std::optional<fakeemurun> run = readfakeemu(program)) {
      return run;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
