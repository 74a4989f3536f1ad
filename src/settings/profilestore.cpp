#include "settings/profilestore.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "common/boundedread.h"
#include "common/text.h"
#include "common/wholefile.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

#ifdef _WIN32
constexpr std::string_view kPlatformLineEnd = "\r\n";
#else
constexpr std::string_view kPlatformLineEnd = "\n";
#endif

bool isblankchar(char c) {
  return c == ' ' || c == '\t';
}

bool islineend(char c) {
  return c == '\r' || c == '\n';
}

bool samename(std::string_view a, std::string_view b) {
  return foldedequal(a, b);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isblankchar(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isblankchar(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Offsets into the whole text. `end` is where the line's own bytes stop, before its line end;
// `next` is where the next line starts, past the line end (equal to `end` for a last line without
// one).
struct lineextent {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

// The lines of a text one after another. The next CR and the next LF are each looked for with
// memchr once per occurrence, so that a long file is split at the speed of a memory scan.
class linesplitter {
 public:
  explicit linesplitter(std::string_view text)
      : text_(text), nextcr_(find('\r', 0)), nextlf_(find('\n', 0)) {}

  lineextent lineat(std::size_t begin) {
    if (nextcr_ < begin) {
      nextcr_ = find('\r', begin);
    }
    if (nextlf_ < begin) {
      nextlf_ = find('\n', begin);
    }
    const std::size_t end = std::min(nextcr_, nextlf_);
    std::size_t next = end;
    if (next < text_.size()) {
      next += text_[next] == '\r' && next + 1 < text_.size() && text_[next + 1] == '\n' ? 2 : 1;
    }
    return {begin, end, next};
  }

 private:
  // The position of the first `c` from `from` on, or the text's size when there is none.
  std::size_t find(char c, std::size_t from) const {
    if (from >= text_.size()) {
      return text_.size();
    }
    const void* at = std::memchr(text_.data() + from, c, text_.size() - from);
    return at == nullptr ? text_.size()
                         : static_cast<std::size_t>(static_cast<const char*>(at) - text_.data());
  }

  std::string_view text_;
  std::size_t nextcr_;  // the next CR at or after the last line's start; the size when none
  std::size_t nextlf_;
};

std::size_t firstlinestart(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

enum class linekind { other, section, entry };

// One line read as the store reads it. For an entry, the value's raw bytes (quotes included) lie
// at [valuebegin, valueend) of the whole text.
struct profileline {
  linekind kind = linekind::other;
  bool blank = true;
  std::string_view name;  // section name or key
  std::size_t valuebegin = 0;
  std::size_t valueend = 0;
};

profileline readline(std::string_view text, const lineextent& extent) {
  profileline line;
  const std::string_view trimmed = trim(text.substr(extent.begin, extent.end - extent.begin));
  if (trimmed.empty()) {
    return line;
  }
  line.blank = false;
  if (trimmed.front() == '[') {
    const std::size_t close = trimmed.rfind(']');
    if (close != std::string_view::npos) {
      line.kind = linekind::section;
      line.name = trim(trimmed.substr(1, close - 1));
      return line;
    }
  }
  if (trimmed.front() == ';') {
    return line;
  }
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) {
    return line;
  }
  line.kind = linekind::entry;
  line.name = trim(trimmed.substr(0, equals));
  const std::string_view value = trim(trimmed.substr(equals + 1));
  const std::size_t trimmedbegin = static_cast<std::size_t>(trimmed.data() - text.data());
  line.valueend = trimmedbegin + trimmed.size();
  line.valuebegin = line.valueend - value.size();
  return line;
}

std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// True when the line's first character past its blanks opens a section: the one kind of line
// that matters outside the section searched.
bool startsbracket(std::string_view text, const lineextent& extent) {
  std::size_t at = extent.begin;
  while (at < extent.end && isblankchar(text[at])) {
    ++at;
  }
  return at < extent.end && text[at] == '[';
}

// What one pass over the text found for a list of keys of one section.
struct sectionscan {
  bool sectionfound = false;
  std::vector<std::optional<profileline>> entries;  // each key's first entry, in the keys' order
  // The last non-blank line of the section (its header at least), where a new entry goes after.
  // Known only when some key is missing.
  lineextent lastfilled;
};

sectionscan scansection(std::string_view text, std::string_view section,
                        const std::vector<std::string_view>& keys) {
  sectionscan scan;
  scan.entries.resize(keys.size());
  std::size_t missing = keys.size();
  linesplitter lines(text);
  bool insection = false;
  for (std::size_t at = firstlinestart(text); at < text.size();) {
    const lineextent extent = lines.lineat(at);
    at = extent.next;
    if (!insection && !startsbracket(text, extent)) {
      continue;
    }
    const profileline line = readline(text, extent);
    if (line.kind == linekind::section) {
      if (insection) {
        break;  // only the first appearance of a section is searched
      }
      insection = samename(line.name, section);
      scan.sectionfound = insection;
    }
    if (!insection) {
      continue;
    }
    if (!line.blank) {
      scan.lastfilled = extent;
    }
    if (line.kind != linekind::entry) {
      continue;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!scan.entries[i] && samename(line.name, keys[i])) {
        scan.entries[i] = line;
        --missing;
      }
    }
    if (missing == 0) {
      break;
    }
  }
  return scan;
}

std::string_view lineendof(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      return "\n";
    }
    if (text[i] == '\r') {
      return i + 1 < text.size() && text[i + 1] == '\n' ? "\r\n" : "\r";
    }
  }
  return kPlatformLineEnd;
}

// The value as it goes into the file: quoted when a read would otherwise drop its edge blanks or
// take its own quotes for a pair to remove.
std::string storedform(std::string_view value) {
  const bool edgeblanks =
      !value.empty() && (isblankchar(value.front()) || isblankchar(value.back()));
  if (edgeblanks || unquote(value).size() != value.size()) {
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted += value;
    quoted += '"';
    return quoted;
  }
  return std::string(value);
}

std::int32_t leadingnumber(std::string_view value) {
  std::size_t at = 0;
  while (at < value.size() && isblankchar(value[at])) {
    ++at;
  }
  bool negative = false;
  if (at < value.size() && (value[at] == '-' || value[at] == '+')) {
    negative = value[at] == '-';
    ++at;
  }
  std::uint32_t total = 0;  // unsigned, so an overlong number wraps instead of overflowing
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
    total = total * 10 + static_cast<std::uint32_t>(value[at] - '0');
  }
  return static_cast<std::int32_t>(negative ? 0u - total : total);
}

