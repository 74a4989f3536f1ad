/*
 * Sets up a copy of the fake emulator and turns the records it leaves beside itself back into a
 * fakeemurun. The log alone decides whether there is a run. It is read before the descriptors
 * because the program renames it into place last, so once the log is there the descriptors are
 * too.
 */
#include "fakeemurun.h"

#include <filesystem>
#include <thread>

#include "common/paths.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// Goes by the byte counts and not by separators, so "3:a\nb\n" gives the single entry "a\nb". One
// malformed entry discards the whole text; empty text gives an empty list.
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
    // The length test comes first to keep the index inside the text: "5:ab\n" has 3 bytes after
    // the colon, not the 6 needed.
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
  const std::optional<std::vector<std::string>> fds =
      parseentries(fixture::readfile(program + ".fds"));
  // Entries pair up as number, then path; an unpaired last one is ignored.
  for (std::size_t i = 0; fds && i + 1 < fds->size(); i += 2) {
    run.descriptors[std::stoi((*fds)[i])] = (*fds)[i + 1];
  }
  return run;
}

std::string resolvedword(const fakeemurun& run, const std::string& word) {
  static const std::string kPrefix = "/proc/self/fd/";
  std::string resolved;
  std::size_t at = 0;
  for (std::size_t found; (found = word.find(kPrefix, at)) != std::string::npos;) {
    std::size_t end = found + kPrefix.size();
    while (end < word.size() && word[end] >= '0' && word[end] <= '9') {
      ++end;
    }
    const std::string digits = word.substr(found + kPrefix.size(), end - found - kPrefix.size());
    // std::stoi throws on empty text, so a prefix without digits counts as not held. If 7 holds
    // "/a", "/proc/self/fd/7/b" becomes "/a/b".
    const auto held =
        digits.empty() ? run.descriptors.end() : run.descriptors.find(std::stoi(digits));
    resolved += word.substr(at, found - at);
    resolved += held == run.descriptors.end() ? word.substr(found, end - found) : held->second;
    at = end;
  }
  return resolved + word.substr(at);
}

std::optional<fakeemurun> waitfakeemu(const std::string& program,
                                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Reading before the deadline check gives even a zero timeout one attempt.
    if (std::optional<fakeemurun> run = readfakeemu(program)) {
      return run;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
