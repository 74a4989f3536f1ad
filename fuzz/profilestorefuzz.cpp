// The profile store on an arbitrary file: a key written into it must read back as written, and
// every line the write did not touch must stay byte for byte as it was.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/profilestore.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "profile store fault: %s\n", what);
    std::abort();
  }
}

// A section or key name as the store's callers pass one: no "=", "]", ";" or line break, no
// blanks or tabs at its edges, and for a key no "[" in front.
std::string plainname(std::string name, bool iskey) {
  std::erase_if(name,
                [](char c) { return c == '=' || c == ']' || c == ';' || c == '\r' || c == '\n'; });
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!name.empty() && blank(name.back())) {
    name.pop_back();
  }
  std::size_t lead = 0;
  while (lead < name.size() && (blank(name[lead]) || (iskey && name[lead] == '['))) {
    ++lead;
  }
  return name.substr(lead);
}

struct textline {
  std::string_view content;
  std::string_view end;  // "\r", "\n", "\r\n" or empty for a last line without one

  bool operator==(const textline&) const = default;
};

// The lines of a profile text after its byte-order mark, split as any reader of CR, LF and CRLF
// line ends splits them.
std::vector<textline> splitlines(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::vector<textline> lines;
  while (!text.empty()) {
    std::size_t end = 0;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
      ++end;
    }
    std::size_t next = end;
    if (next < text.size()) {
      next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    }
    lines.push_back({text.substr(0, end), text.substr(end, next - end)});
    text.remove_prefix(next);
  }
  return lines;
}

bool samecontent(const textline& before, const textline& after) {
  return before.content == after.content;
}

// After a write that replaced an existing entry: the same lines with the same line ends, at most
// one of them changed.
bool replacedoneline(const std::vector<textline>& before, const std::vector<textline>& after) {
  if (before.size() != after.size()) {
    return false;
  }
  std::size_t changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].end != after[i].end) {
      return false;
    }
    changed += before[i].content == after[i].content ? 0 : 1;
  }
  return changed <= 1;
}

// After a write that added an entry: the old lines in order, with one new line among them, or a
// section line and an entry line after them. Each old line keeps its line end, except that a last
// line without one gains one when something follows it.
bool insertedlines(const std::vector<textline>& before, const std::vector<textline>& after) {
  const std::size_t added = after.size() - before.size();
  if (after.size() < before.size() || added < 1 || added > 2) {
    return false;
  }
  std::size_t at = 0;
  while (at < before.size() && before[at] == after[at]) {
    ++at;
  }
  // `at` is where the new lines start, or the old last line that gained a line end.
  if (at < before.size() && before[at].end.empty() && samecontent(before[at], after[at]) &&
      at + 1 == before.size()) {
    return !after[at].end.empty() && (added == 1 || added == 2);
  }
  if (added == 2 && at != before.size()) {
    return false;
  }
  for (std::size_t i = at; i < before.size(); ++i) {
    if (!(before[i] == after[i + added])) {
      return false;
    }
  }
  return true;
}

// Whether the key is present: a missing key reads as the default, so two different defaults give
// two different reads.
bool haskey(const profiletext& text, const std::string& section, const std::string& key) {
  return getprofilestring(text, section, key, "a").text ==
         getprofilestring(text, section, key, "b").text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = plainname(input.ConsumeRandomLengthString(24), false);
  const std::string key = plainname(input.ConsumeRandomLengthString(24), true);
  const std::string value = input.ConsumeRandomLengthString(64);
  const profiletext before{input.ConsumeRemainingBytesAsString()};

  const bool existed = haskey(before, section, key);
  profiletext after = before;
  const std::optional<std::string> error = writeprofilestring(after, section, key, value);
  if (value.find_first_of("\r\n") != std::string::npos) {
    require(error.has_value(), "a value with a line break was written");
    require(after.bytes == before.bytes, "a refused write changed the text");
    return 0;
  }
  require(!error.has_value(), "a plain write was refused");

  const profilestring read = getprofilestring(after, section, key, "");
  require(read.text == value && read.copied == value.size(), "the value does not read back");
  require(before.bytes.starts_with(kByteOrderMark) == after.bytes.starts_with(kByteOrderMark),
          "the byte-order mark changed");

  const std::vector<textline> oldlines = splitlines(before.bytes);
  const std::vector<textline> newlines = splitlines(after.bytes);
  if (existed) {
    require(replacedoneline(oldlines, newlines), "a replacing write changed other lines");
  } else {
    require(insertedlines(oldlines, newlines), "an adding write changed other lines");
  }

  profiletext again = after;
  require(!writeprofilestring(again, section, key, value) && again.bytes == after.bytes,
          "writing the same value twice changed the text");
  return 0;
}