std::string_view rawvalue(std::string_view text, const profileline& entry) {
  return text.substr(entry.valuebegin, entry.valueend - entry.valuebegin);
}

std::string quotedfile(const std::string& file) {
  return "'" + file + "'";
}

// Writes distinct keys (no two the same without regard to case) with their stored values in one
// pass, as single writes in the same order would.
void writedistinct(profiletext& text, std::string_view section,
                   const std::vector<std::string_view>& keys,
                   const std::vector<std::string>& stored) {
  const std::string& bytes = text.bytes;
  const sectionscan scan = scansection(bytes, section, keys);

  // Each change as a stretch of the old text and what takes its place, in the text's order.
  struct edit {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string with;
  };
  std::vector<edit> edits;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (scan.entries[i]) {
      edits.push_back({scan.entries[i]->valuebegin, scan.entries[i]->valueend, stored[i]});
    }
  }
  std::sort(edits.begin(), edits.end(),
            [](const edit& a, const edit& b) { return a.begin < b.begin; });

  // The new entries, one after the other as single writes would add them, after every value
  // replaced: they go after the section's last non-blank line, which no replaced value follows.
  const std::string lineend(lineendof(bytes));
  edit added;
  if (!scan.sectionfound) {
    added.begin = bytes.size();
    if (bytes.size() > firstlinestart(bytes) && !islineend(bytes.back())) {
      added.with += lineend;
    }
    added.with += '[';
    added.with += section;
    added.with += ']';
    added.with += lineend;
  } else if (scan.lastfilled.next == scan.lastfilled.end) {
    added.begin = scan.lastfilled.end;  // the section's last line ends the file without a line end
  } else {
    // Ended as the line before it: in a file of mixed line ends, a CR before a blank line's LF
    // would join the two into one CRLF and swallow the blank line.
    added.begin = scan.lastfilled.next;
  }
  added.end = added.begin;
  const std::string_view before = std::string_view(bytes).substr(
      scan.lastfilled.end, scan.lastfilled.next - scan.lastfilled.end);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (scan.entries[i]) {
      continue;
    }
    const bool endsfile = scan.sectionfound && scan.lastfilled.next == scan.lastfilled.end;
    if (endsfile) {
      added.with += lineend;
    }
    added.with += keys[i];
    added.with += '=';
    added.with += stored[i];
    if (!endsfile) {
      added.with += scan.sectionfound ? before : std::string_view(lineend);
    }
  }
  if (!added.with.empty()) {
    edits.push_back(std::move(added));
  }

  std::size_t size = bytes.size();
  for (const edit& change : edits) {
    size += change.with.size();
    size -= change.end - change.begin;
  }
  std::string result;
  result.reserve(size);
  std::size_t copied = 0;
  for (const edit& change : edits) {
    result.append(bytes, copied, change.begin - copied);
    result += change.with;
    copied = change.end;
  }
  result.append(bytes, copied);
  text.bytes = std::move(result);
}

}  // namespace

