#include "windows/frmpick.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSet>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "common/sharedvars.h"
#include "windows/centring.h"
#include "windows/controls.h"
#include "windows/fonts.h"
#include "windows/qtext.h"
#include "windows/twips.h"

namespace {

constexpr int kPathRole = Qt::UserRole;

// Kernel and package file systems hold no folders of the user's; the drive list leaves them out.
bool isrealvolume(const QStorageInfo& volume) {
  static const QSet<QByteArray> kPseudo = {
      "autofs", "binfmt_misc", "bpf",        "cgroup",     "cgroup2",   "configfs", "debugfs",
      "devpts", "devtmpfs",    "efivarfs",   "fusectl",    "hugetlbfs", "mqueue",   "nsfs",
      "proc",   "pstore",      "rpc_pipefs", "securityfs", "squashfs",  "sysfs",    "tracefs"};
  // Containers bind-mount single files (such as /etc/hosts); only folders can be opened.
  return volume.isValid() && volume.isReady() && !kPseudo.contains(volume.fileSystemType()) &&
         isfolder(fromtext(volume.rootPath()));
}

// The folder list's form of a path: absolute, without "." or "..", doubled or trailing
// separators (a root keeps its own).
std::string cleanfolder(const std::string& text) {
  return fromtext(QDir::cleanPath(QFileInfo(totext(text)).absoluteFilePath()));
}

// `text` when it names a folder, else its nearest existing parent, else the home folder; so the
// picker opens somewhere real on an empty, vanished or mistyped `pickdir`.
std::string nearestfolder(const std::string& text) {
  if (!text.empty()) {
    std::string folder = cleanfolder(text);
    while (!folder.empty()) {
      if (isfolder(folder)) {
        return folder;
      }
      const std::string parent = folderpart(folder);
      if (parent == folder) {
        break;
      }
      folder = parent;
    }
  }
  return fromtext(QDir::homePath());
}

// The folders from the root down to `folder`, each with its full path.
std::vector<std::pair<QString, std::string>> pathchain(const std::string& folder) {
  std::vector<std::pair<QString, std::string>> chain;
  const QString root = QDir::rootPath();
  chain.emplace_back(root, fromtext(root));
  std::string path = chain.front().second;
  const QStringList parts = totext(folder).split(QDir::separator(), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    path = cleanfolder(joinpath(path, fromtext(part)));
    chain.emplace_back(part, path);
  }
  return chain;
}

QStringList subfolders(const std::string& folder) {
  return QDir(totext(folder))
      .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

}  // namespace

frmpick::frmpick(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmpick"));
  setWindowTitle(QStringLiteral("Directory Picker"));
  setFont(mssansserif());
  resize(twipssize(2730, 3795));

  Frame1 = frame(this, "Frame1", {0, 0, 2655, 3255});
  Drive1 = place<QComboBox>(Frame1, "Drive1", {120, 240, 2415, 315});
  Dir1 = place<QTreeWidget>(Frame1, "Dir1", {120, 720, 2415, 2280});
  cmdok = button(this, "cmdok", {120, 3360, 975, 375}, QStringLiteral("OK"));
  cmdcancel = button(this, "cmdcancel", {1560, 3360, 975, 375}, QStringLiteral("Cancel"));

  // The path entries stay open: a double click opens a folder rather than folding the tree.
  Dir1->setHeaderHidden(true);
  Dir1->setRootIsDecorated(false);
  Dir1->setItemsExpandable(false);
  Dir1->setExpandsOnDoubleClick(false);
  Dir1->setIndentation(twipstopixels(150));
  Dir1->setStyleSheet(QStringLiteral("QTreeView::branch { image: none; }"));

  setTabOrder(Drive1, Dir1);
  setTabOrder(Dir1, cmdok);
  setTabOrder(cmdok, cmdcancel);

  connect(Drive1, &QComboBox::activated, this, &frmpick::drivepicked);
  connect(Dir1, &QTreeWidget::itemDoubleClicked, this, &frmpick::folderopened);
  connect(cmdok, &QPushButton::clicked, this, &frmpick::okclicked);
  connect(cmdcancel, &QPushButton::clicked, this, &frmpick::reject);

  filldrives();
  setpath(pickdir);
  Drive1->setFocus();
  centrewindow(this);
}

void frmpick::setpath(const std::string& folder) {
  dirpath = nearestfolder(folder);

  Dir1->clear();
  const QIcon openicon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  QTreeWidgetItem* current = nullptr;
  for (const auto& [name, path] : pathchain(dirpath)) {
    current = current ? new QTreeWidgetItem(current) : new QTreeWidgetItem(Dir1);
    current->setText(0, name);
    current->setIcon(0, openicon);
    current->setData(0, kPathRole, totext(path));
    current->setToolTip(0, totext(path));
  }
  const QIcon closedicon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  for (const QString& name : subfolders(dirpath)) {
    auto* item = new QTreeWidgetItem(current);
    item->setText(0, name);
    item->setIcon(0, closedicon);
    const QString path = totext(cleanfolder(joinpath(dirpath, fromtext(name))));
    item->setData(0, kPathRole, path);
    item->setToolTip(0, path);
  }
  Dir1->expandAll();
  Dir1->setCurrentItem(current);
  Dir1->scrollToItem(current);

  showdrive(dirpath);
}

void frmpick::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    return;
  }
  QDialog::keyPressEvent(event);
}

void frmpick::filldrives() {
  QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
  volumes.removeIf([](const QStorageInfo& volume) { return !isrealvolume(volume); });
  std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
    return a.rootPath() < b.rootPath();
  });
  for (const QStorageInfo& volume : volumes) {
    const QString root = volume.rootPath();
    const QString name = volume.name();
    Drive1->addItem(name.isEmpty() ? root : QStringLiteral("%1 [%2]").arg(root, name), root);
  }
}

// Selects the volume that holds `folder`, adding it when the list left it out, so the drive
// list always names the folder list's drive.
void frmpick::showdrive(const std::string& folder) {
  QString root = QStorageInfo(totext(folder)).rootPath();
  if (root.isEmpty()) {
    root = QDir::rootPath();
  }
  int index = Drive1->findData(root);
  if (index < 0) {
    // In its place, so that the list stays sorted: in a chroot whose root is no mount point the
    // root comes first.
    index = 0;
    while (index < Drive1->count() && Drive1->itemData(index).toString() < root) {
      ++index;
    }
    Drive1->insertItem(index, root, root);
  }
  Drive1->setCurrentIndex(index);
}

void frmpick::drivepicked(int index) {
  setpath(fromtext(Drive1->itemData(index).toString()));
}

void frmpick::folderopened(QTreeWidgetItem* item) {
  setpath(fromtext(item->data(0, kPathRole).toString()));
}

void frmpick::okclicked() {
  pickdir = dirpath;
  accept();
}
