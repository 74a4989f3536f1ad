#include "settings/profilestore.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include "common/text.h"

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

lineextent lineat(std::string_view text, std::size_t begin) {
  std::size_t end = begin;
  while (end < text.size() && !islineend(text[end])) {
    ++end;
  }
  std::size_t next = end;
  if (next < text.size()) {
    next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
  }
  return {begin, end, next};
}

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

// What a search of the text for one key of one section found.
struct keysearch {
  bool sectionfound = false;
  std::optional<profileline> entry;
  // The last non-blank line of the section (its header at least), where a new entry goes after.
  lineextent lastfilled;
};

keysearch searchkey(std::string_view text, std::string_view section, std::string_view key) {
  keysearch search;
  bool insection = false;
  for (std::size_t at = firstlinestart(text); at < text.size();) {
    const lineextent extent = lineat(text, at);
    const profileline line = readline(text, extent);
    at = extent.next;
    if (line.kind == linekind::section) {
      if (insection) {
        break;  // only the first appearance of a section is searched
      }
      insection = samename(line.name, section);
      search.sectionfound = insection;
    }
    if (!insection) {
      continue;
    }
    if (!line.blank) {
      search.lastfilled = extent;
    }
    if (line.kind == linekind::entry && samename(line.name, key)) {
      search.entry = line;
      break;
    }
  }
  return search;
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

std::optional<std::string> findvalue(std::string_view text, std::string_view section,
                                     std::string_view key) {
  const keysearch search = searchkey(text, section, key);
  if (!search.entry) {
    return std::nullopt;
  }
  const profileline& entry = *search.entry;
  return std::string(unquote(text.substr(entry.valuebegin, entry.valueend - entry.valuebegin)));
}

std::string quotedfile(const std::string& file) {
  return "'" + file + "'";
}

}  // namespace

std::optional<std::string> loadprofiletext(const std::string& file, profiletext& text) {
  text.bytes.clear();
  const QString path = QString::fromStdString(file);
  const QFileInfo info(path);
  if (!info.exists()) {
    return std::nullopt;
  }
  if (!info.isFile()) {
    return "cannot read " + quotedfile(file) + ": it is not an ordinary file";
  }
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) {
    return "cannot read " + quotedfile(file) + ": " + in.errorString().toStdString();
  }
  const QByteArray bytes = in.readAll();
  if (in.error() != QFileDevice::NoError) {
    return "cannot read " + quotedfile(file) + ": " + in.errorString().toStdString();
  }
  text.bytes.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return std::nullopt;
}

std::optional<std::string> saveprofiletext(const std::string& file, const profiletext& text) {
  // QSaveFile writes beside the target and renames over it, following a symbolic link to the
  // file it names; it refuses an existing file that is not writable.
  QSaveFile out(QString::fromStdString(file));
  if (out.open(QIODevice::WriteOnly)) {
    const auto size = static_cast<qint64>(text.bytes.size());
    if (out.write(text.bytes.data(), size) == size && out.commit()) {
      return std::nullopt;
    }
  }
  const std::string reason = out.errorString().toStdString();
  out.cancelWriting();
  return "cannot write " + quotedfile(file) + ": " + reason;
}

profilestring getprofilestring(const profiletext& text, std::string_view section,
                               std::string_view key, std::string_view defaulttext) {
  if (std::optional<std::string> value = findvalue(text.bytes, section, key)) {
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
  const std::optional<std::string> value = findvalue(text.bytes, section, key);
  return value && !value->empty() ? leadingnumber(*value) : defaultvalue;
}

std::int32_t getprofileint(std::string_view section, std::string_view key,
                           std::int32_t defaultvalue, const std::string& file) {
  profiletext text;
  loadprofiletext(file, text);  // an unreadable file reads as a missing one
  return getprofileint(text, section, key, defaultvalue);
}

std::optional<std::string> writeprofilestring(profiletext& text, std::string_view section,
                                              std::string_view key, std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    return "the value of '" + std::string(key) + "' holds a line break";
  }
  std::string& bytes = text.bytes;
  const std::string stored = storedform(value);
  const keysearch search = searchkey(bytes, section, key);
  if (search.entry) {
    const profileline& entry = *search.entry;
    bytes.replace(entry.valuebegin, entry.valueend - entry.valuebegin, stored);
    return std::nullopt;
  }

  const std::string lineend(lineendof(bytes));
  std::string entryline;
  entryline.reserve(key.size() + 1 + stored.size());
  entryline += key;
  entryline += '=';
  entryline += stored;

  if (search.sectionfound) {
    const lineextent& after = search.lastfilled;
    if (after.next == after.end) {
      // The section's last line ends the file without a line end: the new line ends it instead.
      bytes.insert(after.end, lineend + entryline);
    } else {
      // Ended as the line before it: in a file of mixed line ends, a CR before a blank line's LF
      // would join the two into one CRLF and swallow the blank line.
      const std::string before = bytes.substr(after.end, after.next - after.end);
      bytes.insert(after.next, entryline + before);
    }
    return std::nullopt;
  }

  if (bytes.size() > firstlinestart(bytes) && !islineend(bytes.back())) {
    bytes += lineend;
  }
  bytes += '[';
  bytes += section;
  bytes += ']';
  bytes += lineend;
  bytes += entryline;
  bytes += lineend;
  return std::nullopt;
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
