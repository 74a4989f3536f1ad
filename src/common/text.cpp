#include "common/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

struct caserun {
  std::uint32_t first;
  std::uint32_t last;
  std::int32_t difference;
  std::uint32_t step;
};

constexpr caserun kUpperRuns[] = {
#include "common/casetable.inc"
};

// The ASCII class of the header on byte values, which order as unsigned bytes.
constexpr bool isascii(unsigned char c) {
  return isasciibyte(static_cast<char>(c));
}

constexpr unsigned char upperascii(unsigned char c) {
  return static_cast<unsigned char>(asciiupper(static_cast<char>(c)));
}

// Reads the character at `text[pos]`, moving `pos` past it; false, with `pos` unchanged, where
// the bytes there are no well-formed UTF-8.
bool decodeutf8(std::string_view text, std::size_t& pos, char32_t& out) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (isascii(lead)) {
    out = lead;
    ++pos;
    return true;
  }
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    return false;  // a continuation byte, an overlong two-byte lead, or beyond U+10FFFF
  }
  if (text.size() - pos < length) {
    return false;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0u) != 0x80u) {
      return false;
    }
    code = (code << 6) | (next & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return false;
  }
  out = code;
  pos += length;
  return true;
}

int encodeutf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The bytes of `uppercased(text)` one at a time, without building it.
class upperbytes {
 public:
  explicit upperbytes(std::string_view text) : text(text), utf8(isutf8(text)) {}

  // The next byte (0 to 255), or -1 at the end.
  int next() {
    if (held < heldcount) {
      return static_cast<unsigned char>(buffer[held++]);
    }
    if (pos >= text.size()) {
      return -1;
    }
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (!utf8 || isascii(byte)) {
      ++pos;
      return upperascii(byte);
    }
    char32_t c = 0;
    decodeutf8(text, pos, c);
    heldcount = encodeutf8(upperchar(c), buffer);
    held = 1;
    return static_cast<unsigned char>(buffer[0]);
  }

 private:
  std::string_view text;
  bool utf8;
  std::size_t pos = 0;
  char buffer[4] = {};
  int held = 0;
  int heldcount = 0;
};

// Appends the bytes of `uppercased(text)`.
void appendupper(std::string& out, std::string_view text) {
  upperbytes bytes(text);
  for (int b = bytes.next(); b >= 0; b = bytes.next()) {
    out.push_back(static_cast<char>(b));
  }
}

// Greedy matching with one backtrack point: the last `*` seen and where its run would end.
// `same` tells whether a pattern unit and a name unit are one character without regard to case.
template <typename Text, typename Same>
bool wildcardunits(const Text& pattern, const Text& name, Same same) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = Text::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (star != Text::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace

bool isutf8(std::string_view text) {
  std::size_t pos = 0;
  char32_t c = 0;
  while (pos < text.size()) {
    if (isascii(static_cast<unsigned char>(text[pos]))) {
      ++pos;
    } else if (!decodeutf8(text, pos, c)) {
      return false;
    }
  }
  return true;
}

char32_t upperchar(char32_t c) {
  if (c < 0x80) {
    return upperascii(static_cast<unsigned char>(c));
  }
  // The last run that starts at or before `c`.
  const caserun* run =
      std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), c,
                       [](char32_t code, const caserun& r) { return code < r.first; });
  if (run == std::begin(kUpperRuns)) {
    return c;
  }
  --run;
  if (c > run->last || (c - run->first) % run->step != 0) {
    return c;
  }
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run->difference);
}

std::string uppercased(std::string_view text) {
  std::string upper(text);
  std::size_t i = 0;
  for (; i < upper.size(); ++i) {
    const auto c = static_cast<unsigned char>(upper[i]);
    if (!isascii(c)) {
      break;
    }
    upper[i] = static_cast<char>(upperascii(c));
  }
  if (i < upper.size()) {
    // An ASCII start leaves the rest UTF-8 exactly when the whole text is.
    upper.resize(i);
    appendupper(upper, text.substr(i));
  }
  return upper;
}

std::string tableuppercased(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  appendupper(upper, text);
  return upper;
}

