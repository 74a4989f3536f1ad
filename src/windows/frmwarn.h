#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

// The missing-emulator warning. It shows `warntext` and, on "OK", sets `nowarn` to -1 when
// " Don't Display Warning Again" is ticked and to 0 when it is clear. Only "OK" closes it.
class frmWarn : public QDialog {
  Q_OBJECT

 public:
  explicit frmWarn(QWidget* parent = nullptr);

  // Escape and the window manager's close both end here; a notice closes only with "OK".
  void reject() override {}

 private:
  void okclicked();

  QGroupBox* Frame1 = nullptr;
  QLabel* labwarn = nullptr;
  QCheckBox* chkwarn = nullptr;
  QPushButton* cmdok = nullptr;
};
