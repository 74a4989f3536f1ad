#include "windows/gamelist.h"

#include <QAbstractListModel>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "common/paths.h"
#include "windows/controls.h"
#include "windows/folderwatch.h"
#include "windows/qtext.h"

namespace {

// How long a listing that failed for want of resources waits before it is tried again.
constexpr int kRetryMs = 1000;

}  // namespace

// The names as the list shows them: the text of a row is made when the view asks for it, so a
// folder of thousands of images costs one packed copy of its names.
class gamelistmodel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  void setnames(const gamenames* shown) {
    beginResetModel();
    names = shown;
    endResetModel();
  }

  // The names shown change in place: `change` runs between the reset's two halves.
  template <typename Change>
  void renew(Change change) {
    beginResetModel();
    change();
    endResetModel();
  }

  // The view asks for each row's index as it lays out the list, thousands of them: answered
  // without asking rowCount and columnCount again for each one.
  QModelIndex index(int row, int column = 0,
                    const QModelIndex& parent = QModelIndex()) const override {
    const bool held = names != nullptr && row >= 0 && static_cast<std::size_t>(row) < names->size();
    return held && column == 0 && !parent.isValid() ? createIndex(row, column) : QModelIndex();
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() || !names ? 0 : static_cast<int>(names->size());
  }

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
    if (role != Qt::DisplayRole || !names || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= names->size()) {
      return QVariant();
    }
    return totext((*names)[static_cast<std::size_t>(index.row())]);
  }

 private:
  const gamenames* names = nullptr;
};

gamelist::gamelist(QWidget* parent)
    : QListView(parent),
      listing(new gamelistmodel(this)),
      watch(new folderwatch(this)),
      retry(new QTimer(this)) {
  retry->setSingleShot(true);
  retry->setInterval(kRetryMs);
  // A change, or a retry of a read that failed, reads the folder again (and then tells so).
  const auto reread = [this] { refresh(); };
  connect(retry, &QTimer::timeout, this, reread);
  setModel(listing);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);
  verticalScrollBar()->setStyle(controlstyle());
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected) {
            if (!selected.isEmpty() && !restoring) {
              emit entryselected();
            }
          });
  connect(watch, &folderwatch::changed, this, reread);
}

void gamelist::setpattern(const std::string& pattern) {
  if (pattern == currentpattern) {
    return;
  }
  currentpattern = pattern;
  if (!deferred) {
    refill();
  }
}

void gamelist::setfolder(const std::string& folder) {
  const std::string absolute = absolutepath(folder);
  if (absolute == currentfolder) {
    return;
  }
  currentfolder = absolute;
  if (deferred) {
    return;
  }
  // Watched before it is listed, so that no change falls between the two.
  watch->follow(currentfolder, folderwait(this));
  refill();
}

void gamelist::deferlisting() {
  deferred = true;
  listingdue = true;
}

void gamelist::whenlisted(std::function<void()> then) {
  if (listingdue) {
    afterlisting.push_back(std::move(then));
  } else {
    then();
  }
}

void gamelist::listnow() {
  if (!deferred) {
    return;
  }
  deferred = false;
  watch->follow(currentfolder, folderwait(this));
  refill();
}

std::string gamelist::selectedname() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ? std::string() : nameat(selected.front());
}

std::string gamelist::nameat(const QModelIndex& index) const {
  const int row = index.isValid() ? index.row() : -1;
  return row >= 0 && static_cast<std::size_t>(row) < entries.size()
             ? std::string(entries[static_cast<std::size_t>(row)])
             : std::string();
}

int gamelist::rowof(const std::string& name) const {
  if (name.empty()) {
    return -1;
  }
  const std::size_t row = entries.position(name);
  return row < entries.size() && entries[row] == name ? static_cast<int>(row) : -1;
}

void gamelist::refresh() {
  if (refreshing) {
    refreshagain = true;
    return;
  }
  refreshing = true;
  jobs.run(
      [this, current = generation, folder = currentfolder, pattern = currentpattern] {
        auto fresh = std::make_shared<gamenames>(listgames(folder, pattern));
        return folderfinish([this, current, fresh] { takerefresh(current, std::move(*fresh)); });
      },
      folderwait(this));
}

void gamelist::takerefresh(std::uint64_t made, gamenames fresh) {
  refreshing = false;
  if (made == generation) {
    showrefresh(std::move(fresh));
    emit folderchanged();
  }
  // After this one is shown, so that a listing made later is never overwritten by it.
  if (refreshagain) {
    refreshagain = false;
    refresh();
  }
}

void gamelist::showrefresh(gamenames fresh) {
  if (fresh.failed) {
    retry->start();
    return;
  }
  if (fresh == entries) {
    return;
  }
  const std::string selected = selectedname();
  const std::string current = nameat(currentIndex());
  const std::string top = nameat(indexAt(QPoint(0, 0)));
  const int across = horizontalScrollBar()->value();
  listing->renew([this, &fresh] { entries = std::move(fresh); });

  restoring = true;
  if (const int row = rowof(current); row >= 0) {
    selectionModel()->setCurrentIndex(listing->index(row), QItemSelectionModel::NoUpdate);
  }
  if (const int row = rowof(selected); row >= 0) {
    selectionModel()->select(listing->index(row), QItemSelectionModel::ClearAndSelect);
  }
  restoring = false;
  // The entry that was at the top stays there; when it went, the one now in its place.
  if (!top.empty() && !entries.empty()) {
    const std::size_t row = std::min(entries.position(top), entries.size() - 1);
    scrollTo(listing->index(static_cast<int>(row)), QAbstractItemView::PositionAtTop);
  }
  horizontalScrollBar()->setValue(across);
}

bool gamelist::selectname(std::string_view name) {
  for (std::size_t row = 0; row < entries.size(); ++row) {
    if (entries[row] == name) {
      const QModelIndex index = listing->index(static_cast<int>(row), 0);
      setCurrentIndex(index);
      scrollTo(index);
      return true;
    }
  }
  return false;
}

void gamelist::refill() {
  const std::uint64_t current = ++generation;
  listingdue = true;
  retry->stop();
  // Resetting the model drops the selection and the current entry with it.
  listing->setnames(nullptr);
  // The old names go before the new are read, so a re-pointed list never holds two listings.
  entries = gamenames();
  jobs.run(
      [this, current, folder = currentfolder, pattern = currentpattern] {
        auto fresh = std::make_shared<gamenames>(listgames(folder, pattern));
        return folderfinish([this, current, fresh] {
          if (current != generation) {
            return;
          }
          entries = std::move(*fresh);
          if (entries.failed) {
            retry->start();
          }
          listing->setnames(&entries);
          scrollToTop();
          listingdue = false;
          for (const std::function<void()>& then : std::exchange(afterlisting, {})) {
            then();
          }
        });
      },
      folderwait(this));
}
