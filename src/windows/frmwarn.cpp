#include "windows/frmwarn.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "common/sharedvars.h"
#include "windows/centring.h"
#include "windows/fonts.h"
#include "windows/twips.h"

frmWarn::frmWarn(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Frame1(new QGroupBox(this)),
      labwarn(new QLabel(Frame1)),
      chkwarn(new QCheckBox(QStringLiteral(" Don't Display Warning Again"), Frame1)),
      cmdok(new QPushButton(QStringLiteral("OK"), this)) {
  setObjectName(QStringLiteral("frmWarn"));
  setWindowTitle(QStringLiteral("Warning"));
  setFont(mssansserif());
  setFixedSize(twipssize(2865, 2265));

  Frame1->setObjectName(QStringLiteral("Frame1"));
  placetwips(Frame1, 0, 0, 2835, 1755);
  labwarn->setObjectName(QStringLiteral("labwarn"));
  placetwips(labwarn, 120, 240, 2595, 1095);
  chkwarn->setObjectName(QStringLiteral("chkwarn"));
  placetwips(chkwarn, 120, 1380, 2595, 315);
  cmdok->setObjectName(QStringLiteral("cmdok"));
  placetwips(cmdok, 780, 1860, 1335, 375);

  // The text arrives with CR LF line ends; a label breaks lines at LF alone.
  labwarn->setText(
      QString::fromStdString(warntext).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  labwarn->setFrameStyle(QFrame::Box | QFrame::Plain);
  labwarn->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  labwarn->setWordWrap(true);

  cmdok->setAutoDefault(false);
  setTabOrder(cmdok, chkwarn);
  connect(cmdok, &QPushButton::clicked, this, &frmWarn::okclicked);

  cmdok->setFocus();
  centrewindow(this);
}

void frmWarn::okclicked() {
  nowarn = chkwarn->isChecked() ? kTrue : kFalse;
  accept();
}