int foldedcompare(std::string_view a, std::string_view b) {
  // ASCII upper-cases alike in both forms of the rule: only the rest needs the characters.
  std::size_t i = 0;
  for (; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (!isascii(x) || !isascii(y)) {
      return tablefoldedcompare(a.substr(i), b.substr(i));
    }
    if (x != y && upperascii(x) != upperascii(y)) {
      return upperascii(x) < upperascii(y) ? -1 : 1;
    }
  }
  // Every character upper-cases to at least one byte, so the longer text comes after.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int foldedcompare(const char* a, const char* b) {
  std::size_t i = 0;
  for (;; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (!isascii(x) || !isascii(y)) {
      return tablefoldedcompare(a + i, b + i);
    }
    if (x != y && upperascii(x) != upperascii(y)) {
      return upperascii(x) < upperascii(y) ? -1 : 1;
    }
    if (x == 0) {
      return 0;
    }
  }
}

std::optional<std::uint64_t> foldedprefix(const char* text) {
  std::uint64_t prefix = 0;
  bool ended = false;
  for (int i = 0; i < 8; ++i) {
    const auto c = ended ? 0 : static_cast<unsigned char>(text[i]);
    if (!isascii(c)) {
      return std::nullopt;
    }
    ended = c == 0;
    prefix = (prefix << 8) | upperascii(c);
  }
  return prefix;
}

int tablefoldedcompare(std::string_view a, std::string_view b) {
  upperbytes uppera(a);
  upperbytes upperb(b);
  for (;;) {
    const int x = uppera.next();
    const int y = upperb.next();
    if (x != y) {
      return x < y ? -1 : 1;
    }
    if (x < 0) {
      return 0;
    }
  }
}

bool wildcardmatch(std::string_view pattern, std::string_view name) {
  if (isasciionly(pattern) && isasciionly(name)) {
    // "*.bin" and the like, most patterns: the name's end alone decides.
    if (!pattern.empty() && pattern.front() == '*' &&
        std::none_of(pattern.begin() + 1, pattern.end(),
                     [](char c) { return c == '*' || c == '?'; })) {
      const std::string_view tail = pattern.substr(1);
      return name.size() >= tail.size() &&
             std::equal(tail.begin(), tail.end(),
                        name.end() - static_cast<std::ptrdiff_t>(tail.size()), [](char p, char n) {
                          return upperascii(static_cast<unsigned char>(p)) ==
                                 upperascii(static_cast<unsigned char>(n));
                        });
    }
    return wildcardunits(pattern, name, [](char p, char n) {
      return upperascii(static_cast<unsigned char>(p)) == upperascii(static_cast<unsigned char>(n));
    });
  }
  return tablewildcardmatch(pattern, name);
}

bool tablewildcardmatch(std::string_view pattern, std::string_view name) {
  return wildcardunits(uppercasedchars(pattern), uppercasedchars(name),
                       [](char32_t p, char32_t n) { return p == n; });
}

std::u32string uppercasedchars(std::string_view text) {
  std::u32string chars;
  chars.reserve(text.size());
  if (!isutf8(text)) {
    for (const char c : text) {
      chars.push_back(upperascii(static_cast<unsigned char>(c)));
    }
    return chars;
  }
  std::size_t pos = 0;
  char32_t c = 0;
  while (pos < text.size() && decodeutf8(text, pos, c)) {
    chars.push_back(upperchar(c));
  }
  return chars;
}

std::size_t lastcharsstart(std::string_view text, std::size_t count) {
  if (!isutf8(text)) {
    return text.size() < count ? 0 : text.size() - count;
  }
  std::size_t start = text.size();
  for (; start > 0 && count > 0; --count) {
    --start;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) {
      --start;  // back over the continuation bytes to the character's first byte
    }
  }
  return start;
}

bool isasciionly(std::string_view text) {
  // No early exit, so that the loop runs over whole words: names are short.
  unsigned char any = 0;
  for (const char c : text) {
    any |= static_cast<unsigned char>(c);
  }
  return isascii(any);
}

std::string asciiuppercased(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), asciiupper);
  return upper;
}
