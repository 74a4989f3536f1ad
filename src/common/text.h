#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Names are the bytes the file system gave. Case is Unicode's simple one-to-one upper-case
// mapping on a name's characters when the name is valid UTF-8 ("fútbol" and "FÚTBOL" are one
// name, "ß" stays "ß"); a name that is not valid UTF-8 is upper-cased in its ASCII letters only,
// byte for byte, so its other bytes are never changed. Header runs go through the same rule.

// ASCII's own classes and case, byte by byte and whatever the locale, for every rule that means
// ASCII (drive letters, DOS and Windows names): <cctype> follows the locale the application sets,
// where a Latin-1 locale makes 0xE9 a letter. Bytes of 0x80 and above are in no class and keep
// their case.
constexpr bool isasciibyte(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}
constexpr bool isasciiupper(char c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool isasciilower(char c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool isasciiletter(char c) {
  return isasciiupper(c) || isasciilower(c);
}
constexpr bool isasciidigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool isasciialnum(char c) {
  return isasciiletter(c) || isasciidigit(c);
}
constexpr char asciiupper(char c) {
  return isasciilower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char asciilower(char c) {
  return isasciiupper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
// True when every byte of `text` is ASCII.
bool isasciionly(std::string_view text);
// `text` with its ASCII letters upper-cased, every other byte as it was.
std::string asciiuppercased(std::string_view text);

// True when `text` is well-formed UTF-8: no stray continuation bytes, no cut-short, overlong or
// surrogate forms, nothing above U+10FFFF.
bool isutf8(std::string_view text);

// The simple upper-case mapping of one character; characters without one map to themselves.
char32_t upperchar(char32_t c);

// `text` upper-cased as described above.
std::string uppercased(std::string_view text);

// Orders texts as their upper-cased forms compare byte by byte, which for UTF-8 is the order of
// the characters' code points: negative, zero or positive as `a` comes before, with or after `b`.
// Zero means the two are one name without regard to case.
int foldedcompare(std::string_view a, std::string_view b);

// The same for texts ended by a NUL, as a packed listing holds them, without measuring them first.
int foldedcompare(const char* a, const char* b);

// A number that orders as the first eight bytes of `uppercased(text)` do (a shorter text padded
// with NULs), so that most comparisons of a sort need not walk the texts; none where a byte of
// 0x80 or above comes among those eight, whose upper case only `foldedcompare` can tell. Equal
// numbers say nothing.
std::optional<std::uint64_t> foldedprefix(const char* text);

inline bool foldedequal(std::string_view a, std::string_view b) {
  return foldedcompare(a, b) == 0;
}

// True when `name` matches the wildcard `pattern` (`*` any run, `?` one character) without
// regard to case: both are taken as their upper-cased characters (uppercasedchars).
bool wildcardmatch(std::string_view pattern, std::string_view name);

// Where the last `count` characters of `text` start: code points for UTF-8, bytes otherwise; 0
// when `text` holds fewer.
std::size_t lastcharsstart(std::string_view text, std::size_t count);

// The characters of `uppercased(text)`: code points for UTF-8, one unit per byte otherwise.
std::u32string uppercasedchars(std::string_view text);

// `uppercased`, `foldedcompare` and `wildcardmatch` work on ASCII bytes directly and turn to the
// Unicode table only from the first byte of 0x80 or above. These are the same rules by the table
// alone, whatever the bytes: slower, kept so that checks can hold the fast paths to them.
std::string tableuppercased(std::string_view text);
int tablefoldedcompare(std::string_view a, std::string_view b);
bool tablewildcardmatch(std::string_view pattern, std::string_view name);
