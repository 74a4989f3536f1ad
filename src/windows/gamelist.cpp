#include "windows/gamelist.h"

#include <QAbstractListModel>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/paths.h"

namespace {

char foldcase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Without regard to case first; names that differ only in case go in byte order.
bool foldedless(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  int tiebreak = 0;
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) {
      continue;
    }
    const auto fa = static_cast<unsigned char>(foldcase(a[i]));
    const auto fb = static_cast<unsigned char>(foldcase(b[i]));
    if (fa != fb) {
      return fa < fb;
    }
    if (tiebreak == 0) {
      tiebreak = static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    }
  }
  if (a.size() != b.size()) {
    return a.size() < b.size();
  }
  return tiebreak < 0;
}

std::vector<std::string_view> splitpatterns(std::string_view pattern) {
  std::vector<std::string_view> patterns;
  while (!pattern.empty()) {
    const std::size_t end = std::min(pattern.find(';'), pattern.size());
    if (end > 0) {
      patterns.push_back(pattern.substr(0, end));
    }
    pattern.remove_prefix(std::min(end + 1, pattern.size()));
  }
  return patterns;
}

}  // namespace

// The names as the list shows them: the text of a row is made when the view asks for it, so a
// folder of thousands of images costs one copy of its names.
class gamelistmodel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  void setnames(const std::vector<std::string>* shown) {
    beginResetModel();
    names = shown;
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() || !names ? 0 : static_cast<int>(names->size());
  }

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
    if (role != Qt::DisplayRole || !names || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= names->size()) {
      return QVariant();
    }
    return QString::fromStdString((*names)[static_cast<std::size_t>(index.row())]);
  }

 private:
  const std::vector<std::string>* names = nullptr;
};

bool wildcardmatch(std::string_view pattern, std::string_view name) {
  // Greedy matching with one backtrack point: the last `*` seen and where its run would end.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || foldcase(pattern[p]) == foldcase(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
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

std::vector<std::string> listgames(const std::string& folder, std::string_view pattern) {
  std::vector<std::string> names;
  const std::vector<std::string_view> patterns = splitpatterns(pattern);
  if (patterns.empty() || folder.empty()) {
    return names;
  }
  std::error_code error;
  std::filesystem::directory_iterator entry(tofspath(folder), error);
  for (const std::filesystem::directory_iterator end; !error && entry != end;
       entry.increment(error)) {
    std::string name = fromfspath(entry->path().filename());
    if (name.empty() || name.front() == '.') {
      continue;
    }
    const bool matches = std::any_of(patterns.begin(), patterns.end(),
                                     [&](std::string_view p) { return wildcardmatch(p, name); });
    std::error_code typeerror;
    if (matches && entry->is_regular_file(typeerror)) {
      names.push_back(std::move(name));
    }
  }
  std::sort(names.begin(), names.end(), foldedless);
  return names;
}

gamelist::gamelist(QWidget* parent) : QListView(parent), listing(new gamelistmodel(this)) {
  setModel(listing);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected) {
            if (!selected.isEmpty()) {
              emit entryselected();
            }
          });
}

void gamelist::setpattern(const std::string& pattern) {
  if (pattern == currentpattern) {
    return;
  }
  currentpattern = pattern;
  refill();
}

void gamelist::setfolder(const std::string& folder) {
  if (folder == currentfolder) {
    return;
  }
  currentfolder = folder;
  refill();
}

std::string gamelist::selectedname() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (selected.isEmpty()) {
    return std::string();
  }
  const int row = selected.front().row();
  return row >= 0 && static_cast<std::size_t>(row) < entries.size() ? entries[row] : std::string();
}

void gamelist::refill() {
  // Resetting the model drops the selection and the current entry with it.
  listing->setnames(nullptr);
  entries = listgames(currentfolder, currentpattern);
  listing->setnames(&entries);
  scrollToTop();
}
