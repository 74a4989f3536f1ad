#include "windows/frmabout.h"

#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "windows/buildinfo.h"
#include "windows/centring.h"
#include "windows/controls.h"
#include "windows/fonts.h"
#include "windows/twips.h"

// The picture lives in a static library, whose resource object the linker would otherwise drop.
// Q_INIT_RESOURCE declares a function of that object, so this stays outside any namespace.
static void loadresources() {
  Q_INIT_RESOURCE(windows);
}

frmabout::frmabout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  loadresources();
  setObjectName(QStringLiteral("frmabout"));
  setWindowTitle(QStringLiteral("About"));
  setFont(mssansserif());
  setFixedSize(twipssize(3645, 3990));

  Frame1 = frame(this, "Frame1", {60, 0, 3495, 3495});
  // Shown pixel for pixel from the box's top left, as the picture was drawn.
  Image1 = place<QLabel>(Frame1, "Image1", {240, 240, 3000, 1755});
  Image1->setPixmap(QPixmap(QStringLiteral(":/windows/aboutpicture.png")));
  Image1->setScaledContents(false);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lababout = label(Frame1, "lababout", {180, 2100, 3135, 1275},
                   QStringLiteral("%1\nVersion %2\n%3\n\n%4\n%5")
                       .arg(QString::fromUtf8(kDisplayName), QString::fromUtf8(kVersion),
                            QString::fromUtf8(kLicence), QString::fromUtf8(kHomePage),
                            QString::fromUtf8(kContact)),
                   true);
  lababout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  cmdok = button(this, "cmdok", {360, 3600, 2955, 375}, QStringLiteral("OK"));

  connect(cmdok, &QPushButton::clicked, this, &frmabout::accept);

  cmdok->setFocus();
  centrewindow(this);
}
