#include "windows/gamenames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "common/text.h"

namespace {

// Without regard to case first; names that differ only in case go in byte order.
bool foldedless(const char* a, const char* b) {
  const int folded = foldedcompare(a, b);
  return folded != 0 ? folded < 0 : std::strcmp(a, b) < 0;
}

// Links, and file systems that give no type, are asked through the file itself.
bool isregularfile(int folder, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) {
    return entry.d_type == DT_REG;
  }
  struct stat status {};
  return fstatat(folder, entry.d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
}

std::vector<std::string_view> splitpatterns(std::string_view pattern) {
  std::vector<std::string_view> patterns;
  while (!pattern.empty()) {
    const std::size_t end = std::min(pattern.find(';'), pattern.size());
    if (end > 0) {
      patterns.push_back(pattern.substr(0, end));
    }
    pattern.remove_prefix(std::min(end + 1, pattern.size()));
  }
  return patterns;
}

}  // namespace

std::size_t gamenames::position(const std::string& name) const {
  const char* listed = text.data();
  return static_cast<std::size_t>(
      std::lower_bound(starts.begin(), starts.end(), name,
                       [listed](std::uint32_t start, const std::string& sought) {
                         return foldedless(listed + start, sought.c_str());
                       }) -
      starts.begin());
}

bool gamenames::operator==(const gamenames& other) const {
  if (size() != other.size()) {
    return false;
  }
  for (std::size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != other[i]) {
      return false;
    }
  }
  return true;
}

bool listedname(std::string_view pattern, std::string_view name) {
  const std::vector<std::string_view> patterns = splitpatterns(pattern);
  return !name.empty() && name.front() != '.' &&
         std::any_of(patterns.begin(), patterns.end(),
                     [name](std::string_view p) { return wildcardmatch(p, name); });
}

gamenames listgames(const std::string& folder, std::string_view pattern) {
  gamenames names;
  const std::vector<std::string_view> patterns = splitpatterns(pattern);
  if (patterns.empty() || folder.empty()) {
    return names;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) {
    names.failed = errno == EMFILE || errno == ENFILE || errno == ENOMEM;
    return names;
  }
  // Offsets are 32 bits: a folder whose names pass 4 GiB keeps the names that fit.
  constexpr std::size_t kTextLimit = std::numeric_limits<std::uint32_t>::max();
  for (;;) {
    errno = 0;
    // readdir_r is deprecated: readdir is safe on a stream that only this loop reads.
    // cppcheck-suppress readdirCalled
    const dirent* entry = readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) {
        names = gamenames();
        names.failed = true;
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.' ||
        std::none_of(patterns.begin(), patterns.end(),
                     [name](std::string_view p) { return wildcardmatch(p, name); }) ||
        !isregularfile(dirfd(listing.get()), *entry)) {
      continue;
    }
    if (names.text.size() + name.size() + 1 > kTextLimit) {
      break;
    }
    names.starts.push_back(static_cast<std::uint32_t>(names.text.size()));
    names.text.append(name);
    names.text.push_back('\0');
  }
  // Sorted by the names' first twelve upper-cased bytes as two numbers, the names themselves
  // compared only where those are equal or unknown (no ASCII byte can make a number all ones).
  // Sixteen bytes an entry: a folder of 10,000 images sorts in 160 KB more.
  constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
  constexpr std::uint32_t kUnknownNext = ~std::uint32_t{0};
  struct sortentry {
    std::uint64_t first;  // bytes 0 to 7
    std::uint32_t next;   // bytes 8 to 11
    std::uint32_t start;
  };
  const char* text = names.text.data();
  std::vector<sortentry> entries;
  entries.reserve(names.starts.size());
  for (const std::uint32_t start : names.starts) {
    const char* name = text + start;
    const std::uint64_t first = foldedprefix(name).value_or(kUnknown);
    // A name that ended among its first eight bytes is padded with NULs, as its prefix was.
    const bool ended = first != kUnknown && (first & 0xFF) == 0;
    const std::optional<std::uint64_t> after = ended ? 0 : foldedprefix(name + 8);
    const std::uint32_t next = after ? static_cast<std::uint32_t>(*after >> 32) : kUnknownNext;
    entries.push_back({.first = first, .next = next, .start = start});
  }
  std::sort(entries.begin(), entries.end(), [text](const sortentry& a, const sortentry& b) {
    if (a.first != kUnknown && b.first != kUnknown) {
      if (a.first != b.first) {
        return a.first < b.first;
      }
      if (a.next != kUnknownNext && b.next != kUnknownNext && a.next != b.next) {
        return a.next < b.next;
      }
    }
    return foldedless(text + a.start, text + b.start);
  });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    names.starts[i] = entries[i].start;
  }
  return names;
}
