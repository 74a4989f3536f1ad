#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

// The chart of the emulator's keys. Only "OK" closes it.
class frmkeys : public QDialog {
  Q_OBJECT

 public:
  explicit frmkeys(QWidget* parent = nullptr);

  // Escape and the window manager's close both end here; a notice closes only with "OK".
  void reject() override {}

 private:
  QGroupBox* Frame1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* cmdok = nullptr;
};