std::optional<std::string> loadprofiletext(const std::string& file, profiletext& text) {
  recoverinterruptedsave(file);
  wholefileread read = readwholefile(file);
  text.toolarge = read.toolarge;
  if (!read.error.empty()) {
    text.bytes.clear();
    return "cannot read " + quotedfile(file) + ": " +
           (read.toolarge ? toolargereason(read.size, "a settings file") : read.error);
  }
  text.bytes = std::move(read.bytes);
  return std::nullopt;
}

std::optional<std::string> saveprofiletext(const std::string& file, const profiletext& text) {
  if (std::optional<std::string> reason = replacewholefile(file, text.bytes)) {
    return "cannot write " + quotedfile(file) + ": " + *reason;
  }
  return std::nullopt;
}

std::vector<std::optional<std::string>> getprofilevalues(
    const profiletext& text, std::string_view section, const std::vector<std::string_view>& keys) {
  const sectionscan scan = scansection(text.bytes, section, keys);
  std::vector<std::optional<std::string>> values(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (scan.entries[i]) {
      values[i] = std::string(unquote(rawvalue(text.bytes, *scan.entries[i])));
    }
  }
  return values;
}

std::int32_t profileint(const std::optional<std::string>& value, std::int32_t defaultvalue) {
  return value && !value->empty() ? leadingnumber(*value) : defaultvalue;
}

profilestring getprofilestring(const profiletext& text, std::string_view section,
                               std::string_view key, std::string_view defaulttext) {
  if (std::optional<std::string> value = getprofilevalues(text, section, {key})[0]) {
    const std::size_t copied = value->size();
    return {std::move(*value), copied};
  }
  while (!defaulttext.empty() && defaulttext.back() == ' ') {
    defaulttext.remove_suffix(1);
  }
  return {std::string(defaulttext), defaulttext.size()};
}

profilestring getprofilestring(std::string_view section, std::string_view key,
                               std::string_view defaulttext, const std::string& file) {
  profiletext text;
  loadprofiletext(file, text);  // an unreadable file reads as a missing one
  return getprofilestring(text, section, key, defaulttext);
}

std::int32_t getprofileint(const profiletext& text, std::string_view section, std::string_view key,
                           std::int32_t defaultvalue) {
  return profileint(getprofilevalues(text, section, {key})[0], defaultvalue);
}

std::int32_t getprofileint(std::string_view section, std::string_view key,
                           std::int32_t defaultvalue, const std::string& file) {
  profiletext text;
  loadprofiletext(file, text);  // an unreadable file reads as a missing one
  return getprofileint(text, section, key, defaultvalue);
}

std::optional<std::string> writeprofilestrings(profiletext& text, std::string_view section,
                                               const std::vector<profileentry>& entries) {
  // Runs of distinct keys go in one pass each. A key written twice starts a new run: its second
  // write lands where the first left the line's blanks, which one pass over the old text cannot
  // see. A refused write leaves the text as it was.
  std::optional<std::string> refused;
  std::vector<std::string_view> keys;
  std::vector<std::string> stored;
  for (const profileentry& entry : entries) {
    if (entry.value.find_first_of("\r\n") != std::string_view::npos) {
      if (!refused) {
        refused = "the value of '" + std::string(entry.key) + "' holds a line break";
      }
      continue;
    }
    const auto same = [&entry](std::string_view key) { return samename(key, entry.key); };
    if (std::any_of(keys.begin(), keys.end(), same)) {
      writedistinct(text, section, keys, stored);
      keys.clear();
      stored.clear();
    }
    keys.push_back(entry.key);
    stored.push_back(storedform(entry.value));
  }
  if (!keys.empty()) {
    writedistinct(text, section, keys, stored);
  }
  return refused;
}

std::optional<std::string> writeprofilestring(profiletext& text, std::string_view section,
                                              std::string_view key, std::string_view value) {
  return writeprofilestrings(text, section, {{key, value}});
}

std::optional<std::string> writeprofilestring(std::string_view section, std::string_view key,
                                              std::string_view value, const std::string& file) {
  profiletext text;
  if (std::optional<std::string> error = loadprofiletext(file, text)) {
    return error;
  }
  if (std::optional<std::string> error = writeprofilestring(text, section, key, value)) {
    return "cannot write " + quotedfile(file) + ": " + *error;
  }
  return saveprofiletext(file, text);
}
