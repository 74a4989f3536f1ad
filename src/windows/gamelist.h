#pragma once

#include <QListView>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "windows/folderwork.h"
#include "windows/gamenames.h"

class QTimer;
class folderwatch;
class gamelistmodel;

// The game list `File1`: a folder's files filtered by a pattern, at most one entry selected. It
// follows its folder: images added, removed or renamed there appear and go within about a
// second, a burst of changes giving one refresh after it. The folder is read as folder work
// (windows/folderwork.h): a disk that answers fills the list within the call that asked, as far
// as the window can tell; one that does not leaves the list as it was until it answers, and a
// listing of a folder or pattern set since is dropped when it comes.
class gamelist : public QListView {
  Q_OBJECT

 public:
  explicit gamelist(QWidget* parent = nullptr);

  // The patterns, such as "*.bin;*.md". Until one is set the list holds nothing.
  void setpattern(const std::string& pattern);

  // Lists `folder`, made absolute against the current folder (see absolutepath), and clears the
  // selection. Setting the folder the list already shows changes nothing, so a picker left with
  // "Cancel" keeps the selection.
  void setfolder(const std::string& folder);

  // Reads the folder again. When the names differ, the list shows the new ones and keeps the
  // selected entry and the top one in view where they still are, without telling
  // `entryselected` again; a selected entry that went leaves nothing selected. A folder that
  // went or cannot be read lists nothing. A listing that failed (see gamenames::failed) changes
  // nothing and is tried again a second later, until one succeeds. `folderchanged` follows each
  // listing of the folder shown; a refresh asked while one is under way is made once after it.
  void refresh();

  // From now until `listnow`, setting the folder or the pattern only notes it: neither the watch
  // nor the listing is made, and the list holds nothing. For a window that shows itself first.
  void deferlisting();
  // Watches and lists the folder last set, when the listing was deferred; otherwise nothing.
  void listnow();

  // Runs `then` once the folder and pattern set last have been listed: at once when they have.
  void whenlisted(std::function<void()> then);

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
  // The folder's entries may have changed, whether or not the listed names did; told once the
  // list has been read again.
  void folderchanged();

 private:
  void refill();
  // Shows a refresh's listing, when it still belongs to the folder and pattern shown.
  void takerefresh(std::uint64_t made, gamenames fresh);
  void showrefresh(gamenames fresh);
  // The row of the entry named `name`, or -1.
  int rowof(const std::string& name) const;
  std::string nameat(const QModelIndex& index) const;

  gamelistmodel* listing;
  folderwatch* watch;
  QTimer* retry;
  // Set while a refresh puts the selection back, which the user did not make.
  bool restoring = false;
  bool deferred = false;
  std::string currentfolder;
  std::string currentpattern;
  gamenames entries;
  // Counts the folders and patterns set: a listing made for an earlier one is dropped.
  std::uint64_t generation = 0;
  // A refresh is under way; another asked meanwhile follows it, once.
  bool refreshing = false;
  // The folder set last has not been listed yet; what waits for it.
  bool listingdue = false;
  std::vector<std::function<void()>> afterlisting;
  bool refreshagain = false;
  folderwork jobs{this};
};
