#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QGroupBox;
class QKeyEvent;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The folder picker: a drive list and a folder list. It starts from `pickdir` and, on "OK" only,
// leaves the folder list's path there; "Cancel" and the control box leave `pickdir` as it was.
// Shown modally with exec() by the folder exchange (folderexchange.h).
class frmpick : public QDialog {
  Q_OBJECT

 public:
  explicit frmpick(QWidget* parent = nullptr);

  // The folder the folder list has opened; what "OK" leaves in `pickdir`.
  std::string path() const { return dirpath; }

  // Opens `folder` in the folder list (or its nearest existing parent) and shows its drive.
  void setpath(const std::string& folder);

 protected:
  // The picker has no cancel button, so Escape closes nothing.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void filldrives();
  void showdrive(const std::string& folder);
  void drivepicked(int index);
  void folderopened(QTreeWidgetItem* item);
  void okclicked();

  QGroupBox* Frame1 = nullptr;
  QComboBox* Drive1 = nullptr;
  QTreeWidget* Dir1 = nullptr;
  QPushButton* cmdok = nullptr;
  QPushButton* cmdcancel = nullptr;

  std::string dirpath;
};
