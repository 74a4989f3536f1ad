#include "windows/gamenames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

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

constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
constexpr std::uint32_t kUnknownNext = ~std::uint32_t{0};

// The order of the entries by their keys, `firsts` above `nexts`: a radix sort, a byte a pass from
// the least significant, the bytes that all keys share left out. No comparison guesses a branch.
std::vector<std::uint32_t> keyorder(const std::vector<std::uint64_t>& firsts,
                                    const std::vector<std::uint32_t>& nexts) {
  constexpr int kBytes = 12;  // four of `nexts`, then eight of `firsts`
  const std::size_t count = firsts.size();
  const auto byteof = [&firsts, &nexts](std::size_t entry, int byte) {
    const std::uint64_t key = byte < 4 ? nexts[entry] : firsts[entry];
    const int shift = 8 * (byte < 4 ? byte : byte - 4);
    return static_cast<std::size_t>((key >> shift) & 0xFF);
  };
  std::vector<std::array<std::uint32_t, 256>> tallies(kBytes);
  for (std::size_t entry = 0; entry < count; ++entry) {
    for (int byte = 0; byte < kBytes; ++byte) {
      ++tallies[byte][byteof(entry, byte)];
    }
  }
  std::vector<std::uint32_t> order(count);
  std::vector<std::uint32_t> spare(count);
  for (std::size_t entry = 0; entry < count; ++entry) {
    order[entry] = static_cast<std::uint32_t>(entry);
  }
  for (int byte = 0; byte < kBytes; ++byte) {
    std::array<std::uint32_t, 256>& tally = tallies[byte];
    if (std::find(tally.begin(), tally.end(), count) != tally.end()) {
      continue;
    }
    std::uint32_t next = 0;
    for (std::uint32_t& slot : tally) {
      next += std::exchange(slot, next);
    }
    for (const std::uint32_t entry : order) {
      spare[tally[byteof(entry, byte)]++] = entry;
    }
    order.swap(spare);
  }
  return order;
}

// Sorts `starts` by the names there, by foldedless: by the names' first twelve upper-cased bytes
// as two numbers first, the names themselves compared only where those are equal or unknown (no
// ASCII byte can make a number all ones, so unknown keys come last). Twenty bytes an entry while
// it sorts: a folder of 10,000 images sorts in 200 KB more.
// Why not std::sort with foldedless alone: on 10,000 names it takes the listing about a third
// longer, past the game list's goal against a standard-library listing (mainwindowbench).
void sortnames(const char* text, std::vector<std::uint32_t>& starts) {
  const std::size_t count = starts.size();
  std::vector<std::uint64_t> firsts(count);
  std::vector<std::uint32_t> nexts(count);
  for (std::size_t entry = 0; entry < count; ++entry) {
    const char* name = text + starts[entry];
    firsts[entry] = foldedprefix(name).value_or(kUnknown);
    // A name that ended among its first eight bytes is padded with NULs, as its prefix was; one
    // without a first key needs no next key, and may end before the eighth byte.
    const bool ended = firsts[entry] == kUnknown || (firsts[entry] & 0xFF) == 0;
    const std::optional<std::uint64_t> after = ended ? 0 : foldedprefix(name + 8);
    nexts[entry] = after ? static_cast<std::uint32_t>(*after >> 32) : kUnknownNext;
  }
  std::vector<std::uint32_t> order = keyorder(firsts, nexts);
  const auto less = [&](std::uint32_t a, std::uint32_t b) {
    if (firsts[a] != kUnknown && firsts[b] != kUnknown) {
      if (firsts[a] != firsts[b]) {
        return firsts[a] < firsts[b];
      }
      if (nexts[a] != kUnknownNext && nexts[b] != kUnknownNext && nexts[a] != nexts[b]) {
        return nexts[a] < nexts[b];
      }
    }
    return foldedless(text + starts[a], text + starts[b]);
  };
  // In key order already, but for names of one first key whose next keys are equal or unknown,
  // and for the names with unknown first keys: those are sorted by the names and merged in.
  const auto known = std::find_if(order.begin(), order.end(), [&firsts](std::uint32_t entry) {
    return firsts[entry] == kUnknown;
  });
  for (auto group = order.begin(); group != known;) {
    bool bynames = false;
    auto end = group + 1;
    for (; end != known && firsts[*end] == firsts[*group]; ++end) {
      bynames = bynames || nexts[*end] == nexts[*(end - 1)] || nexts[*end] == kUnknownNext;
    }
    if (bynames) {
      std::sort(group, end, less);
    }
    group = end;
  }
  if (known != order.end()) {
    std::sort(known, order.end(), less);
    std::inplace_merge(order.begin(), known, order.end(), less);
  }
  std::vector<std::uint32_t> sorted(count);
  for (std::size_t i = 0; i < count; ++i) {
    sorted[i] = starts[order[i]];
  }
  starts.swap(sorted);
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

// A listing's patterns. When each is a star and then ASCII without wildcards ("*.bin"), as nearly
// all are, an ASCII name's end alone decides, and `tails` holds those ends upper-cased.
struct patternset {
  std::vector<std::string_view> patterns;
  std::vector<std::string> tails;

  explicit patternset(std::string_view pattern) : patterns(splitpatterns(pattern)) {
    for (const std::string_view p : patterns) {
      const std::string_view tail = p.substr(std::min<std::size_t>(1, p.size()));
      if (!p.starts_with('*') || !isasciionly(tail) || tail.find_first_of("*?") != tail.npos) {
        tails.clear();
        return;
      }
      tails.push_back(asciiuppercased(tail));
    }
  }

  bool matches(std::string_view name) const {
    if (!tails.empty() && isasciionly(name)) {
      return std::any_of(tails.begin(), tails.end(), [name](const std::string& tail) {
        return name.size() >= tail.size() &&
               std::equal(tail.begin(), tail.end(),
                          name.end() - static_cast<std::ptrdiff_t>(tail.size()),
                          [](char t, char n) { return t == asciiupper(n); });
      });
    }
    return std::any_of(patterns.begin(), patterns.end(),
                       [name](std::string_view p) { return wildcardmatch(p, name); });
  }
};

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
  return !name.empty() && name.front() != '.' && patternset(pattern).matches(name);
}

gamenames listgames(const std::string& folder, std::string_view pattern) {
  gamenames names;
  const patternset patterns(pattern);
  if (patterns.patterns.empty() || folder.empty()) {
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
    if (name.empty() || name.front() == '.' || !patterns.matches(name) ||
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
  sortnames(names.text.data(), names.starts);
  return names;
}
