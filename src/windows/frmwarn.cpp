/*
 * Builds the dialog around the shared `warntext`, which is read once in the constructor and so
 * must be set beforehand, and passes the answer back through the shared `nowarn` when the button
 * is clicked.
 */
#include "windows/frmwarn.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "common/sharedvars.h"
#include "windows/centring.h"
#include "windows/controls.h"
#include "windows/fonts.h"
#include "windows/qtext.h"
#include "windows/twips.h"

frmWarn::frmWarn(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmWarn"));
  setWindowTitle(QStringLiteral("Warning"));
  setFont(mssansserif());
  setFixedSize(twipssize(2865, 2265));

  Frame1 = frame(this, "Frame1", {0, 0, 2835, 1755});
  // The text arrives with CR LF line ends; a label breaks lines at LF alone.
  labwarn = label(Frame1, "labwarn", {120, 240, 2595, 1095},
                  totext(warntext).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  labwarn->setFrameStyle(QFrame::Box | QFrame::Plain);
  labwarn->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  chkwarn = place<QCheckBox>(Frame1, "chkwarn", {120, 1380, 2595, 315},
                             QStringLiteral(" Don't Display Warning Again"));
  cmdok = button(this, "cmdok", {780, 1860, 1335, 375}, QStringLiteral("OK"));

  // The tick box is created before the button, so without this Tab would follow that order
  // instead.
  setTabOrder(cmdok, chkwarn);
  connect(cmdok, &QPushButton::clicked, this, &frmWarn::okclicked);

  cmdok->setFocus();
  centrewindow(this);
}

void frmWarn::okclicked() {
  // Stored before accept() closes the dialog, so whatever runs on its closing already sees the
  // answer; a clear box also overwrites an earlier kTrue.
  nowarn = chkwarn->isChecked() ? kTrue : kFalse;
  accept();
}
