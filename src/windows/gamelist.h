#pragma once

#include <QListView>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class gamelistmodel;

// A listing's names, packed for folders of thousands: their text back to back in one buffer,
// each name ended by a NUL, and where each one starts, in the listing's order.
class gamenames {
 public:
  std::size_t size() const { return starts.size(); }
  bool empty() const { return starts.empty(); }
  std::string_view operator[](std::size_t index) const { return text.data() + starts[index]; }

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

// True when `name` matches the wildcard `pattern`, without regard to case (common/text.h).
bool wildcardmatch(std::string_view pattern, std::string_view name);

// True when `listgames` lists an ordinary file called `name`: not hidden, and matching one of the
// ";"-separated wildcard patterns.
bool listedname(std::string_view pattern, std::string_view name);

// The game list `File1`: a folder's files filtered by a pattern, at most one entry selected.
class gamelist : public QListView {
  Q_OBJECT

 public:
  explicit gamelist(QWidget* parent = nullptr);

  // The patterns, such as "*.bin;*.md". Until one is set the list holds nothing.
  void setpattern(const std::string& pattern);

  // Lists `folder` and clears the selection. Setting the folder the list already shows changes
  // nothing, so a picker left with "Cancel" keeps the selection.
  void setfolder(const std::string& folder);

  const std::string& folder() const { return currentfolder; }
  const gamenames& names() const { return entries; }

  // The selected entry's name, or empty text when nothing is selected.
  std::string selectedname() const;

  // Selects the entry `name` and scrolls to it, as a click would (`entryselected` follows);
  // false when the list holds no such entry.
  bool selectname(std::string_view name);

 signals:
  // An entry became selected, by mouse or keyboard.
  void entryselected();

 private:
  void refill();

  gamelistmodel* listing;
  std::string currentfolder;
  std::string currentpattern;
  gamenames entries;
};
