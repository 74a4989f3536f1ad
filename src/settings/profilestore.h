#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The profile (INI) store: reads and writes single keys of a text file made of "[section]" lines
// and "key=value" lines, as the Windows profile functions do, with these rules:
// - Lines end at CR, LF or CRLF. A UTF-8 byte-order mark at the start is skipped. Text is UTF-8
//   and passed through byte for byte; a value is read whole, whatever the line's length.
// - Lines are trimmed of blanks and tabs. A line starting with "[" is a section whose name runs to
//   the line's last "]", trimmed; "[abc" without "]" is no section. Any other line is split at its
//   first "=" into a trimmed key and a trimmed value; lines without "=" and lines starting with ";"
//   are kept in the file and never read as entries. Entries before the first section belong to
//   none.
// - Section and key names match without regard to ASCII case. Only the first appearance of a
//   section is searched, and the first of duplicate keys in it wins.
// - A value in a matching pair of double or single quotes is read without the pair, which is how
//   a value keeps blanks at its edges.
// Section and key names given to these functions are plain names: no "=", "]", ";" or line break,
// no blanks at their edges, and no "[" at the start of a key (its entry line would read as a
// section line when the value holds a "]").

// What a string read gives: the text copied and how many characters (bytes of UTF-8) it holds.
struct profilestring {
  std::string text;
  std::size_t copied = 0;
};

// A profile file's bytes, held in memory so that several reads or writes need one load and one
// save. The functions on it behave as their namesakes on a file: a run of `writeprofilestring`
// calls on the text between `loadprofiletext` and `saveprofiletext` leaves the same bytes as the
// same run of calls on the file.
struct profiletext {
  std::string bytes;
  bool toolarge = false;  // the load found the file above kWholeFileLimit
};

// Loads `file` in one read, without waiting on another process (see readwholefile), once what a
// save killed part way left is put back (see recoverinterruptedsave). A missing file
// (or a dangling link) gives empty text; a file that exists but cannot be read, a lease or lock of
// another program included, gives the error text, so that a write never replaces what it could
// not read. A file above kWholeFileLimit is not read: "cannot read '<file>': it is <size> bytes,
// more than a settings file can be".
std::optional<std::string> loadprofiletext(const std::string& file, profiletext& text);

// Replaces `file` with the text through a temporary file beside it and one rename, keeping its
// owner, group, mode, ACL and attributes, or writes it into the file where a new file could not
// keep them all; a settings file that is a symbolic link is followed to its target (see
// replacewholefile). Returns the error text, "cannot write '<file>': <reason>", on failure, when
// the file holds its old text.
std::optional<std::string> saveprofiletext(const std::string& file, const profiletext& text);

// The value of `key` in `section`, or `defaulttext` with its trailing blanks dropped when the
// file, the section or the key is missing. A file that cannot be read counts as missing.
profilestring getprofilestring(std::string_view section, std::string_view key,
                               std::string_view defaulttext, const std::string& file);
profilestring getprofilestring(const profiletext& text, std::string_view section,
                               std::string_view key, std::string_view defaulttext);

// The values of several keys of one section, found in one pass over the text: each as
// getprofilestring reads it (quotes removed), or nothing when the key is missing.
std::vector<std::optional<std::string>> getprofilevalues(const profiletext& text,
                                                         std::string_view section,
                                                         const std::vector<std::string_view>& keys);

// What getprofileint makes of a value that getprofilevalues found, or of a missing one.
std::int32_t profileint(const std::optional<std::string>& value, std::int32_t defaultvalue);

// The leading decimal number of the key's value: optional blanks, an optional sign, then digits,
// kept to 32 bits as they would wrap; a value that does not start with a number gives 0. A
// missing key or an empty value gives `defaultvalue`.
std::int32_t getprofileint(std::string_view section, std::string_view key,
                           std::int32_t defaultvalue, const std::string& file);
std::int32_t getprofileint(const profiletext& text, std::string_view section, std::string_view key,
                           std::int32_t defaultvalue);

// Sets `key` in `section` to `value`, creating the entry, the section and the file when missing;
// every other line stays byte for byte as it was. An existing entry's value is replaced where it
// stands; a new entry goes right after the last non-blank line of its section, and a new section
// at the end. A new entry line in an existing section ends as the line before it does; other new
// lines take the text's first line end, or the platform's when it has none. A value with blanks at
// its edges, or one that a read would take for a quoted value, is written in double quotes, so that
// it reads back unchanged. Returns the error text when the file cannot be read or written, or when
// the value holds a line break (the text then stays as it was).
std::optional<std::string> writeprofilestring(std::string_view section, std::string_view key,
                                              std::string_view value, const std::string& file);
std::optional<std::string> writeprofilestring(profiletext& text, std::string_view section,
                                              std::string_view key, std::string_view value);

// A run of writes to one section done in one pass over the text: the text ends as the same run of
// writeprofilestring calls, in the same order, leaves it. An entry whose value holds a line break
// is left out, and the error of the first such entry comes back; the others are written.
struct profileentry {
  std::string_view key;
  std::string_view value;
};
std::optional<std::string> writeprofilestrings(profiletext& text, std::string_view section,
                                               const std::vector<profileentry>& entries);
