/*
 * Checks upper casing, comparison without regard to case, wildcard matching and character counting
 * over names that may not be valid UTF-8. Two tables with fixed answers pin uppercased and
 * foldedcompare. A third has no answers and holds the quick functions to their table-driven twins,
 * such as tablefoldedcompare. The character mapping itself is checked against Qt through
 * upperchar. In a name with an invalid byte, only ASCII letters change case.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <QChar>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "support/testname.h"

namespace {

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

struct uppercase {
  const char* description;
  std::string text;
  std::string upper;
  // Judged over the whole text: one bad byte anywhere makes it false.
  bool utf8 = true;
};

// The result can be shorter than the text: dotless i, the bytes C4 B1, becomes the single byte
// "I". In "\xC3\xA9\xF1x" the byte F1 begins a sequence that is never completed, so even the valid
// C3 A9 before it stays and only x changes. Literals are split before an "e" because a hex escape
// would otherwise take that letter as another digit.
const uppercase kUpper[] = {
    {.description = "ASCII", .text = "Racer 2.bin", .upper = "RACER 2.BIN"},
    {.description = "Latin accents",
     .text = "F\xC3\xBAtbol ni\xC3\xB1o",
     .upper = "F\xC3\x9ATBOL NI\xC3\x91O"},
    {.description = "sharp s stays",
     .text = "Stra\xC3\x9F"
             "e",
     .upper = "STRA\xC3\x9F"
              "E"},
    {.description = "Greek, final sigma",
     .text = "\xCE\xB1\xCE\xB2\xCF\x82",
     .upper = "\xCE\x91\xCE\x92\xCE\xA3"},
    {.description = "Cyrillic",
     .text = "\xD0\xBC\xD0\xB8\xD1\x80",
     .upper = "\xD0\x9C\xD0\x98\xD0\xA0"},
    {.description = "Japanese has no case",
     .text = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0",
     .upper = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0"},
    {.description = "dotless i becomes ASCII I, one byte shorter",
     .text = "\xC4\xB1",
     .upper = "I"},
    {.description = "title case letter", .text = "\xC7\x85", .upper = "\xC7\x84"},
    {.description = "beyond the first plane",
     .text = "\xF0\x90\x90\xA8",
     .upper = "\xF0\x90\x90\x80"},
    {.description = "upper case stays", .text = "\xC3\x9A\xCE\xA9", .upper = "\xC3\x9A\xCE\xA9"},
    {.description = "Latin-1 byte", .text = "Ni\xF1o.bin", .upper = "NI\xF1O.BIN", .utf8 = false},
    {.description = "code page 437 byte", .text = "ni\xA4o", .upper = "NI\xA4O", .utf8 = false},
    {.description = "lone continuation byte", .text = "a\x80z", .upper = "A\x80Z", .utf8 = false},
    {.description = "overlong slash", .text = "a\xC0\xAFz", .upper = "A\xC0\xAFZ", .utf8 = false},
    {.description = "overlong three bytes",
     .text = "\xE0\x80\xAFz",
     .upper = "\xE0\x80\xAFZ",
     .utf8 = false},
    {.description = "surrogate", .text = "\xED\xA0\x80z", .upper = "\xED\xA0\x80Z", .utf8 = false},
    {.description = "beyond U+10FFFF",
     .text = "\xF4\x90\x80\x80z",
     .upper = "\xF4\x90\x80\x80Z",
     .utf8 = false},
    {.description = "cut short", .text = "z\xC3", .upper = "Z\xC3", .utf8 = false},
    {.description = "valid letters in an invalid name stay",
     .text = "\xC3\xA9\xF1x",
     .upper = "\xC3\xA9\xF1X",
     .utf8 = false},
    {.description = "empty", .text = "", .upper = ""},
};

class UpperCase : public testing::TestWithParam<uppercase> {};

TEST_P(UpperCase, AsWindowsHasIt) {
  const uppercase& c = GetParam();
  EXPECT_EQ(isutf8(c.text), c.utf8);
  EXPECT_EQ(uppercased(c.text), c.upper);
  EXPECT_EQ(tableuppercased(c.text), c.upper);
  // Holds in both directions because upper casing a text that is already upper case changes
  // nothing.
  EXPECT_TRUE(foldedequal(c.text, c.upper));
  EXPECT_TRUE(foldedequal(c.upper, c.text));
}

INSTANTIATE_TEST_SUITE_P(Table, UpperCase, testing::ValuesIn(kUpper), fixture::rownames{});

struct comparecase {
  const char* description;
  std::string a;
  std::string b;
  int order;  // the sign of foldedcompare(a, b)
};

// Upper-cased bytes decide, not lower-cased ones: "a_" against "ab" compares _ (5F) with B (42)
// and gives 1, where a lower-case b (62) would give -1. Bytes rank as unsigned values: "ni\xF1o"
// against its UTF-8 spelling compares F1 with C3 and gives 1.
const comparecase kCompare[] = {
    {"ASCII without regard to case", "racer.SAV", "RACER.sav", 0},
    {"ASCII order", "apple", "Banana", -1},
    {"underscore after the letters", "a_", "ab", 1},
    {"accent without regard to case", "f\xC3\xBAtbol", "F\xC3\x9ATBOL", 0},
    {"an accent is another letter", "futbol", "f\xC3\xBAtbol", -1},
    {"sharp s is not SS",
     "stra\xC3\x9F"
     "e",
     "STRASSE", 1},
    {"Greek", "\xCE\xB1", "\xCE\x91", 0},
    {"Cyrillic", "\xD1\x8F", "\xD0\xAF", 0},
    {"dotless i and i", "\xC4\xB1", "i", 0},
    {"prefix first", "game", "game 2", -1},
    {"Latin-1 byte matches only itself in case", "ni\xF1o", "NI\xF1O", 0},
    {"Latin-1 byte is not its UTF-8 letter", "ni\xF1o", "ni\xC3\xB1o", 1},
    {"Latin-1 lower and upper bytes differ", "\xF1", "\xD1", 1},
    {"an invalid name keeps its valid letters' case", "\xC3\xA9\xF1", "\xC3\x89\xF1", 1},
};

class FoldedCompare : public testing::TestWithParam<comparecase> {};

TEST_P(FoldedCompare, OrdersByTheUpperCasedBytes) {
  const comparecase& c = GetParam();
  // Reduces a result to -1, 0 or 1, since a comparison such as std::string::compare promises only
  // the sign, not the size.
  const auto sign = [](int v) { return (v > 0) - (v < 0); };
  EXPECT_EQ(sign(foldedcompare(c.a, c.b)), c.order);
  EXPECT_EQ(sign(foldedcompare(c.b, c.a)), -c.order);
  // The overload for C strings stops at the first NUL; no row holds one, so it must agree with the
  // std::string overload.
  EXPECT_EQ(sign(foldedcompare(c.a.c_str(), c.b.c_str())), c.order);
  EXPECT_EQ(sign(tablefoldedcompare(c.a, c.b)), c.order);
  EXPECT_EQ(foldedequal(c.a, c.b), c.order == 0);
  // The rule in its plainest form: upper-case both texts in full, then compare their bytes.
  EXPECT_EQ(sign(uppercased(c.a).compare(uppercased(c.b))), c.order);
}

INSTANTIATE_TEST_SUITE_P(Table, FoldedCompare, testing::ValuesIn(kCompare), fixture::rownames{});

// Pairs where the ASCII paths hand over to the table, or could wrongly stop short of it.
struct fastpathcase {
  const char* description;
  std::string a;
  std::string b;
};

// In the last row both texts share seven letters, then C4 B1 stands against J. Dotless i folds to
// I (49), which sorts before J (4A), so the order is -1; comparing the raw byte C4 would give 1. A
// prefix built from the first eight bytes must therefore not use that byte as it is.
const fastpathcase kFastPaths[] = {
    {.description = "both ASCII", .a = "Racer 2.bin", .b = "RACER 2.BIN"},
    {.description = "ASCII prefix then a UTF-8 letter", .a = "gameÃ©.bin", .b = "GAMEÃ.BIN"},
    {.description = "ASCII prefix then a Latin-1 byte", .a = "gameé.bin", .b = "GAMEÉ.BIN"},
    {.description = "valid letter before an invalid byte", .a = "xÃ©yÿ", .b = "XÃYÿ"},
    {.description = "first byte non-ASCII", .a = "Ã©", .b = "Ã"},
    {.description = "one ends where the other turns non-ASCII", .a = "game", .b = "gameÃ©"},
    {.description = "one ends where the other has an invalid byte", .a = "game", .b = "gameÿ"},
    {.description = "dotless i against ASCII I", .a = "Ä±.bin", .b = "I.BIN"},
    {.description = "dotless i after a shared prefix", .a = "abÄ±", .b = "abi"},
    {.description = "byte order against case order", .a = "a_", .b = "AB"},
    {.description = "wildcards over a UTF-8 name", .a = "?Ã©*.B?N", .b = "xÃz.bin"},
    {.description = "one unit against a two-byte letter", .a = "g?.bin", .b = "gÃ©.bin"},
    {.description = "one unit against a Latin-1 byte", .a = "g?.bin", .b = "gé.bin"},
    {.description = "star over an invalid byte", .a = "*.bin", .b = "ÿ.BIN"},
    {.description = "empty against non-ASCII", .a = "", .b = "Ã©"},
    {.description = "both empty", .a = "", .b = ""},
    {.description = "prefixes of eight ASCII bytes", .a = "abcdefgh", .b = "ABCDEFGZ"},
    {.description = "a shorter prefix first", .a = "abc", .b = "ABCD"},
    {.description = "non-ASCII in the eighth byte", .a = "abcdefg\xC4\xB1", .b = "ABCDEFGJ"},
};

class FastPaths : public testing::TestWithParam<fastpathcase> {};

TEST_P(FastPaths, AgreeWithTheTable) {
  const fastpathcase& c = GetParam();
  const auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const std::string* text : {&c.a, &c.b}) {
    EXPECT_EQ(uppercased(*text), tableuppercased(*text));
  }
  // Both orders are tried, so each text also serves once as the pattern and once as the name for
  // wildcardmatch.
  for (const auto& [x, y] : {std::pair(c.a, c.b), std::pair(c.b, c.a)}) {
    const int order = sign(tablefoldedcompare(x, y));
    EXPECT_EQ(sign(foldedcompare(x, y)), order);
    EXPECT_EQ(sign(foldedcompare(x.c_str(), y.c_str())), order);
    EXPECT_EQ(wildcardmatch(x, y), tablewildcardmatch(x, y));
    const std::optional<std::uint64_t> px = foldedprefix(x.c_str());
    const std::optional<std::uint64_t> py = foldedprefix(y.c_str());
    // A prefix may only settle an order when both texts have one and they differ. Equal prefixes
    // prove nothing, because the texts can still differ further on, and an absent one leaves the
    // answer to the full comparison.
    if (px && py && *px != *py) {
      EXPECT_EQ(*px < *py ? -1 : 1, order);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FastPaths, testing::ValuesIn(kFastPaths), fixture::rownames{});

// The Greek small letters with ypogegrammeni have a simple upper case (U+1F80 gives U+1F88) but a
// full one of two characters, and Qt's character mapping then leaves the letter as it is.
char32_t ypogegrammeniupper(char32_t c) {
  // Each range holds eight small letters whose capitals follow eight places later, so U+1F87 gives
  // U+1F8F.
  const bool paired =
      (c >= 0x1F80 && c <= 0x1F87) || (c >= 0x1F90 && c <= 0x1F97) || (c >= 0x1FA0 && c <= 0x1FA7);
  if (paired) {
    return c + 8;
  }
  // The three single letters lie nine places before their capitals: U+1FB3 gives U+1FBC. 0 means
  // that the character is none of these and Qt's mapping is to be used.
  return c == 0x1FB3 || c == 0x1FC3 || c == 0x1FF3 ? c + 9 : 0;
}

// The generated table against Qt's own case mapping, character by character, where Qt knows the
// character (the two may come from different Unicode versions).
TEST(UpperChar, AgreesWithQtOnEveryCharacter) {
  int compared = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters, and Qt has no mapping to compare with for code points that
    // its Unicode version leaves unassigned.
    if ((c >= 0xD800 && c <= 0xDFFF) || QChar::unicodeVersion(c) == QChar::Unicode_Unassigned) {
      continue;
    }
    const char32_t expected =
        ypogegrammeniupper(c) != 0 ? ypogegrammeniupper(c) : QChar::toUpper(c);
    ASSERT_EQ(static_cast<std::uint32_t>(upperchar(c)), static_cast<std::uint32_t>(expected))
        << "U+" << std::hex << static_cast<std::uint32_t>(c);
    // A second pass must change nothing, or a text and its upper-cased form would no longer
    // compare as equal.
    ASSERT_EQ(upperchar(upperchar(c)), upperchar(c))
        << "U+" << std::hex << static_cast<std::uint32_t>(c);
    ++compared;
  }
  // Guards against passing with hardly anything compared, should the skip above leave out too
  // much.
  EXPECT_GT(compared, 140000);
}

struct suffixcase {
  const char* description;
  std::string text;
  std::size_t count;
  std::size_t start;
};

// The start is a byte offset although the count is in characters: in "x.b\xC4\xB1n" the last three
// are b, dotless i and n, which begin at byte 2. Three letters of three bytes each with a count of
// 2 give 3. Asking for more than there is gives 0, and text that is not UTF-8 counts each byte as
// one.
const suffixcase kSuffixes[] = {
    {"ASCII", "game.bin", 3, 5},
    {"shorter than asked", "ab", 3, 0},
    {"two-byte letters", "x.b\xC4\xB1n", 3, 2},
    {"three-byte letters", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", 2, 3},
    {"not UTF-8: bytes", "x.b\xF1n", 3, 2},
};

class LastChars : public testing::TestWithParam<suffixcase> {};

TEST_P(LastChars, CountsCharactersNotBytes) {
  EXPECT_EQ(lastcharsstart(GetParam().text, GetParam().count), GetParam().start);
}

INSTANTIATE_TEST_SUITE_P(Table, LastChars, testing::ValuesIn(kSuffixes), fixture::rownames{});

}  // namespace
