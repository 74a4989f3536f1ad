#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the game list lists, without Qt: the names of a folder's files that match its patterns,
// in the list's order.

// A listing's names, packed for folders of thousands: their text back to back in one buffer,
// each name ended by a NUL, and where each one starts, in the listing's order.
class gamenames {
 public:
  std::size_t size() const { return starts.size(); }
  bool empty() const { return starts.empty(); }
  std::string_view operator[](std::size_t index) const { return text.data() + starts[index]; }

  // Where `name` stands or would stand in the listing's order: the index of the first name that
  // does not sort before it.
  std::size_t position(const std::string& name) const;

  // The folder could not be read for want of descriptors or memory (or a read of it failed): the
  // listing holds nothing, and says nothing about the folder.
  bool failed = false;

  bool operator==(const gamenames& other) const;

 private:
  friend gamenames listgames(const std::string& folder, std::string_view pattern);

  std::string text;
  std::vector<std::uint32_t> starts;
};

// The names of the ordinary files in `folder` that match any of the ";"-separated wildcard
// patterns (`*` any run, `?` one character), matched without regard to case. Hidden
// (dot) files are left out; links count as what they point at. Sorted by name without regard
// to case, ties in byte order. A folder that cannot be read gives no names.
gamenames listgames(const std::string& folder, std::string_view pattern);

// True when `listgames` lists an ordinary file called `name`: not hidden, and matching one of the
// ";"-separated wildcard patterns.
bool listedname(std::string_view pattern, std::string_view name);
