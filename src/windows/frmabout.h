#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

// The about box: the launcher's picture, and its name, version, licence, home page and contact
// address from the build configuration. Only "OK" closes it.
class frmabout : public QDialog {
  Q_OBJECT

 public:
  explicit frmabout(QWidget* parent = nullptr);

  // Escape and the window manager's close both end here; a notice closes only with "OK".
  void reject() override {}

 private:
  QGroupBox* Frame1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* lababout = nullptr;
  QPushButton* cmdok = nullptr;
};
